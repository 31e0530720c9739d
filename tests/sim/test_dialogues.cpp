// Both boot-monitor dialogues driven through SimLine with the program's timing: what the receiver
// answers, when, and at which rate.

#include "SimHost.h"

#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

// Plays the host's half of the boot monitor dialogues against a simulated receiver and checks the
// replies, stages, rates and byte times. Bench joins a SimHost to a Receiver through a SimLine,
// with the receiver powered on at time zero and the line opened before a test sends anything. A
// dialogue begins with a space that the receiver answers with its prompt; the commands follow, and
// the tests then read back one trace for each direction. Host and receiver hold separate rates, so
// a test can move one without the other and see bytes arrive garbled.
constexpr Nanos Byte19200 = 520'833;   // 10 bits at 19200 baud
// Both constants drop a fraction: ten bits take 520,833.33 ns at 19200 baud and 260,416.67 ns at
// 38400. They serve for the time of a single byte; multiplied over a long reply, the lost
// fractions would add up.
constexpr Nanos Byte38400 = 260'416;

struct Bench {
    explicit Bench(Model model, Faults faults = {}, Timing timing = {}) : rx(model, faults, timing)
    {
        rx.powerOnAt(0);
        line.open();
    }
    Receiver rx;
    // The line is built on rx and the host on the line. Members are constructed in the order of
    // their declaration, so these three must keep theirs.
    SimLine line{rx};
    SimHost host{line};
};

TEST(Dialogues, Vkr3010AnswersOneCrWithItsIdentityAtLinePace)
{
    Bench b(Model::VKR3010);
    ASSERT_TRUE(b.host.prompt());
    EXPECT_EQ(b.host.seen, "\r\nBOOT v1.2\r\nREADY>");
    EXPECT_EQ(b.rx.stage(), Stage::Prompt);

    b.line.pause(10);
    b.host.drain();
    b.host.send("1", 2);
    // Taken before the CR is sent, so the times below count from the moment the CR goes out, not
    // from the end of the read.
    const Nanos crAt = b.rx.nowNs();
    b.host.send("\r");
    const std::string reply = b.host.readFor(30);

    EXPECT_EQ(reply, "\r\nPHILIPS BOOT MONITOR VKR3010 REV2.0\r\n#");
    EXPECT_EQ(reply.size(), 40u);
    const Trace out = b.rx.traceToHost();
    const size_t first = out.size() - 40;
    EXPECT_EQ(out[first].ns - crAt, Byte19200);
    // Forty bytes of ten bits take 20,833,333 ns at 19200 baud. Adding up a truncated 520,833 ns
    // per byte would give 20,833,320, which is 13 ns short and outside the tolerance of 1 ns, so
    // the pace must not drift.
    EXPECT_NEAR(static_cast<double>(out[out.size() - 1].ns - crAt), 40.0 * 10 * 1e9 / 19200, 1.0);
    EXPECT_EQ(b.rx.stage(), Stage::AwaitLoader);
    EXPECT_EQ(b.rx.receivedBytes(), " 1\r");
}

TEST(Dialogues, Vkr3010PromptsAgainOnASpaceAfterItsAnswer)
{
    Bench b(Model::VKR3010);
    ASSERT_TRUE(b.host.prompt());
    b.host.send("1", 2);
    b.host.send("\r");
    b.host.readFor(30);
    // Dropping the first prompt and the identity leaves just the second answer to compare, which
    // shows that the banner is not repeated.
    b.host.seen.clear();
    // Connect pressed again after a failed check: prompting starts over on the same receiver.
    ASSERT_TRUE(b.host.prompt(300));
    EXPECT_EQ(b.host.seen, "\r\nREADY>");
}

TEST(Dialogues, Vkt6010ServiceDialogueRunsToTheLoaderWait)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(b.host.prompt());
    const AtAnswers answers = runServiceDialogue(b.host);

    EXPECT_EQ(answers, (AtAnswers{true, true, true}));
    EXPECT_EQ(b.rx.receivedBytes(), " " + std::string(ServiceBytes));
    EXPECT_EQ(b.rx.stage(), Stage::AwaitLoader);
    EXPECT_EQ(b.rx.rate(), 38400);

    // The '@' after CR LF and after "FLSH" CR came at 38400 and were taken clean.
    const Trace out = b.rx.traceToHost();
    int ats = 0;
    for (const TraceEntry& e : out) {
        if (e.sent != '@')
            continue;
        ++ats;
        EXPECT_EQ(e.fate, Fate::Clean);
        // The '@' after "0" CR still comes at 19200, because the switch follows later, at the LF
        // of "2C". The second and third come after it.
        EXPECT_EQ(e.rate, ats == 1 ? 19200 : 38400) << "'@' number " << ats;
    }
    EXPECT_EQ(ats, 3);
}

