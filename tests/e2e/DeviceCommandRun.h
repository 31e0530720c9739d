#pragma once
// vktflash's device command run in-process, with what it prints on standard output captured.

#include "cli/cmd_device.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace vkt::test {

inline int runCapturingOutput(const std::vector<std::string>& words, std::string& out)
{
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    const int code = runDeviceCommand(words);
    std::cout.rdbuf(old);
    out = captured.str();
    return code;
}

} // namespace vkt::test
