// vktflash ports: what the Port list's entries open on this machine.

#include "cli/PortsCommand.h"

#include "cli/CliApplication.h"
#include "core/ProfileFile.h"
#include "core/ProgramFolder.h"
#include "core/Settings.h"
#include "link/PortName.h"

#include <algorithm>
#include <iostream>

namespace {

// There is no code for a failed listing: finding no serial port is still a result and gives 0.
constexpr int Done = 0;
constexpr int WrongUse = 2;

constexpr const char* Usage =
    "Usage: vktflash ports\n"
    "\n"
    "Lists COM1..COM5 as the window's Port list and --port name them, with the device each opens:\n"
    "the key COMn of section [Ports] of vktflash.ini when set, else the serial ports present in\n"
    "turn (USB adapters first, then the built-in ports), else /dev/ttyS<n-1>. Ports present\n"
    "beyond the five are listed after them; --port takes their path.\n"
    "On Linux the ports belong to the group dialout: 'sudo usermod -aG dialout $USER', then log in\n"
    "again.\n"
    "Exit status: 0 listed, 2 wrong usage.\n";

// Compares text only. With COM1 set to /dev/ttyUSB0, the entry is present on Linux when that very
// path is in the list; another path to the same device would not match.
bool isPresent(const vkt::PortAssignment& port, const std::vector<std::string>& present)
{
#ifdef _WIN32
    // Windows names its ports, and the list holds the names.
    const std::string name = "COM" + std::to_string(port.number);
    return std::find(present.begin(), present.end(), name) != present.end();
#else
    return std::find(present.begin(), present.end(), port.device) != present.end();
#endif
}

} // namespace

int runPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    const std::string& settingsPath, const vkt::PortLister& ports)
{
    if (!args.empty()) {
        // Help counts only as the sole word; with a second word beside it, this is wrong usage.
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            out << Usage;
            return Done;
        }
        err << "vktflash ports: takes no arguments\n" << Usage;
        return WrongUse;
    }
    // The ports are asked for once, so the assignment and the presence marks below rest on the
    // same list.
    const std::vector<std::string> present = ports();
    const std::vector<vkt::PortAssignment> list = vkt::assignPorts(vkt::ProfileFile(settingsPath), present);
    for (const vkt::PortAssignment& port : list) {
        out << vkt::portItemText(port);
        // An entry from the settings names its source and gets no presence mark, even when its
        // device is not among the ports found.
        if (port.source == vkt::PortSource::Settings)
            out << "  ([Ports] of " << settingsPath << ")";
        else if (!isPresent(port, present))
            out << "  (not present)";
        out << "\n";
    }
    for (const std::string& device : present) {
        // A port is already listed when an entry opens it or, on Windows, when an entry has its
        // name. The braces make a list of this one port, so isPresent can be used for the
        // comparison.
        const bool inList = std::any_of(list.begin(), list.end(), [&](const vkt::PortAssignment& port) {
            return port.device == device || isPresent(port, {device});
        });
        if (!inList)
            out << "      " << device << "  (beyond COM5: --port " << device << ")\n";
    }
    // Comes after the entries, which are printed even when no port was found.
    if (present.empty())
        out << "No serial port found.\n";
    return Done;
}

// Gives one line without a line end, for use inside a message. On Linux a port assigned to COM1
// reads "COM1 (/dev/ttyUSB0)", and one that no entry opens is shown by its path alone.
std::string presentPortsHint(const std::string& settingsPath, const std::vector<std::string>& present)
{
    if (present.empty())
        return "no serial port is present (see 'vktflash ports')";
    const std::vector<vkt::PortAssignment> list = vkt::assignPorts(vkt::ProfileFile(settingsPath), present);
    std::string text = "serial ports present: ";
    for (size_t i = 0; i < present.size(); ++i) {
        const std::string& device = present[i];
        const auto entry = std::find_if(list.begin(), list.end(),
                                        [&](const vkt::PortAssignment& port) { return isPresent(port, {device}); });
        std::string name = device;
        if (entry != list.end()) {
            name = "COM" + std::to_string(entry->number);
            // On Windows the device can equal the name, and the brackets would only repeat it.
            if (device != name)
                name += " (" + device + ")";
        }
        text += (i ? ", " : "") + name;
    }
    return text + " (see 'vktflash ports')";
}

int runPortsCommand(const std::vector<std::string>& args)
{
    // The application object is created first because looking up the program's folders needs it.
    const vkt::CliApplication app;
    const std::string settingsPath =
        vkt::programFilePath(vkt::programFolders(), QString::fromLatin1(vkt::SettingsFileName)).toStdString();
    const int code = runPortsCommand(args, std::cout, std::cerr, settingsPath, vkt::presentSerialPorts);
    std::cout.flush();
    return code;
}
