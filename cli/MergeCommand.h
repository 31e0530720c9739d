#pragma once
// vktflash merge: takes the words after its command word, prints what it has to say and returns
// the exit code: 0 done, 1 the work failed, 2 wrong usage.

#include <iosfwd>
#include <string>
#include <vector>

int runMergeCommand(const std::vector<std::string>& args);

// The same with the output streams given, for callers that collect the text.
int runMergeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
