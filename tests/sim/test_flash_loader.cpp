// The flash loader of both models once it runs: the "OK", the rate code echoed at the old rate
// and followed at once, the chip's codes, and the bytes it must pass over.

#include "UploadScript.h"

#include "sim/FlashLoader.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

// The length comes from the list, so zero bytes in a command survive; a string built from a bare
// literal would stop at the first one.
std::string bytes(std::initializer_list<uint8_t> list)
{
    return std::string(list.begin(), list.end());
}

// The first byte decides which model answers: 0xB0 for the VKT6010, 0xA0 for the VKR3010. IdCases
// checks that each loader ignores the other's command.
std::string identification(Model model)
{
    return model == Model::VKT6010 ? bytes({0xB0, 0, 0, 0}) : bytes({0xA0, 0x80, 0, 0});
}

// The program's wait for the chip's codes: until 3 bytes are there, up to 500 polls.
std::string chipReply(SimHost& host)
{
    // A reply of fewer than 3 bytes uses up all 500 polls, so an empty result means that nothing
    // came in the whole wait.
    for (int polls = 0; polls < 500 && host.line.bytesWaiting() < 3; ++polls)
        host.line.pause(1);
    return host.drain();
}

struct RateCase {
    Model model;
    uint8_t code;
    int rate;
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << (c.model == Model::VKT6010 ? "VKT6010" : "VKR3010") << " to " << c.rate;
}

class RateSwitch : public ::testing::TestWithParam<RateCase> {};

// Counts both directions: the host sends the code and 4 identification bytes, the receiver sends
// the echo and 3 chip codes. Only the code and its echo may travel at the old rate.
TEST_P(RateSwitch, EchoGoesAtTheOldRateAndEverythingAfterAtTheNew)
{
    const RateCase& c = GetParam();
    LoaderBench b(c.model);
    ASSERT_TRUE(b.ok) << b.host.seen;
    const int oldRate = monitorRate(c.model);
    ASSERT_EQ(b.rx.rate(), oldRate);
    // Taken once the loader is up, so that the echo is out[sentBefore] and the chip's codes are
    // the three entries after it.
    const size_t sentBefore = b.rx.traceToHost().size();

    // Read before the write: the receiver must record its rate change at the moment the code is
    // handed over, not when the echo has gone out.
    const Nanos codeAt = b.rx.nowNs();
    b.line.writeChar(c.code);
    EXPECT_EQ(b.rx.rateChanges().back().ns, codeAt);
    EXPECT_EQ(b.rx.rateChanges().back().rate, c.rate);
    EXPECT_EQ(b.host.nextByte(500), c.code);
    // The host follows only after it has read the echo, which still comes at the old rate; the
    // identification must then go out at the new one.
    b.line.setBaudRate(c.rate);
    b.host.send(identification(c.model));
    EXPECT_EQ(chipReply(b.host), bytes({0x01, 0x22, 0x49}));

    const Trace in = b.rx.traceFromHost();
    const Trace out = b.rx.traceToHost();
    // One echo and three chip codes make 4. This is an ASSERT because the checks below index by
    // that count.
    ASSERT_EQ(out.size(), sentBefore + 4) << out.dump();
    EXPECT_EQ(out[sentBefore].rate, oldRate) << describe(out[sentBefore]);
    EXPECT_EQ(out[sentBefore].fate, Fate::Clean) << describe(out[sentBefore]);
    for (size_t i = sentBefore + 1; i < out.size(); ++i) {
        EXPECT_EQ(out[i].rate, c.rate) << describe(out[i]);
        EXPECT_EQ(out[i].fate, Fate::Clean) << describe(out[i]);
    }
    // The last five bytes from the host are the rate code, at size - 5, and the four of the
    // identification. Only the first of them belongs to the old rate.
    for (size_t i = in.size() - 5; i < in.size(); ++i) {
        EXPECT_EQ(in[i].rate, i == in.size() - 5 ? oldRate : c.rate) << describe(in[i]);
        EXPECT_EQ(in[i].fate, Fate::Clean) << describe(in[i]);
    }
}

constexpr RateCase RateCases[] = {
    {Model::VKT6010, 0x58, 19200},  {Model::VKT6010, 0x2C, 38400},  {Model::VKT6010, 0x1D, 57600},
    {Model::VKT6010, 0x0F, 115200}, {Model::VKR3010, 0x58, 19200},  {Model::VKR3010, 0x2C, 38400},
    {Model::VKR3010, 0x1D, 57600},  {Model::VKR3010, 0x0F, 115200},
};
INSTANTIATE_TEST_SUITE_P(FlashLoader, RateSwitch, ::testing::ValuesIn(RateCases), [](const auto& info) {
    return std::string(info.param.model == Model::VKT6010 ? "Vkt6010To" : "Vkr3010To") +
           std::to_string(info.param.rate);
});

