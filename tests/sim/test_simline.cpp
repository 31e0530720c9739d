// SimLine as the program's serial line: ports, opening, events, the pause hook, power-on timing,
// the input queue, and the guard against polling without pauses.

#include "SimHost.h"

#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

using Kind = SimLine::EventKind;

// The receiver sits on port 2 while the line opens port 1. Bytes sent there are logged by the line
// as Dropped and leave no entry in the receiver's trace, unlike bytes sent to a receiver that is
// off, which are traced as Lost.
TEST(SimLine, OnAnotherPortBytesGoNowhereAndNothingComesBack)
{
    Receiver rx(Model::VKT6010);
    rx.powerOnAt(0);
    SimLine line(rx, /*receiverPort=*/2);
    SimHost host{line};
    line.setPortNumber(1);
    line.open();

    EXPECT_FALSE(host.prompt(600));
    EXPECT_EQ(host.seen, "");
    EXPECT_TRUE(rx.trace().empty());
    EXPECT_EQ(line.events(Kind::Dropped).size(), 3u);   // the spaces at 0, 250 and 500 ms

    // Moving the port is how the user reaches the receiver.
    EXPECT_THROW(line.setPortNumber(2), LineError);
    // The port number can change just while the line is closed, hence close, set, open. The
    // receiver has been on since 0, so the first space that reaches it is answered within the 300
    // ms.
    line.close();
    line.setPortNumber(2);
    line.open();
    EXPECT_TRUE(host.prompt(300));
}

TEST(SimLine, WhatArrivesWhileTheLineIsClosedIsLost)
{
    Receiver rx(Model::VKT6010);
    rx.powerOnAt(0);
    SimLine line(rx);
    line.open();
    line.writeChar(' ');
    // No virtual time passes between the write and the close, so none of the answer can have
    // arrived yet.
    line.close();
    line.pause(50);
    line.open();
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_EQ(line.readText(), "");
    for (const TraceEntry& e : rx.traceToHost())
        EXPECT_EQ(e.fate, Fate::Lost) << describe(e);
    // The receiver answers a closed line all the same: "\r\nBOOT v1.2\r\nREADY>" is 19 bytes, each
    // traced and each lost.
    EXPECT_EQ(rx.traceToHost().size(), 19u);
}

TEST(SimLine, ClosedLineReportsNothingWaiting)
{
    Receiver rx(Model::VKT6010);
    rx.powerOnAt(0);
    SimLine line(rx);
    line.open();
    line.writeChar(' ');
    // At 19200 baud the 19 prompt bytes need about 10 ms, so after 50 ms they are all in the
    // queue, and it is the close that hides them.
    line.pause(50);
    line.close();
    // A marker value: a failed readChar must leave the caller's byte as it was.
    uint8_t byte = 'x';
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_FALSE(line.readChar(byte));
    EXPECT_EQ(byte, 'x');
}

class MissingPort : public ::testing::TestWithParam<int> {};

TEST_P(MissingPort, OpenFailsWithTheDevicesName)
{
    Receiver rx(Model::VKT6010);
    SimLine::Options options;
    options.missingPorts = {3, 5};
    SimLine line(rx, 1, options);
    line.setPortNumber(GetParam());
    // A plain try block, because the message is compared as well as the type; FAIL() catches an
    // open that wrongly succeeds.
    try {
        line.open();
        FAIL() << "open() succeeded";
    } catch (const LineError& e) {
        EXPECT_STREQ(e.what(), ("Specified device not found (COM" + std::to_string(GetParam()) + ").").c_str());
    }
    EXPECT_FALSE(line.active());
    EXPECT_EQ(line.events(), (std::vector<SimLine::Event>{{0, Kind::SetPort, GetParam()},
                                                          {0, Kind::OpenFailed, GetParam()}}));
    // A failed open leaves the line closed but usable, so another port can be set and opened at
    // once.
    line.setPortNumber(4);
    EXPECT_NO_THROW(line.open());
    EXPECT_TRUE(line.active());
}

