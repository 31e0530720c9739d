#include "link/PortName.h"

#include "shell/ProfileFile.h"

namespace vkt {

std::string portDevice(int portNumber, const ProfileFile& settings)
{
#ifdef _WIN32
    (void)settings;
    return "\\\\.\\COM" + std::to_string(portNumber);
#else
    const std::string key = "COM" + std::to_string(portNumber);
    if (auto mapped = settings.find("Ports", key); mapped && !mapped->empty())
        return *mapped;
    return "/dev/ttyS" + std::to_string(portNumber - 1);
#endif
}

} // namespace vkt

#include "link/SerialLine.h"

namespace vkt {

std::function<std::unique_ptr<Line>()> serialLineFactory(std::string settingsPath)
{
    return [settingsPath] {
        return std::make_unique<SerialLine>([settingsPath](int portNumber) {
            return portDevice(portNumber, ProfileFile(settingsPath));
        });
    };
}

} // namespace vkt
