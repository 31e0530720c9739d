#pragma once
// The device commands of vktflash: connect as the window does, through the same routines, then
// run one operation.

#include <string>
#include <vector>

// All words of the command line (options first, then the operation and its arguments).
int runDeviceCommand(const std::vector<std::string>& words);
