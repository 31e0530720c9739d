// One simulated receiver, many connections: the end of a connection (Exit's or the window close's
// bytes) restarts it at its boot monitor, and a receiver plugged in after the program starts
// prompting comes up on its own.

#include "link/Connect.h"
#include "link/ExitSequence.h"
#include "link/ReadFlash.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "support/SimSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

using namespace vkt;
using vkt::test::RecordingHost;

namespace {

enum class End { Exit, Close, ReadThenExit };

struct RestartCase {
    int modelIndex;
    int baudIndex;
    End end;
};

void PrintTo(const RestartCase& c, std::ostream* os)
{
    *os << (c.modelIndex == 1 ? "VKR3010" : "VKT6010") << " baud index " << c.baudIndex << " "
        << (c.end == End::Exit ? "exit" : c.end == End::Close ? "close" : "read then exit");
}

// The program's side: one line on the receiver, each connection with a fresh log.
struct Bench : test::SimSession {
    explicit Bench(int modelIndex, int baudIndex) : SimSession(modelIndex, baudIndex)
    {
        std::string error;
        EXPECT_TRUE(sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
    }

    ConnectResult connect()
    {
        host = RecordingHost();
        const int64_t until = line.ticks() + 20'000;
        check.stopWhen = [this, until] { return line.ticks() > until; };
        return SimSession::connect();
    }
};

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, TheEndOfAConnectionBringsTheBootMonitorBackForTheNext)
{
    const RestartCase& c = GetParam();
    Bench b(c.modelIndex, c.baudIndex);
    b.rx.powerOnAt(300);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(b.connect(), ConnectResult::Ready) << testing::PrintToString(b.host.logLines);
        EXPECT_EQ(b.host.logLines.front(), "READY>");
        if (c.end == End::ReadThenExit) {
            std::string read;
            const ReadOptions o{c.modelIndex == 1 ? int32_t(0xA0800000) : int32_t(0xB0000000), 0x800, 1};
            ASSERT_EQ(ReadFlash(b.session, o,
                                [&read](std::span<const uint8_t> bytes) {
                                    read.append(bytes.begin(), bytes.end());
                                    return true;
                                }),
                      ReadResult::Complete);
            EXPECT_EQ(read.size(), 0x800u);
        }
        if (c.end == End::Close)
            CloseSequence(b.line);
        else
            ExitSequence(b.line, 1, receiverModel(c.modelIndex));
        b.line.close();
        b.line.pause(50);
        // As after a reset: the monitor waits for the space, its UART back at the power-on rate.
        EXPECT_EQ(b.rx.stage(), sim::Stage::Boot);
        EXPECT_EQ(b.rx.rate(), sim::PowerOnRate);
    }
}

INSTANTIATE_TEST_SUITE_P(BothModels, Restart,
                         ::testing::Values(RestartCase{0, 3, End::Exit}, RestartCase{1, 3, End::Exit},
                                           RestartCase{0, 1, End::Close}, RestartCase{1, 0, End::Close},
                                           RestartCase{0, 2, End::ReadThenExit},
                                           RestartCase{1, 3, End::ReadThenExit}));

// However a connection ends short of the loader, closing the port leaves the receiver at its boot
// monitor, as the user's power cycle before the next Connect would: a wrong model's dialogue and
// its Exit (the VKR3010's Exit holds the VKT6010 monitor's "0" CR), or a port closed in the middle
// of the dialogue with nothing sent after it.
struct StrandCase {
    const char* name;
    int receiverIndex;   // the model the receiver is
    int firstIndex;      // the model the first connection is made for
    bool handshakeOnly;  // the first connection stops after the monitor's dialogue
    bool exitBytes;      // it ends with the Exit sequence of its model before the close
};

void PrintTo(const StrandCase& c, std::ostream* os) { *os << c.name; }

class PortClose : public ::testing::TestWithParam<StrandCase> {};

