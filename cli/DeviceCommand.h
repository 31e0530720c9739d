#pragma once
// The device commands of vktflash: connect as the window does, through the same routines, then
// run one operation.

#include "cli/Console.h"
#include "core/ProgramFolder.h"
#include "link/Line.h"
#include "link/SerialPorts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a device command takes from outside: the program's folders (vktflash.ini, the loaders),
// the console, the ports present and the line. Tests hand it their own.
struct DeviceEnvironment {
    vkt::ProgramFolders folders;
    vkt::Console console;
    vkt::PortLister ports;
    // Makes the line; `device` names the device behind a port number, asked at each open.
    std::function<std::unique_ptr<vkt::Line>(std::function<std::string(int)> device)> makeLine;
};

// All words of the command line (options first, then the operation and its arguments), on the
// program's own folder, streams and serial line.
int runDeviceCommand(const std::vector<std::string>& words);
int runDeviceCommand(const std::vector<std::string>& words, const DeviceEnvironment& env);

// Whether `word` names a device operation.
bool isDeviceOperation(const std::string& word);
