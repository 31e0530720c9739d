#pragma once
// The firmware file commands of vktflash: check and repair, over the same check and repair as
// the Info window. Each takes the words after its command word, prints what it has to say and
// returns the exit code: 0 done (check: the file is sound), 1 not done, 2 the command could not
// run (wrong words, a file that cannot be opened or read).

#include <iosfwd>
#include <string>
#include <vector>

int runCheckCommand(const std::vector<std::string>& args);
int runRepairCommand(const std::vector<std::string>& args);

// The same with the output streams given, for callers that collect the text.
int runCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int runRepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