TEST_P(PortClose, TheNextConnectionFindsTheBootMonitor)
{
    const StrandCase& c = GetParam();
    Bench b(c.receiverIndex, 3);
    b.rx.powerOnAt(300);
    ConnectOptions first = b.options;
    first.address = test::flashAddress(c.firstIndex);
    const int64_t until = b.line.ticks() + 20'000;
    b.check.stopWhen = [&b, until] { return b.line.ticks() > until; };
    if (c.handshakeOnly) {
        EXPECT_EQ(Handshake(b.session, 1, receiverModel(c.firstIndex)), ConnectResult::Connected);
    } else {
        EXPECT_EQ(Connect(b.session, receiverModel(c.firstIndex), first), ConnectResult::Failed)
            << testing::PrintToString(b.host.logLines);
    }
    if (c.exitBytes)
        ExitSequence(b.line, 1, receiverModel(c.firstIndex));
    b.line.close();
    b.line.pause(50);
    EXPECT_TRUE(b.rx.stage() == sim::Stage::Boot || b.rx.stage() == sim::Stage::Prompt)
        << static_cast<int>(b.rx.stage());
    EXPECT_EQ(b.rx.rate(), sim::PowerOnRate);
    ASSERT_EQ(b.connect(), ConnectResult::Ready) << testing::PrintToString(b.host.logLines);
    EXPECT_EQ(b.host.logLines.front(), "READY>");
}

INSTANTIATE_TEST_SUITE_P(
    EndsShortOfTheLoader, PortClose,
    ::testing::Values(StrandCase{"Vkr3010DialogueOnAVkt6010ThenExit", 0, 1, false, true},
                      StrandCase{"Vkt6010DialogueOnAVkr3010ThenExit", 1, 0, false, true},
                      StrandCase{"Vkt6010ClosedAfterTheDialogue", 0, 0, true, false},
                      StrandCase{"Vkr3010ClosedAfterTheDialogue", 1, 1, true, false}),
    [](const ::testing::TestParamInfo<StrandCase>& info) { return std::string(info.param.name); });

// '0' and CR inside a command's own bytes, or a CR on its own, are no end of the connection.
TEST(Restart, ZeroAndCrInsideACommandOrACrAloneLeaveTheLoaderRunning)
{
    Bench b(0, 3);
    b.rx.powerOnAt(300);
    ASSERT_EQ(b.connect(), ConnectResult::Ready) << testing::PrintToString(b.host.logLines);
    // A sector erase of an address whose bytes are '0' and CR: taken as the command's.
    b.line.writeText(std::string("C\xB0\x30\x0D\x00", 5));
    for (int ms = 0; ms < 500 && b.line.bytesWaiting() == 0; ++ms)
        b.line.pause(1);
    EXPECT_EQ(b.line.readText().size(), 1u);
    b.line.writeText("\r");
    b.line.pause(20);
    EXPECT_EQ(b.rx.stage(), sim::Stage::Loader);
    // The identification still answers at the connection's rate.
    b.line.writeText(std::string("\xB0\0\0\0", 4));
    for (int ms = 0; ms < 500 && b.line.bytesWaiting() < 3; ++ms)
        b.line.pause(1);
    EXPECT_EQ(b.line.readText(), std::string("\x01\x22\x49", 3));
}

// Switched on 700 ms after the program's first space, as by a user who pressed Connect first.
TEST(Restart, AReceiverPluggedInAfterThePromptingStartsAnswersIt)
{
    Bench b(1, 3);
    b.line.pause(5000);   // the user takes a while to press Connect
    b.rx.powerOnAfterFirstByte(700);
    EXPECT_EQ(b.rx.stage(), sim::Stage::Off);
    ASSERT_EQ(b.connect(), ConnectResult::Ready) << testing::PrintToString(b.host.logLines);
    const sim::Trace fromHost = b.rx.traceFromHost();
    const auto answered = std::find_if(fromHost.begin(), fromHost.end(),
                                       [](const sim::TraceEntry& e) { return e.fate != sim::Fate::Lost; });
    ASSERT_NE(answered, fromHost.end());
    // The spaces before the power came were lost; the first one after it (they come every
    // 250 ms) is answered.
    const int64_t firstSpace = fromHost[0].ms();
    EXPECT_GE(firstSpace, 5000);
    EXPECT_GE(answered->ms(), firstSpace + 700);
    EXPECT_LE(answered->ms(), firstSpace + 700 + 250);
    EXPECT_GE(std::count_if(fromHost.begin(), answered, [](const sim::TraceEntry& e) { return e.sent == ' '; }), 2);
}

} // namespace
