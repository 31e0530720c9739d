#pragma once
// vktflash compare: takes the words after its command word, prints what it has to say and returns
// the exit code: 0 the files are equal, 1 they differ or could not be compared, 2 wrong usage.

#include <iosfwd>
#include <string>
#include <vector>

int runCompareCommand(const std::vector<std::string>& args);

// The same with the output streams given, for callers that collect the text.
int runCompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