TEST(Dialogues, Vkt6010TraceKeepsTheProgramsPausesAndRates)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(b.host.prompt());
    runServiceDialogue(b.host);

    const Trace in = b.rx.traceFromHost();
    const auto zero = in.find("0\r");
    ASSERT_TRUE(zero) << in.dump();
    EXPECT_EQ(in[*zero + 1].ns - in[*zero].ns, 2 * NsPerMs);

    const auto twoC = in.find("2C\n");
    const auto crlf = in.find("\r\n", *twoC);
    ASSERT_TRUE(twoC && crlf);
    EXPECT_EQ(in[*crlf].ns - in[*twoC + 2].ns, 10 * NsPerMs);   // 5 ms, switch, 5 ms
    for (size_t i = 0; i < in.size(); ++i)
        EXPECT_EQ(in[i].rate, i < *crlf ? 19200 : 38400) << describe(in[i]);

    const auto flsh = in.find("FLSH\r");
    const auto dial4105 = in.find("4105\n");
    ASSERT_TRUE(flsh && dial4105);
    // Index 4 from the match is the LF that ends "4105", so this is the gap between that LF and
    // the 'F' of "FLSH".
    EXPECT_EQ(in[*flsh].ns - in[*dial4105 + 4].ns, 5 * NsPerMs);
}

TEST(Dialogues, RateSwitchesRightAfterTheLfOf2C)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(b.host.prompt());
    b.host.send("0\r");
    ASSERT_TRUE(b.host.waitAt(100));
    // The last line goes out without its LF, so the rate can be checked on both sides of that
    // single byte.
    b.host.send("2904\n2\nBFF42002\n1\n2C", 3);
    EXPECT_EQ(b.rx.rate(), 19200);
    const Nanos lfAt = b.rx.nowNs();
    b.host.send("\n");
    EXPECT_EQ(b.rx.rate(), 38400);
    ASSERT_FALSE(b.rx.rateChanges().empty());
    EXPECT_EQ(b.rx.rateChanges().back().ns, lfAt);
    EXPECT_EQ(b.rx.rateChanges().back().rate, 38400);
}

struct WrongServiceLines {
    const char* name;
    const char* lines;   // sent after '0' CR and its '@'
};

void PrintTo(const WrongServiceLines& c, std::ostream* os)
{
    *os << c.name;
}

class WrongServiceLine : public ::testing::TestWithParam<WrongServiceLines> {};

TEST_P(WrongServiceLine, LeavesTheRateAndWithholdsTheNextAt)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(b.host.prompt());
    b.host.send("0\r");
    ASSERT_TRUE(b.host.waitAt(100));
    b.host.drain();
    b.host.send(GetParam().lines, 5);
    // The host switches as it would after a good dialogue, but the receiver has stayed at 19200.
    // The CR LF therefore crosses at the wrong rate and can bring no '@'.
    b.line.setBaudRate(38400);
    b.line.pause(5);
    b.host.send("\r\n");
    EXPECT_FALSE(b.host.waitAt(500)) << b.host.seen;
    EXPECT_EQ(b.rx.rate(), 19200);
    EXPECT_EQ(b.rx.stage(), Stage::Service);
}

constexpr WrongServiceLines WrongLines[] = {
    {"CrInsteadOfLf", "2904\n2\nBFF42002\n1\n2C\r"},
    {"LowerCaseHex", "2904\n2\nBFF42002\n1\n2c\n"},
    {"LineLeftOut", "2904\n2\nBFF42002\n2C\n"},
    {"WrongAddress", "2904\n2\nBFF42003\n1\n2C\n"},
    {"LinesSwapped", "2\n2904\nBFF42002\n1\n2C\n"},
};
INSTANTIATE_TEST_SUITE_P(Dialogues, WrongServiceLine, ::testing::ValuesIn(WrongLines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialogues, ByteFromAHostAtTheWrongRateArrivesGarbled)
{
    Bench b(Model::VKT6010);
    b.line.setBaudRate(38400);
    b.host.send(" ");
    EXPECT_EQ(b.host.readFor(100), "");   // no prompt for a garbled space

    const Trace in = b.rx.traceFromHost();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].fate, Fate::Garbled);
    EXPECT_EQ(in[0].sent, ' ');
    EXPECT_EQ(in[0].seen, garble(' '));
    EXPECT_EQ(in[0].rate, 38400);
    EXPECT_EQ(in[0].peerRate, 19200);

    b.line.setBaudRate(19200);
    // The garbled space left no trace in the receiver's state: once the rates agree again,
    // prompting works without a new power-on.
    EXPECT_TRUE(b.host.prompt(300));
}

