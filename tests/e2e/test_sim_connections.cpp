// One vktsim, one connection after another, as the demo uses it: each command's Exit restarts the
// simulated receiver at its boot monitor, and what the flash holds from the start is a firmware
// image that a read brings back sound.

#include "DeviceCommandRun.h"
#include "sim/LoaderFiles.h"
#include "tools/FileCheck.h"
#include "VktSimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using vkt::test::VktSimProcess;

namespace {

int run(const std::vector<std::string>& words, std::string& out) { return vkt::test::runCapturingOutput(words, out); }

class SimConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    }
};

} // namespace

TEST_F(SimConnections, IdTwiceInARowAgainstOneSimulatorBothSucceed)
{
    struct Case {
        const char* model;
        const char* baud;
    } cases[] = {{"vkr3010", "115200"}, {"vkt6010", "38400"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        VktSimProcess sim({"--model", c.model, "--power-on-after", "200"});
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            QElapsedTimer took;
            took.start();
            std::string out;
            EXPECT_EQ(run({"--port", sim.device(), "--model", c.model, "--baud", c.baud, "--wait", "20", "id"}, out), 0)
                << out;
            EXPECT_NE(out.find("Flash device code: 2249 - 29LV160B (4 MB)"), std::string::npos) << out;
            // The receiver answered the first spaces: it did not have to be switched on again.
            EXPECT_LT(took.elapsed(), 15000);
        }
    }
}

TEST_F(SimConnections, ReadOfTheUntouchedFlashChecksSound)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("flash.bin");
    VktSimProcess sim({"--model", "vkr3010", "--power-on-after", "200"});
    std::string out;
    ASSERT_EQ(run({"--port", sim.device(), "--model", "vkr3010", "--baud", "115200", "read", "0xA0800000", "0x20400",
                   file.toStdString()},
                  out),
              0)
        << out;
    const vkt::FileCheck check = vkt::checkFile(file);
    EXPECT_EQ(check.outcome, vkt::CheckOutcome::Sound);
    EXPECT_EQ(check.modelMarker, 0xA0);
}
