// Each named fault does what its name says, switched on by that name, and nothing else.

#include "SimHost.h"

#include "sim/Faults.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

// Builds a fault set from names and checks how the receiver's answers change under it, up to the
// point where it waits for the loader. The set is fixed when Bench constructs its Receiver, so a
// test chooses its faults before power-on. The parameterised tests also run a case without a
// fault, which gives the normal answer to compare with. A name that applyFault refuses is recorded
// as a test failure, but the remaining names are still applied and the test goes on.
Faults named(std::initializer_list<const char*> names)
{
    Faults faults;
    for (const char* name : names) {
        std::string error;
        EXPECT_TRUE(applyFault(name, faults, error)) << error;
    }
    return faults;
}

struct Bench {
    Bench(Model model, Faults faults) : rx(model, faults)
    {
        rx.powerOnAt(0);
        line.open();
    }
    Receiver rx;
    SimLine line{rx};
    SimHost host{line};
};

TEST(Faults, NoPromptLeavesEverySpaceUnanswered)
{
    Bench b(Model::VKT6010, named({"no-prompt"}));
    EXPECT_FALSE(b.host.prompt(2000));
    EXPECT_EQ(b.host.seen, "");
    EXPECT_TRUE(b.rx.traceToHost().empty());
    // Eight spaces within the 2000 ms limit show that the host kept asking, one space per 250 ms
    // on average, and that the receiver took them without answering.
    EXPECT_EQ(b.rx.receivedBytes(), std::string(8, ' '));
    EXPECT_EQ(b.rx.stage(), Stage::Boot);
}

TEST(Faults, LowerCasePromptStillEndsPrompting)
{
    Bench b(Model::VKR3010, named({"lower-prompt"}));
    ASSERT_TRUE(b.host.prompt());
    EXPECT_EQ(b.host.seen.substr(b.host.seen.size() - 6), "ready>");
}

struct IdCase {
    const char* fault;   // "" for none
    size_t length;
    bool philUpper;
    bool philLower;
};

void PrintTo(const IdCase& c, std::ostream* os)
{
    *os << '"' << c.fault << '"';
}

class IdentityFault : public ::testing::TestWithParam<IdCase> {};

// The program waits up to 800 ms for 35 bytes, then wants 30 and "PHIL".
TEST_P(IdentityFault, ShapesTheAnswerToOneCr)
{
    const IdCase& c = GetParam();
    Bench b(Model::VKR3010, *c.fault ? named({c.fault}) : Faults{});
    ASSERT_TRUE(b.host.prompt());
    b.line.pause(10);
    b.host.drain();
    b.host.send("1", 2);
    b.host.send("\r");
    // Reading for the full 800 ms, not up to a byte count, shows where a reply really ends. Even
    // 60 bytes need just 31.25 ms at 19200 baud.
    const std::string reply = b.host.readFor(800);

    EXPECT_EQ(reply.size(), c.length) << reply;
    EXPECT_EQ(reply.find("PHIL") != std::string::npos, c.philUpper) << reply;
    EXPECT_EQ(reply.find("phil") != std::string::npos, c.philLower) << reply;
    EXPECT_EQ(reply.substr(0, 2), "\r\n");
}

// The lengths lie around the program's two limits of 30 and 35 bytes: 20 is below both, 32 and 34
// fall between them, and 40 and 60 pass both. The last two cases keep the normal length and change
// the text alone.
const IdCase IdCases[] = {
    {"", 40, true, false},
    {"short-id", 20, true, false},
    {"partial-id", 32, true, false},
    {"id-length=34", 34, true, false},
    {"id-length=60", 60, true, false},
    {"no-phil", 40, false, false},
    {"lower-phil", 40, false, true},
};
INSTANTIATE_TEST_SUITE_P(Faults, IdentityFault, ::testing::ValuesIn(IdCases), [](const auto& info) {
    std::string name = *info.param.fault ? info.param.fault : "none";
    // GoogleTest accepts only letters, digits and underscores in these names, so "id-length=34"
    // becomes "id_length_34".
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

struct SilenceCase {
    const char* fault;
    AtAnswers answers;
};

void PrintTo(const SilenceCase& c, std::ostream* os)
{
    *os << '"' << c.fault << '"';
}

class ServiceSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(ServiceSilence, WithholdsOneAtAndNoOther)
{
    Bench b(Model::VKT6010, *GetParam().fault ? named({GetParam().fault}) : Faults{});
    ASSERT_TRUE(b.host.prompt());
    EXPECT_EQ(runServiceDialogue(b.host), GetParam().answers) << b.host.seen;
    // The steps went on all the same: the '@' was withheld, not the work behind it.
    EXPECT_EQ(b.rx.rate(), 38400);
    EXPECT_EQ(b.rx.stage(), Stage::AwaitLoader);
}

const SilenceCase SilenceCases[] = {
    {"", {true, true, true}},
    {"silent-after-0", {false, true, true}},
    {"silent-after-crlf", {true, false, true}},
    {"silent-after-flsh", {true, true, false}},
};
INSTANTIATE_TEST_SUITE_P(Faults, ServiceSilence, ::testing::ValuesIn(SilenceCases), [](const auto& info) {
    std::string name = *info.param.fault ? info.param.fault : "none";
    for (char& ch : name)
        if (ch == '-')
            ch = '_';
    return name;
});

TEST(Faults, NoiseComesBeforeEveryAt)
{
    Bench b(Model::VKT6010, named({"noise-before-at=5"}));
    ASSERT_TRUE(b.host.prompt());
    const size_t promptLength = b.rx.deliveredBytes().size();
    EXPECT_EQ(runServiceDialogue(b.host), (AtAnswers{true, true, true}));

    // "\r\n" then three times five junk bytes and '@'.
    const std::string answers = b.rx.deliveredBytes().substr(promptLength);
    ASSERT_EQ(answers.size(), 2u + 3 * 6) << answers;
    EXPECT_EQ(answers.substr(0, 2), "\r\n");
    // Each group of five junk bytes and '@' fills six places after the CR LF, so '@' must stand at
    // 7, 13 and 19 and nowhere else in the 20 bytes.
    for (size_t i = 2; i < answers.size(); ++i)
        EXPECT_EQ(answers[i] == '@', (i - 1) % 6 == 0) << i << " in " << answers;
}

// Polls the '@' wait needs after '0' CR, one byte taken per 1 ms poll.
int pollsUntilAt(const Faults& faults)
{
    Bench b(Model::VKT6010, faults);
    EXPECT_TRUE(b.host.prompt());
    b.line.pause(10);
    b.host.drain();
    b.host.send("0\r");
    // A poll takes at most one byte and then lets 1 ms pass, while a byte needs about 0.52 ms at
    // 19200 baud. Bytes thus arrive faster than they are taken, and a junk byte in front of '@'
    // costs one whole poll.
    for (int polls = 1; polls < 100; ++polls) {
        uint8_t byte = 0;
        const bool got = b.line.readChar(byte);
        b.line.pause(1);
        if (got && byte == '@')
            return polls;
    }
    return -1;
}

TEST(Faults, EveryNoiseByteCostsTheAtWaitOnePoll)
{
    const int clean = pollsUntilAt({});
    // Without this check a result of -1, meaning that no '@' came in 99 polls, would go into the
    // sums below.
    ASSERT_GT(clean, 0);
    EXPECT_EQ(pollsUntilAt(named({"noise-before-at=5"})), clean + 5);
    EXPECT_EQ(pollsUntilAt(named({"noise-before-at=40"})), clean + 40);
}

} // namespace
} // namespace vkt::sim::test