// The loader has moved to 115200 after its echo while the host's line has not, so the
// identification arrives unreadable and must not be taken for a command.
TEST(FlashLoader, HostThatStaysAtTheOldRateGetsNoAnswer)
{
    LoaderBench b(Model::VKR3010);
    ASSERT_TRUE(b.ok) << b.host.seen;
    b.line.writeChar(0x0F);
    EXPECT_EQ(b.host.nextByte(500), 0x0F);
    b.host.send(identification(Model::VKR3010));
    EXPECT_EQ(chipReply(b.host), "");
    const Trace in = b.rx.traceFromHost();
    // Only the four identification bytes; the rate code before them was sent while both sides
    // still agreed on the rate.
    for (size_t i = in.size() - 4; i < in.size(); ++i)
        EXPECT_EQ(in[i].fate, Fate::Garbled) << describe(in[i]);
}

// An empty reply means that the loader must stay silent for the whole wait.
struct IdCase {
    const char* name;
    Model model;
    std::string command;
    std::string reply;
};

void PrintTo(const IdCase& c, std::ostream* os)
{
    *os << c.name;
}

class Identification : public ::testing::TestWithParam<IdCase> {};

// No rate code is sent first, so this also shows that identification works at the rate the loader
// starts with.
TEST_P(Identification, AnswersItsOwnModelsCommandWithTheChipsCodes)
{
    const IdCase& c = GetParam();
    LoaderBench b(c.model);
    ASSERT_TRUE(b.ok) << b.host.seen;
    for (char byte : c.command) {
        b.line.writeChar(static_cast<uint8_t>(byte));
        b.line.pause(3);   // a command need not come in one piece
    }
    EXPECT_EQ(chipReply(b.host), c.reply);
}

// The answered VKR3010 rows differ in their second byte, 0xA0 and 0x00; identification() adds 0x80
// as a third value the loader must accept.
const IdCase IdCases[] = {
    {"Vkt6010", Model::VKT6010, bytes({0xB0, 0, 0, 0}), bytes({0x01, 0x22, 0x49})},
    {"Vkr3010AddressA0A00000", Model::VKR3010, bytes({0xA0, 0xA0, 0, 0}), bytes({0x01, 0x22, 0x49})},
    {"Vkr3010AddressB0000000", Model::VKR3010, bytes({0xA0, 0x00, 0, 0}), bytes({0x01, 0x22, 0x49})},
    {"Vkt6010IgnoresTheVkr3010Command", Model::VKT6010, bytes({0xA0, 0x80, 0, 0}), ""},
    {"Vkr3010IgnoresTheVkt6010Command", Model::VKR3010, bytes({0xB0, 0, 0, 0}), ""},
    {"ThreeBytesAreNoCommandYet", Model::VKT6010, bytes({0xB0, 0, 0}), ""},
};
INSTANTIATE_TEST_SUITE_P(FlashLoader, Identification, ::testing::ValuesIn(IdCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Disconnect : public ::testing::TestWithParam<Model> {};

// '0', CR and LF as Exit sends them, with a second CR for the VKR3010: no answer, and the receiver
// restarts at its boot monitor. The window close's '0', "0" CR that may follow find the monitor
// waiting for a space and change nothing; the next connection's space brings the prompt.
TEST_P(Disconnect, BytesGetNoAnswerAndRestartTheReceiver)
{
    LoaderBench b(GetParam());
    ASSERT_TRUE(b.ok) << b.host.seen;
    b.host.send("0", 5);
    if (GetParam() == Model::VKR3010) {
        b.host.send("\r", 8);
        b.host.send("\r", 80);
    }
    b.host.send("0\r", 1);
    b.host.send("0", 1);
    b.host.send("\n", 1);
    b.host.send("0", 5);
    b.host.send("0\r", 5);
    EXPECT_EQ(b.host.readFor(500), "");
    EXPECT_EQ(b.rx.stage(), Stage::Boot);
    EXPECT_EQ(b.rx.rate(), PowerOnRate);

    // The restarted receiver must no longer take loader commands: an answer here would mean that
    // the loader is still running.
    b.host.send(identification(GetParam()));
    EXPECT_EQ(b.host.readFor(500), "");
    // The receiver has fallen back to its power-on rate, so the host must return to it before its
    // space can be read.
    b.line.setBaudRate(PowerOnRate);
    b.host.send(" ");
    EXPECT_EQ(b.host.readFor(500), "\r\nBOOT v1.2\r\nREADY>");
}

INSTANTIATE_TEST_SUITE_P(FlashLoader, Disconnect, ::testing::Values(Model::VKT6010, Model::VKR3010),
                         [](const auto& info) {
                             return std::string(info.param == Model::VKT6010 ? "Vkt6010" : "Vkr3010");
                         });

TEST(FlashLoader, OkComesAfterTheBannerAndEndsWhatItSends)
{
    for (Model model : {Model::VKT6010, Model::VKR3010}) {
        SCOPED_TRACE(model == Model::VKT6010 ? "VKT6010" : "VKR3010");
        LoaderBench b(model);
        ASSERT_TRUE(b.ok) << b.host.seen;
        const std::string all = b.rx.deliveredBytes();
        // The search covers everything delivered since the start. The position is asserted before
        // use because npos plus the banner's size would wrap to a small, wrong offset.
        const size_t banner = all.find(FlashLoader::banner(model));
        ASSERT_NE(banner, std::string::npos) << all;
        // Comparing the whole rest, not just its start, shows that nothing follows the "OK".
        EXPECT_EQ(all.substr(banner + FlashLoader::banner(model).size()), "\r\nOK");
    }
}

} // namespace
} // namespace vkt::sim::test