INSTANTIATE_TEST_SUITE_P(SimLine, MissingPort, ::testing::Values(3, 5));

TEST(SimLine, OpenFailureNamesTheDeviceTheWayItIsMapped)
{
    Receiver rx(Model::VKT6010);
    SimLine::Options options;
    options.missingPorts = {2};
    // Maps port 2 to /dev/ttyS1, and the error must use this name instead of the COM form.
    options.deviceName = [](int port) { return "/dev/ttyS" + std::to_string(port - 1); };
    SimLine line(rx, 1, options);
    line.setPortNumber(2);
    EXPECT_THROW(
        {
            try {
                line.open();
            } catch (const LineError& e) {
                EXPECT_STREQ(e.what(), "Specified device not found (/dev/ttyS1).");
                // Rethrown so that the enclosing EXPECT_THROW sees the exception after its text
                // has been checked.
                throw;
            }
        },
        LineError);
}

TEST(SimLine, OpenStartsAt19200WithCtsAndRecordsWhatTheProgramDid)
{
    Receiver rx(Model::VKT6010);
    SimLine line(rx);
    line.setPortNumber(2);
    line.open();
    line.setBaudRate(38400);
    line.setCtsFlow(false);
    line.pause(7);
    line.close();
    line.open();
    // Opening again puts back 19200 and CTS although both were changed before the close. The log
    // below has no SetRate or SetCts for that, since it records the program's calls and not the
    // defaults an open applies.
    EXPECT_EQ(line.baudRate(), 19200);
    EXPECT_TRUE(line.ctsFlow());
    line.purgeRead();

    using E = SimLine::Event;
    EXPECT_EQ(line.events(), (std::vector<E>{{0, Kind::SetPort, 2},
                                             {0, Kind::Open, 2},
                                             {0, Kind::SetRate, 38400},
                                             {0, Kind::SetCts, 0},
                                             {7, Kind::Close, 2},
                                             {7, Kind::Open, 2},
                                             {7, Kind::PurgeRead, 0}}));
}

TEST(SimLine, WritesReturnAtOnceWithNothingQueued)
{
    Receiver rx(Model::VKT6010);
    rx.powerOnAt(0);
    SimLine line(rx);
    line.open();
    line.pause(3);
    line.writeText("0123456789");
    // Ten bytes of ten bits would take about 5.2 ms on a wire at 19200 baud, but without pacing
    // the clock stays at 3 and the receiver has them all at that same instant.
    EXPECT_EQ(line.ticks(), 3);
    EXPECT_EQ(line.bytesQueued(), 0);
    EXPECT_EQ(rx.receivedBytes(), "0123456789");
    for (const TraceEntry& e : rx.traceFromHost())
        EXPECT_EQ(e.ns, 3 * NsPerMs);
}

TEST(SimLine, PauseHookActsAtTheVirtualTimeItIsGiven)
{
    Receiver rx(Model::VKR3010);
    SimLine line(rx);
    std::vector<int64_t> seen;
    // The hook runs for each virtual millisecond, first with 1 and not 0. The test for equality
    // with 1100 relies on that: were a value skipped, the receiver would stay off and the prompt
    // would time out.
    line.options().onPause = [&](int64_t now) {
        seen.push_back(now);
        if (now == 1100)
            rx.powerOn();
    };
    SimHost host{line};
    line.open();
    ASSERT_TRUE(host.prompt(3000));

    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[1], 2);
    // Spaces at 0, 250 ... 1000 were lost; the one at 1250 got the prompt.
    const Trace in = rx.traceFromHost();
    ASSERT_EQ(in.size(), 6u) << in.dump();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(in[i].fate, Fate::Lost) << describe(in[i]);
    EXPECT_EQ(in[5].fate, Fate::Clean);
    EXPECT_EQ(in[5].ms(), 1250);
    EXPECT_GE(rx.traceToHost()[0].ms(), 1250);
}

