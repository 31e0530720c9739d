// Connect against the simulated receiver on virtual time: the bytes the receiver saw, their
// pauses and rates, the log lines and the Connect button, for both models and every failure.

#include "link/Connect.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/RecordingHost.h"

#include <gtest/gtest.h>
#include <optional>

using namespace vkt;
using vkt::sim::Receiver;
using vkt::sim::SimLine;
using vkt::test::RecordingHost;
using vkt::test::ScriptedCheck;
using Lines = std::vector<std::string>;

namespace {

constexpr int64_t PowerOnMs = 1000;
const ReceiverModel& Vkt6010 = receiverModel(0);
const ReceiverModel& Vkr3010 = receiverModel(1);

struct Bench {
    explicit Bench(sim::Model model, sim::Faults faults = {}, int receiverPort = 1)
        : rx(model, faults), line(rx, receiverPort)
    {
        rx.powerOnAt(PowerOnMs);
        // Nothing in these tests should take long; a routine that never returns fails instead.
        check.stopWhen = [this] { return line.ticks() > 60'000; };
    }

    ConnectResult connect(const ReceiverModel& model, int port = 1) { return Handshake(session, port, model); }

    // The bytes the receiver took after it printed its prompt.
    std::string afterPrompt() const
    {
        const sim::Trace all = rx.trace();
        const auto prompt = all.toHost().find("READY>");
        if (!prompt)
            return {};
        const int64_t promptNs = all.toHost()[*prompt].ns;
        std::string bytes;
        for (const sim::TraceEntry& e : all.fromHost())
            if (e.ns > promptNs && e.reached())
                bytes += static_cast<char>(e.seen);
        return bytes;
    }

    // Time and rate of the n-th byte from the host that equals `byte`, after the prompt.
    std::optional<sim::TraceEntry> hostByte(char byte, int n = 0) const
    {
        const sim::Trace all = rx.trace();
        const auto prompt = all.toHost().find("READY>");
        const int64_t promptNs = prompt ? all.toHost()[*prompt].ns : 0;
        for (const sim::TraceEntry& e : all.fromHost())
            if (e.ns > promptNs && e.sent == static_cast<uint8_t>(byte) && n-- == 0)
                return e;
        return std::nullopt;
    }

    Receiver rx;
    SimLine line;
    RecordingHost host;
    ScriptedCheck check;
    MessageTable msg = englishMessages();
    LinkSession session{line, host, check, msg};
};

} // namespace

TEST(Handshake, Vkr3010Connects)
{
    Bench b(sim::Model::VKR3010);
    EXPECT_EQ(b.connect(Vkr3010), ConnectResult::Connected);
    EXPECT_EQ(b.host.logLines, (Lines{"READY>", "Connected OK."}));
    EXPECT_EQ(b.host.events.front(), "info:Turn on receiver.");
    EXPECT_EQ(b.host.events.back(), "colour:C8C8C8");
    EXPECT_EQ(b.host.button(DeviceButton::Connect), 0);
    EXPECT_EQ(b.afterPrompt(), "1\r");
    EXPECT_EQ(b.hostByte('\r')->ns - b.hostByte('1')->ns, 2 * sim::NsPerMs);

    // A space every 250 ms from the press of Connect until the prompt came.
    std::vector<int64_t> spaces;
    for (const sim::TraceEntry& e : b.rx.traceFromHost())
        if (e.sent == ' ')
            spaces.push_back(e.ms());
    ASSERT_GE(spaces.size(), 4u);
    for (size_t i = 0; i < spaces.size(); ++i)
        EXPECT_EQ(spaces[i], 250 * static_cast<int64_t>(i + 1));
    EXPECT_TRUE(b.line.active());
}

TEST(Handshake, Vkt6010ConnectsAndMovesTo38400AfterTheRateCode)
{
    Bench b(sim::Model::VKT6010);
    EXPECT_EQ(b.connect(Vkt6010), ConnectResult::Connected);
    EXPECT_EQ(b.host.logLines, (Lines{"READY>", "Connected OK."}));
    EXPECT_EQ(b.afterPrompt(), "0\r2904\n2\nBFF42002\n1\n2C\n\r\n4105\nFLSH\r");
    EXPECT_EQ(b.line.baudRate(), 38400);

    // Every byte up to the line "2C" goes at 19200, everything from the next CR at 38400.
    const auto rateCodeEnd = b.hostByte('\n', 4);
    const auto firstFast = b.hostByte('\r', 1);
    ASSERT_TRUE(rateCodeEnd && firstFast);
    for (const sim::TraceEntry& e : b.rx.traceFromHost()) {
        if (e.ns <= rateCodeEnd->ns)
            EXPECT_EQ(e.rate, 19200);
        else
            EXPECT_EQ(e.rate, 38400);
        EXPECT_NE(e.fate, sim::Fate::Garbled);
    }
    // Pauses that matter: '0' to CR, the 5 ms after "2C" LF plus the 5 ms after the switch.
    EXPECT_EQ(b.hostByte('\r', 0)->ns - b.hostByte('0', 0)->ns, 2 * sim::NsPerMs);
    EXPECT_EQ(firstFast->ns - rateCodeEnd->ns, 10 * sim::NsPerMs);
    EXPECT_EQ(b.hostByte('2', 1)->ns - b.hostByte('\n', 0)->ns, 3 * sim::NsPerMs);   // "2904" LF, 3 ms, "2"
    EXPECT_EQ(b.hostByte('F', 2)->ns - b.hostByte('\n', 6)->ns, 5 * sim::NsPerMs);   // "4105" LF, 5 ms, "FLSH"
}

// The line of ours after a failed dialogue: what to check.
Lines failedWith(const char* failure, const char* model)
{
    return {"READY>", failure,
            std::string("Check that the model chosen (") + model +
                ") is the receiver's, that the cable is on the chosen port, and that the receiver was switched off "
                "before connecting and on after."};
}

TEST(Handshake, FailuresAndWhatFollows)
{
    struct Case {
        const char* name;
        sim::Model model;
        sim::Faults faults;
        ConnectResult result;
        Lines log;
    };
    auto faults = [](auto&& set) {
        sim::Faults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"3010 reply too short", sim::Model::VKR3010, faults([](sim::Faults& f) { f.idReplyLength = 20; }),
         ConnectResult::Failed, failedWith("Connection failed!!! (1)", "VKR3010")},
        {"3010 reply of 32 bytes", sim::Model::VKR3010, faults([](sim::Faults& f) { f.idReplyLength = 32; }),
         ConnectResult::Connected, {"READY>", "Connected OK."}},
        {"3010 reply without maker", sim::Model::VKR3010, faults([](sim::Faults& f) { f.idWithoutPhil = true; }),
         ConnectResult::Failed, failedWith("Connection failed!!! (2)", "VKR3010")},
        {"3010 maker in lower case", sim::Model::VKR3010, faults([](sim::Faults& f) { f.idPhilLowerCase = true; }),
         ConnectResult::Failed, failedWith("Connection failed!!! (2)", "VKR3010")},
        {"6010 silent after 0 CR", sim::Model::VKT6010, faults([](sim::Faults& f) { f.silentAfterZeroCr = true; }),
         ConnectResult::Failed, failedWith("Connection failed!!!", "VKT6010")},
        {"6010 silent at 38400", sim::Model::VKT6010, faults([](sim::Faults& f) { f.silentAfterCrLf = true; }),
         ConnectResult::Failed, failedWith("Connection failed!!! (3)", "VKT6010")},
        {"6010 silent after FLSH", sim::Model::VKT6010, faults([](sim::Faults& f) { f.silentAfterFlsh = true; }),
         ConnectResult::Failed, failedWith("Connection failed!!! (4)", "VKT6010")},
        {"6010 some noise before '@'", sim::Model::VKT6010, faults([](sim::Faults& f) { f.noiseBeforeAt = 100; }),
         ConnectResult::Connected, {"READY>", "Connected OK."}},
        // One poll a byte: 2000 bytes of noise use up the 1500 polls of the first wait.
        {"6010 too much noise before '@'", sim::Model::VKT6010, faults([](sim::Faults& f) { f.noiseBeforeAt = 2000; }),
         ConnectResult::Failed, failedWith("Connection failed!!!", "VKT6010")},
        {"prompt in lower case", sim::Model::VKR3010, faults([](sim::Faults& f) { f.lowerCasePrompt = true; }),
         ConnectResult::Connected, {"READY>", "Connected OK."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.model, c.faults);
        const ReceiverModel& model = c.model == sim::Model::VKR3010 ? Vkr3010 : Vkt6010;
        EXPECT_EQ(b.connect(model), c.result);
        EXPECT_EQ(b.host.logLines, c.log);
        // After a failure Connect may be pressed again; the port stays open either way.
        EXPECT_EQ(b.host.button(DeviceButton::Connect), c.result == ConnectResult::Connected ? 0 : 1);
        EXPECT_TRUE(b.line.active());
        const bool grey = !b.host.events.empty() && b.host.events.back() == "colour:C8C8C8";
        EXPECT_EQ(grey, c.result == ConnectResult::Connected);
    }
}

TEST(Handshake, Vkr3010WaitsFor800PollsWhenTheReplyIsShort)
{
    for (int length : {32, 35}) {
        SCOPED_TRACE(length);
        Bench b(sim::Model::VKR3010, [&] { sim::Faults f; f.idReplyLength = length; return f; }());
        ASSERT_EQ(b.connect(Vkr3010), ConnectResult::Connected);
        const int64_t waited = b.line.ticks() - b.hostByte('\r')->ms();
        if (length < 35)
            EXPECT_GE(waited, 800);
        else
            EXPECT_LT(waited, 100);   // 35 bytes end the wait as soon as they are there
    }
}

TEST(Handshake, ConnectAgainAfterAFailureReusesTheOpenPortAt19200)
{
    sim::Faults f;
    f.idWithoutPhil = true;
    Bench b(sim::Model::VKR3010, f);
    ASSERT_EQ(b.connect(Vkr3010), ConnectResult::Failed);
    b.line.setBaudRate(38400);   // as a VKT6010 attempt would have left it
    b.rx.setFaults({});
    b.rx.powerOff();
    b.rx.powerOnAt(b.line.ticks() + 1000);
    EXPECT_EQ(b.connect(Vkr3010), ConnectResult::Connected);
    Lines expected = failedWith("Connection failed!!! (2)", "VKR3010");
    expected.insert(expected.end(), {"READY>", "Connected OK."});
    EXPECT_EQ(b.host.logLines, expected);
    EXPECT_EQ(b.line.events(SimLine::EventKind::Open).size(), 1u);
    EXPECT_EQ(b.line.baudRate(), 19200);
}

TEST(Handshake, StopWhilePromptingSendsNothingButSpaces)
{
    sim::Faults f;
    f.noPrompt = true;
    Bench b(sim::Model::VKT6010, f);
    b.check.stopWhen = [&] { return b.line.ticks() >= 3000; };
    EXPECT_EQ(b.connect(Vkt6010), ConnectResult::Stopped);
    EXPECT_TRUE(b.host.logLines.empty());
    EXPECT_EQ(b.rx.traceFromHost().sentBytes(), std::string(11, ' '));   // 250 ms .. 2750 ms
    EXPECT_EQ(b.host.button(DeviceButton::Connect), 0);
}

TEST(Handshake, PortThatCannotBeOpened)
{
    Bench b(sim::Model::VKR3010);
    b.line.options().missingPorts = {3};
    EXPECT_EQ(b.connect(Vkr3010, 3), ConnectResult::PortFailed);
    // The error, then Connect back for another try (another port, an adapter plugged in).
    ASSERT_GE(b.host.events.size(), 2u);
    EXPECT_EQ(b.host.events[b.host.events.size() - 2], "error:Specified device not found (" + SimLine::deviceName(3) + ").");
    EXPECT_EQ(b.host.events.back(), "Connect:on");
    EXPECT_TRUE(b.host.logLines.empty());
    EXPECT_FALSE(b.line.active());
}

TEST(PromptMatcher, FindsThePromptInAnyCaseAcrossReads)
{
    struct Case {
        std::string stream;
        bool matched;
    } cases[] = {
        {"READY>", true}, {"boot\r\nready>", true}, {"ReAdY>", true}, {"READY", false},
        {"READY >", false}, {"xxREADY>yy", true}, {"REA", false},
    };
    for (const Case& c : cases) {
        PromptMatcher m;
        bool seen = false;
        for (char ch : c.stream)
            seen = seen || m.push(static_cast<uint8_t>(ch));
        EXPECT_EQ(seen, c.matched) << c.stream;
    }
}
