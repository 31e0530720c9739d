#pragma once
// The file commands of vktflash: merge and compare. Each takes the words after its command word,
// prints what it has to say and returns the exit code: 0 done (compare: the files are equal),
// 1 the work failed (compare: the files differ or could not be compared), 2 wrong usage.

#include <iosfwd>
#include <string>
#include <vector>

int runMergeCommand(const std::vector<std::string>& args);
int runCompareCommand(const std::vector<std::string>& args);

// The same with the output streams given, for callers that collect the text.
int runMergeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runCompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
