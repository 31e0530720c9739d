#pragma once
// vktflash's device commands run in-process against a simulated receiver on virtual time: the
// receiver, the folder beside the program, and what the command printed.

#include "cli/DeviceCommand.h"
#include "sim/Faults.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vkt::test {

class DeviceCommand : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    // A receiver on `port`, switched on a second after the program starts to prompt.
    void plug(vkt::sim::Model model, int port = 1, vkt::sim::Faults faults = {})
    {
        rx = std::make_unique<vkt::sim::Receiver>(model, faults);
        rx->powerOnAt(1000);
        receiverPort = port;
        std::string error;
        ASSERT_TRUE(vkt::sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
    }

    int run(const std::vector<std::string>& words, bool terminal = false, const std::string& input = {})
    {
        out.str({});
        err.str({});
        in.str(input);
        in.clear();
        DeviceEnvironment env;
        env.folders = {dir.path(), QString(), dir.path()};
        env.console.out = &out;
        env.console.err = &err;
        env.console.in = &in;
        env.console.inputIsTerminal = terminal;
        env.console.errorIsTerminal = errorIsTerminal;
        env.console.millis = [this] { return rx ? rx->nowMs() : 0; };
        env.ports = [this] { return present; };
        env.makeLine = [this](std::function<std::string(int)> device) -> std::unique_ptr<vkt::Line> {
            ++linesMade;
            auto line = std::make_unique<vkt::sim::SimLine>(*rx, receiverPort);
            if (!missingPorts.empty()) {
                // Named in the error as the real line names them.
                line->options().missingPorts = missingPorts;
                line->options().deviceName = device;
            }
            if (onPause)
                line->options().onPause = [this, at = line.get()](int64_t) { onPause(*at); };
            return line;
        };
        return runDeviceCommand(words, env);
    }

    std::string received() const { return rx->receivedBytes(); }
    // As the program put them on the line: the goodbye's last bytes reach a loader that has left
    // for the boot monitor's rate.
    std::string sentByProgram() const { return rx->traceFromHost().sentBytes(); }

    std::unique_ptr<vkt::sim::Receiver> rx;
    std::function<void(vkt::sim::SimLine&)> onPause;   // after each pause of the line the command makes
    int receiverPort = 1;
    std::vector<std::string> present;   // what the ports lister finds
    std::set<int> missingPorts;         // opening these fails as for a device that is not there
    int linesMade = 0;
    bool errorIsTerminal = false;
    std::ostringstream out, err;
    std::istringstream in;
};

} // namespace vkt::test
