/*
 * Words the errors of a port that will not open. The caller passes the reason as an OpenRefusal;
 * the error number is only printed, not interpreted.
 */
#include "link/PortErrors.h"

namespace vkt {

std::string deviceNotFoundText(const std::string& device)
{
    return "Specified device not found (" + device + ").";
}

std::string cannotOpenText(const std::string& device, int code, const std::string& systemText)
{
    return "Can't open specified device " + device + " (Error " + std::to_string(code) + ", " + systemText + ")";
}

std::string openFailureText(const std::string& device, int code, const std::string& systemText, OpenRefusal why)
{
    // cannotOpenText ends without a full stop, so each explanation starts with one, and Other
    // leaves the text exactly as it came.
    std::string text = cannotOpenText(device, code, systemText);
    switch (why) {
    case OpenRefusal::InUse:
        text += ". The port is in use by another program.";
        break;
    case OpenRefusal::NotAllowed:
        text += ". You may not open this port: add your user to the group that owns it (usually dialout) "
                "and log in again.";
        break;
    case OpenRefusal::Other:
        break;
    }
    return text;
}

} // namespace vkt
