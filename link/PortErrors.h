#pragma once
// What the user is told when a serial port cannot be opened: the device, the system's error
// number and reason, and for the two common causes what they mean.

#include <string>

namespace vkt {

std::string deviceNotFoundText(const std::string& device);
std::string cannotOpenText(const std::string& device, int code, const std::string& systemText);
// Why an open failed, for the user: the text above from the system's error number, followed, for a
// port in use and for a port the user may not open, by what that means.
enum class OpenRefusal { Other, InUse, NotAllowed };
std::string openFailureText(const std::string& device, int code, const std::string& systemText, OpenRefusal why);

} // namespace vkt
