#pragma once
// vktflash's device command run in-process, with what it prints on standard output captured. It
// runs on the real serial line and takes the loaders from beside the test program, but reads no
// vktflash.ini: a settings file someone left beside the build must not change what a test sends.

#include "cli/DeviceCommand.h"
#include "link/SerialLine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace vkt::test {

// `settings`: the folder that takes the place of the one beside the program (and holds the
// backups); empty, a temporary one.
inline int runCapturingOutput(const std::vector<std::string>& words, std::string& out, const QString& settings = {})
{
    QTemporaryDir noSettings;
    DeviceEnvironment env;
    env.folders = {settings.isEmpty() ? noSettings.path() : settings, QString(), QCoreApplication::applicationDirPath()};
    env.console = vkt::Console::standard();
    std::ostringstream captured;
    env.console.out = &captured;
    env.console.inputIsTerminal = false;   // a question is answered by --yes or not at all
    env.ports = [] { return std::vector<std::string>{}; };
    env.makeLine = [](std::function<std::string(int)> device) {
        return std::make_unique<vkt::SerialLine>(std::move(device));
    };
    const int code = runDeviceCommand(words, env);
    out = captured.str();
    return code;
}

} // namespace vkt::test