TEST(SimLine, ReceiverOffTakesNothingAndPowerOnAtStartsListening)
{
    Receiver rx(Model::VKT6010);
    rx.powerOnAt(1000);
    SimLine line(rx);
    SimHost host{line};
    line.open();
    EXPECT_EQ(rx.stage(), Stage::Off);
    ASSERT_TRUE(host.prompt());

    const Trace in = rx.traceFromHost();
    ASSERT_EQ(in.size(), 5u) << in.dump();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(in[i].fate, Fate::Lost);
    // Power-on counts from its own millisecond: the spaces at 0, 250, 500 and 750 are lost, and
    // the one sent at exactly 1000 is taken.
    EXPECT_EQ(in[4].ms(), 1000);
    EXPECT_EQ(in[4].fate, Fate::Clean);
    EXPECT_EQ(rx.stage(), Stage::Prompt);
}

TEST(SimLine, PowerCycleCutsTheAnswerShortAndStartsTheMonitorOver)
{
    Receiver rx(Model::VKT6010);
    rx.powerOnAt(0);
    SimLine line(rx);
    SimHost host{line};
    line.open();
    // A byte takes 10 / 19200 s, about 0.52 ms, so 3 ms let five whole bytes through and cut the
    // sixth.
    host.send(" ", 3);   // 5 of 19 prompt bytes are in at 3 ms
    rx.powerOff();
    EXPECT_EQ(host.readFor(20), "\r\nBOO");
    EXPECT_EQ(rx.stage(), Stage::Off);

    rx.powerOn();
    // Cleared so that the comparison below shows a complete new banner, not the remaining 14 bytes
    // of the one that was cut.
    host.seen.clear();
    ASSERT_TRUE(host.prompt(300));
    EXPECT_EQ(host.seen, "\r\nBOOT v1.2\r\nREADY>");
}

TEST(SimLine, InputQueueHoldsFourKilobytesAndLosesTheRest)
{
    Faults faults;
    // Makes the answer to "1" CR longer than the input queue.
    faults.idReplyLength = 5000;
    Receiver rx(Model::VKR3010, faults);
    rx.powerOnAt(0);
    SimLine line(rx);
    SimHost host{line};
    line.open();
    ASSERT_TRUE(host.prompt());
    // Empties the queue first; leftover prompt bytes would take up room and raise the number lost.
    line.readText();
    // 5000 bytes need about 2.6 s at 19200 baud, so 3000 ms cover the whole answer. Nothing is
    // read meanwhile, and the queue fills up.
    host.send("1\r", 3000);
    EXPECT_EQ(line.bytesWaiting(), Line::QueueSize);

    size_t lost = 0;
    // Adds one for each lost byte. The sum runs over the whole trace, so it also requires the
    // prompt to have arrived without loss.
    for (const TraceEntry& e : rx.traceToHost())
        lost += e.fate == Fate::Lost;
    EXPECT_EQ(lost, 5000u - Line::QueueSize);
}

TEST(SimLine, PollingWithoutPausesIsStoppedInsteadOfHanging)
{
    Receiver rx(Model::VKT6010);
    SimLine::Options options;
    options.emptyPollLimit = 1000;
    SimLine line(rx, 1, options);
    line.open();
    uint8_t byte = 0;
    // As many empty polls as the limit allows, each followed by a pause, must pass: a pause starts
    // the count over.
    for (int i = 0; i < 1000; ++i) {
        line.readChar(byte);
        line.pause(1);
    }
    // Time moves in pauses alone, so ticks() stays near 1000 and this loop can end just by the
    // exception. It is a std::logic_error because such polling is a mistake in the calling code,
    // not a failure of the line.
    EXPECT_THROW(
        {
            while (line.ticks() < 5000)
                line.readChar(byte);
        },
        std::logic_error);
}

} // namespace
} // namespace vkt::sim::test
