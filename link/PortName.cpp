#include "link/PortName.h"

#include "core/ProfileFile.h"

#include <algorithm>
#include <optional>

namespace vkt {
namespace {

std::string comName(int number) { return "COM" + std::to_string(number); }

#ifndef _WIN32
// Windows opens COMn itself; the [Ports] section maps names on the other systems only.
std::optional<std::string> settingFor(int number, const ProfileFile& settings)
{
    auto mapped = settings.find("Ports", comName(number));
    if (mapped && mapped->empty())
        return std::nullopt;   // an empty key is no mapping
    return mapped;
}
#endif

PortAssignment defaultPort(int number)
{
#ifdef _WIN32
    return {number, "\\\\.\\" + comName(number), PortSource::Default};
#else
    // COM numbers start at 1 and ttyS numbers at 0, so COM1 falls back to /dev/ttyS0.
    return {number, "/dev/ttyS" + std::to_string(number - 1), PortSource::Default};
#endif
}

} // namespace

std::vector<PortAssignment> assignPorts(const ProfileFile& settings, const std::vector<std::string>& present)
{
    std::vector<PortAssignment> ports;
#ifdef _WIN32
    (void)settings;
    (void)present;
    for (int n = 1; n <= PortCount; ++n)
        ports.push_back(defaultPort(n));
#else
    // All keys are gathered before any port is handed out, so a key of COM5 can still keep its
    // device from going to COM1.
    std::vector<std::optional<std::string>> keys;
    for (int n = 1; n <= PortCount; ++n)
        keys.push_back(settingFor(n, settings));
    // A port that a key names is not handed out a second time.
    std::vector<std::string> free;
    // A number without a key holds nullopt, which equals no device name.
    for (const std::string& device : present)
        if (std::find(keys.begin(), keys.end(), device) == keys.end())
            free.push_back(device);
    auto next = free.begin();
    // With ttyUSB0 and ttyUSB1 present and a COM2 key naming /dev/ttyUSB0, COM1 gets ttyUSB1, COM2
    // its key, and COM3 falls back to /dev/ttyS2.
    for (int n = 1; n <= PortCount; ++n) {
        if (const auto& key = keys[static_cast<std::size_t>(n - 1)])
            ports.push_back({n, *key, PortSource::Settings});
        else if (next != free.end())
            ports.push_back({n, *next++, PortSource::Present});
        else
            ports.push_back(defaultPort(n));
    }
#endif
    return ports;
}

std::string portDevice(int portNumber, const ProfileFile& settings, const std::vector<std::string>& present)
{
    if (portNumber >= 1 && portNumber <= PortCount)
        return assignPorts(settings, present)[static_cast<std::size_t>(portNumber - 1)].device;
#ifndef _WIN32
    if (auto key = settingFor(portNumber, settings))
        return *key;
#endif
    return defaultPort(portNumber).device;
}

std::string portItemText(const PortAssignment& port)
{
#ifdef _WIN32
    return comName(port.number);
#else
    return comName(port.number) + "  " + port.device;
#endif
}

std::string portFieldText(const PortAssignment& port)
{
#ifdef _WIN32
    return comName(port.number);
#else
    const std::string_view device = port.device;
    constexpr std::string_view Devices = "/dev/";
    return comName(port.number) + "  " + std::string(device.starts_with(Devices) ? device.substr(Devices.size()) : device);
#endif
}

} // namespace vkt

#include "link/SerialLine.h"

namespace vkt {

std::function<std::unique_ptr<Line>()> serialLineFactory(std::string settingsPath, PortLister lister)
{
    return [settingsPath, lister] {
        // Both lambdas hold copies of the path and the lister, since they are used after this
        // function has returned. ProfileFile is built anew in each call, so an edited settings
        // file counts at the next lookup.
        return std::make_unique<SerialLine>([settingsPath, lister](int portNumber) {
            return portDevice(portNumber, ProfileFile(settingsPath), lister());
        });
    };
}

} // namespace vkt
