#pragma once
// The pack commands of vktflash: pack and unpack as the pack window does them, and make-template,
// which writes the project's own pack template. Each takes the words after its command word,
// prints what it has to say and returns the exit code: 0 done, 1 the work failed, 2 wrong usage.

#include <iosfwd>
#include <string>
#include <vector>

int runPackCommand(const std::vector<std::string>& args);
int runUnpackCommand(const std::vector<std::string>& args);
int runMakeTemplateCommand(const std::vector<std::string>& args);

// The same with the output streams given, for callers that collect the text.
int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runUnpackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runMakeTemplateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
