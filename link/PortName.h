#pragma once
// The device behind a port number: "\\.\COMn" on Windows; elsewhere the key COMn of section
// [Ports] of the settings file when present, else /dev/ttyS<n-1>.

#include <string>

namespace vkt {

class ProfileFile;

std::string portDevice(int portNumber, const ProfileFile& settings);

} // namespace vkt

#include "link/Line.h"

#include <functional>
#include <memory>

namespace vkt {

// Makes the real serial line, reading the [Ports] section of the settings file at each open.
std::function<std::unique_ptr<Line>()> serialLineFactory(std::string settingsPath);

} // namespace vkt
