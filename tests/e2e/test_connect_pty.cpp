// Connect over a real serial line: the program's own line against vktsim on a pseudo-terminal.

#include "link/Connect.h"
#include "link/SerialLine.h"
#include "support/RecordingHost.h"
#include "VktSimProcess.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vkt;
using vkt::test::LoggedByte;
using vkt::test::RecordingHost;
using vkt::test::ScriptedCheck;
using vkt::test::VktSimProcess;

namespace {

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The line asks sim for its device and the session refers to line, host, check and msg, so sim
// comes first and outlives the rest.
struct PtyConnect {
    explicit PtyConnect(const char* model) : sim({"--model", model, "--power-on-after", "600"})
    {
        // Bounds the wait by the line's own tick count, so a receiver that stays silent ends as a
        // failed connection and not as a hung test.
        check.stopWhen = [this] { return line.ticks() > 15000; };
    }

    ConnectResult connect(const ReceiverModel& model) { return Handshake(session, 1, model); }

    VktSimProcess sim;
    SerialLine line{[this](int) { return sim.device(); }};
    RecordingHost host;
    ScriptedCheck check;
    MessageTable msg = englishMessages();
    LinkSession session{line, host, check, msg};
};

// Keeps the bytes and drops their rate and fate. With from at 0, a position in the string is also
// the index in the log, which the rate check below relies on. A from past the end gives an empty
// string.
std::string bytesOf(const std::vector<LoggedByte>& logged, size_t from = 0)
{
    std::string s;
    for (size_t i = from; i < logged.size(); ++i)
        s += static_cast<char>(logged[i].byte);
    return s;
}

} // namespace

TEST(ConnectOverPty, Vkr3010)
{
    PtyConnect c("vkr3010");
    ASSERT_FALSE(c.sim.device().empty());
    EXPECT_EQ(c.connect(receiverModel(1)), ConnectResult::Connected);
    EXPECT_EQ(c.host.logLines, (std::vector<std::string>{"READY>", "Connected OK."}));
    c.line.close();
    const std::string sent = bytesOf(c.sim.fromHost());
    // Guards the substr below: with fewer than two bytes, size() - 2 would wrap round and substr
    // would throw.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.substr(sent.size() - 2), "1\r");
}

TEST(ConnectOverPty, Vkt6010MovesTo38400RightAfterTheRateCode)
{
    PtyConnect c("vkt6010");
    EXPECT_EQ(c.connect(receiverModel(0)), ConnectResult::Connected);
    EXPECT_EQ(c.host.logLines, (std::vector<std::string>{"READY>", "Connected OK."}));
    c.line.close();

    const std::vector<LoggedByte> logged = c.sim.fromHost();
    const std::string sent = bytesOf(logged);
    const size_t dialogue = sent.find("0\r2904\n");
    ASSERT_NE(dialogue, std::string::npos) << sent;
    // Compares through to the end of what was sent, so a stray byte after the last CR fails too.
    EXPECT_EQ(sent.substr(dialogue), "0\r2904\n2\nBFF42002\n1\n2C\n\r\n4105\nFLSH\r");
    // Up to the LF of "2C" the program speaks 19200, from the CR after it 38400, and the
    // receiver took every byte of the dialogue as sent.
    const size_t fast = sent.find("2C\n", dialogue) + 3;
    // The dialogue is 35 bytes long and "2C" LF ends after 23 of them: offsets 0 to 22 must be
    // logged at 19200, offsets 23 to 34 at 38400.
    for (size_t i = dialogue; i < logged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(logged[i].rate, i < fast ? 19200 : 38400);
        EXPECT_EQ(logged[i].fate, "ok");
    }
}

TEST(ConnectOverPty, BothModelsReachTheReadyStateAt115200)
{
    QTemporaryDir loaders;
    ASSERT_EQ(vkt::test::runSpawned(VKTSIM_PATH, {"--write-loaders", loaders.path().toStdString()}, 10000), 0);
    // The number after the colon in chip is the device code that must come back in the last log
    // line: 0x005B is shown as 005B.
    struct Case {
        const char* model;
        int index;
        const char* chip;
        const char* device;
    } cases[] = {
        {"vkt6010", 0, "0x01:0x2249", "Flash device code: 2249 - 29LV160B (4 MB)"},
        {"vkr3010", 1, "0x20:0x005B", "Flash device code: 005B - M29W800AB (2 MB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // At line pace both ways, as a UART takes the bytes: the loader uploads take their real time.
        VktSimProcess sim({"--model", c.model, "--power-on-after", "400", "--chip", c.chip, "--line-rate", "--pace"});
        SerialLine line([&](int) { return sim.device(); });
        RecordingHost host;
        ScriptedCheck check;
        // Twice the limit of the plain handshakes above, since the uploads run at line pace.
        check.stopWhen = [&] { return line.ticks() > 30000; };
        const MessageTable msg = englishMessages();
        LinkSession session{line, host, check, msg};
        ConnectOptions o;
        // Index 3 stands for 115200, as the log line and the line's final rate confirm below.
        o.baudIndex = 3;
        o.address = "0xA0800000";
        o.folder = loaders.path().toStdString();
        EXPECT_EQ(Connect(session, receiverModel(c.index), o), ConnectResult::Ready) << testing::PrintToString(host.logLines);
        ASSERT_GE(host.logLines.size(), 2u);
        EXPECT_EQ(host.logLines[host.logLines.size() - 3], "Baud rate set to 115200.");
        EXPECT_EQ(host.logLines.back(), c.device);
        EXPECT_EQ(line.baudRate(), 115200);
        line.close();
    }
}
