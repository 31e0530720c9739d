// One vktsim, one connection after another, as the demo uses it: the end of each command's
// connection, good or failed, restarts the simulated receiver at its boot monitor, and what the flash holds from the start is a firmware
// image that a read brings back sound.

#include "DeviceCommandRun.h"
#include "sim/LoaderFiles.h"
#include "tools/FileCheck.h"
#include "VktSimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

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

// A connection made for the wrong model fails; the next one, made for the right model, finds the
// receiver at its boot monitor all the same.
TEST_F(SimConnections, AWrongModelsIdLeavesTheReceiverReadyForTheRightOne)
{
    struct Case {
        const char* receiver;
        const char* wrong;
    } cases[] = {{"vkt6010", "vkr3010"}, {"vkr3010", "vkt6010"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiver);
        VktSimProcess sim({"--model", c.receiver, "--power-on-after", "200"});
        std::string out;
        EXPECT_EQ(run({"--port", sim.device(), "--model", c.wrong, "--wait", "5", "id"}, out), 1) << out;
        EXPECT_NE(out.find("Connection failed!!!"), std::string::npos) << out;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(run({"--port", sim.device(), "--model", c.receiver, "--wait", "10", "id"}, out), 0) << out;
            EXPECT_NE(out.find("Flash device code: 2249 - 29LV160B (4 MB)"), std::string::npos) << out;
        }
    }
}

// A program that goes away in the middle of the monitor's dialogue, sending nothing more: the
// VKT6010 monitor has taken "0" CR and waits in its service dialogue when the port closes.
TEST_F(SimConnections, APortClosedInTheMiddleOfTheDialogueLeavesTheReceiverReady)
{
    VktSimProcess sim({"--model", "vkt6010", "--power-on-after", "0"});
    {
        const int fd = ::open(sim.device().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B19200);
        ::cfsetospeed(&tio, B19200);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
        std::string seen;
        QElapsedTimer waited;
        waited.start();
        while (seen.find('@') == std::string::npos && waited.elapsed() < 5000) {
            const char* ask = seen.find("READY>") == std::string::npos ? " " : "0\r";
            ASSERT_GT(::write(fd, ask, std::strlen(ask)), 0);
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, 100) > 0) {
                char buffer[256];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                seen.append(buffer, static_cast<size_t>(n));
            }
        }
        ASSERT_NE(seen.find('@'), std::string::npos) << seen;
        ::close(fd);
    }
    // A person connects again seconds later, not within the millisecond the simulator may take
    // to wake and see the port closed: the program's own open takes less than that.
    QThread::msleep(300);
    std::string out;
    EXPECT_EQ(run({"--port", sim.device(), "--model", "vkt6010", "--wait", "10", "id"}, out), 0) << out;
    EXPECT_NE(out.find("Flash device code: 2249 - 29LV160B (4 MB)"), std::string::npos) << out;
}
