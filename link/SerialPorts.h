#pragma once
// The serial ports present on this machine, in the order the port list hands them out: USB
// adapters first (ttyUSB, then ttyACM), then the built-in ports. On Linux the list comes from
// sysfs: a tty with a device behind it, and for a ttyS port a UART found at that address (the
// kernel registers placeholder ttyS ports that no hardware answers). On Windows it is the ports
// the system lists in the registry; on other termios systems the call-out devices /dev/cu.*.

#include <functional>
#include <string>
#include <vector>

namespace vkt {

// Device paths of the ports present; tests hand the program a list of their own.
using PortLister = std::function<std::vector<std::string>()>;

std::vector<std::string> presentSerialPorts();

// The Linux rule on a given sysfs tty folder (/sys/class/tty) and device folder (/dev).
std::vector<std::string> serialPortsInSysfs(const std::string& sysClassTty, const std::string& devFolder);

// Windows: the names ("COM3") of the ports the system lists in the registry key
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, in number order. Built on Windows only
// (link/SerialPortsWin32.cpp).
std::vector<std::string> registrySerialPorts();

// Sorts device paths into the order above; numbers within a name sort by value (ttyUSB2 before
// ttyUSB10).
void sortSerialPorts(std::vector<std::string>& devices);

} // namespace vkt
