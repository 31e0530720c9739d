#pragma once
// The device behind each entry COM1..COM5 of the port list. On Windows COMn is "\\.\COMn".
// Elsewhere COMn is the key COMn of section [Ports] of the settings file when it is set; else
// the next serial port present (SerialPorts.h) that no [Ports] key names, so with no [Ports]
// section COM1 is the first port present, COM2 the second and so on; else /dev/ttyS<n-1>.

#include "link/SerialPorts.h"

#include <string>
#include <vector>

namespace vkt {

class ProfileFile;

inline constexpr int PortCount = 5;

enum class PortSource {
    Settings,   // a [Ports] key
    Present,    // a port found on the machine
    Default     // no key and no port left: /dev/ttyS<n-1> (on Windows always \\.\COMn)
};

struct PortAssignment {
    int number = 0;      // n of COMn
    std::string device;
    PortSource source = PortSource::Default;
};

// COM1 to COM5 in order.
std::vector<PortAssignment> assignPorts(const ProfileFile& settings, const std::vector<std::string>& present);

// The same rule for one port number; a number beyond the list takes its [Ports] key or the default.
std::string portDevice(int portNumber, const ProfileFile& settings, const std::vector<std::string>& present);

// The port list's entry: "COM1  /dev/ttyUSB0"; on Windows the device is the name, so just "COM1".
std::string portItemText(const PortAssignment& port);
// The same for the window's narrow port field: a device in /dev/ without that folder
// ("COM1  ttyUSB0"); the field's tip shows the whole entry.
std::string portFieldText(const PortAssignment& port);

} // namespace vkt

#include "link/Line.h"

#include <functional>
#include <memory>

namespace vkt {

// Makes the real serial line; at each open it reads [Ports] of the settings file and asks
// `lister` which ports are present.
std::function<std::unique_ptr<Line>()> serialLineFactory(std::string settingsPath, PortLister lister = presentSerialPorts);

} // namespace vkt
