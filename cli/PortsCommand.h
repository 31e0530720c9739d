#pragma once
// vktflash ports: the serial ports present and the entry COM1..COM5 of the Port list each is.

#include "link/SerialPorts.h"

#include <iosfwd>
#include <string>
#include <vector>

int runPortsCommand(const std::vector<std::string>& args);

// The same with the streams, the settings file and the ports present given.
int runPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::string& settingsPath, const vkt::PortLister& ports);

// One line naming the serial ports present, each as its Port list entry where it has one
// ("COM1 (/dev/ttyUSB0)"), or saying there are none; for a port that could not be opened.
std::string presentPortsHint(const std::string& settingsPath, const std::vector<std::string>& present);