TEST(Dialogues, ReplyGarblesFromTheMomentTheHostChangesRate)
{
    Bench b(Model::VKT6010);
    b.host.send(" ", 5);   // 9 of the 19 prompt bytes are in by now
    b.line.setBaudRate(38400);
    const std::string got = b.host.readFor(20);

    const std::string prompt = "\r\nBOOT v1.2\r\nREADY>";
    std::string expected = prompt.substr(0, 9);
    for (char c : prompt.substr(9))
        expected += static_cast<char>(garble(static_cast<uint8_t>(c)));
    EXPECT_EQ(got, expected);

    const Trace out = b.rx.traceToHost();
    // In 5 ms, 9.6 byte times pass at 19200 baud, so bytes 0 to 8 are in and byte 9 is half way
    // when the host changes rate. Byte 9 counts as garbled, which means a byte is judged by the
    // rates at its arrival, not at its start.
    EXPECT_EQ(out[8].fate, Fate::Clean);
    EXPECT_EQ(out[9].fate, Fate::Garbled);
    EXPECT_EQ(out[9].rate, 19200);
    EXPECT_EQ(out[9].peerRate, 38400);
}

TEST(Dialogues, HostLeftAt19200AfterTheSwitchGetsNoAnswer)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(b.host.prompt());
    const AtAnswers answers = runServiceDialogue(b.host, /*switchHost=*/false);
    EXPECT_EQ(answers, (AtAnswers{true, false, false}));

    // From CR LF on the receiver took only garbage.
    const Trace in = b.rx.traceFromHost();
    const auto twoC = in.find("2C\n");
    ASSERT_TRUE(twoC);
    for (size_t i = *twoC + 3; i < in.size(); ++i)
        EXPECT_EQ(in[i].fate, Fate::Garbled) << describe(in[i]);
    EXPECT_EQ(b.rx.stage(), Stage::Service);
}

struct PacingCase {
    const char* name;
    Timing timing;
    Nanos firstAfter;   // first byte of "\r\n@" after the CR that asked for it
    Nanos lastAfter;
};

void PrintTo(const PacingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, AnswerStartsAtTheByteThatAskedForIt)
{
    Bench b(Model::VKT6010, {}, GetParam().timing);
    ASSERT_TRUE(b.host.prompt());
    b.line.pause(10);
    b.host.send("0", 2);
    const Nanos crAt = b.rx.nowNs();
    b.host.send("\r");
    const Trace out = b.rx.traceToHost();
    ASSERT_GE(out.size(), 3u);
    // The answer is CR, LF and '@', the last three entries of the trace; the prompt's bytes lie
    // before them.
    EXPECT_EQ(out[out.size() - 3].ns - crAt, GetParam().firstAfter);
    EXPECT_EQ(out[out.size() - 1].ns - crAt, GetParam().lastAfter);
    EXPECT_EQ(out[out.size() - 1].sent, '@');
}

// Paced, the first byte is complete one byte time after the CR and the third after 30 bits,
// 1,562,500 ns at 19200 baud. A delay shifts both by its length. Unpaced, the three bytes share
// one time, which is the delay alone.
const PacingCase PacingCases[] = {
    {"Paced", Timing{true, 0}, Byte19200, 1'562'500},
    {"PacedWithDelay", Timing{true, 3 * NsPerMs}, 3 * NsPerMs + Byte19200, 3 * NsPerMs + 1'562'500},
    {"AllAtOnce", Timing{false, 0}, 0, 0},
    {"AllAtOnceWithDelay", Timing{false, 2 * NsPerMs}, 2 * NsPerMs, 2 * NsPerMs},
};
INSTANTIATE_TEST_SUITE_P(Dialogues, Pacing, ::testing::ValuesIn(PacingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialogues, AnswersQueueBehindWhatIsStillGoingOutAndPaceAtTheNewRate)
{
    Bench b(Model::VKT6010);
    b.host.send("  ");   // two prompts asked at once: banner+prompt (19 bytes), then prompt (8)
    const Trace out = b.rx.traceToHost();
    ASSERT_EQ(out.size(), 27u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(static_cast<double>(out[i].ns), (i + 1) * 1e10 / 19200, 2.0) << i;

    // The 27 queued bytes need about 14.1 ms at 19200 baud, so 20 ms of reading takes them all off
    // the line before the service dialogue starts.
    b.host.readFor(20);
    runServiceDialogue(b.host);
    const Trace after = b.rx.traceToHost();
    const Trace in = b.rx.traceFromHost();
    const auto crlf = in.find("\r\n", *in.find("2C\n"));
    ASSERT_TRUE(crlf);
    const auto firstAt = after.find("@");
    ASSERT_TRUE(firstAt);
    const auto at = after.find("@", *firstAt + 1);   // the one after CR LF
    ASSERT_TRUE(at);
    // The LF is the byte that asks for this '@', and both already run at the new rate, so one byte
    // time at 38400 lies between them.
    EXPECT_EQ(after[*at].ns - in[*crlf + 1].ns, Byte38400);
}

} // namespace
} // namespace vkt::sim::test
