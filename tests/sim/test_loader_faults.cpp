// Each named fault of the loader upload and of the flash loader does what its name says, switched
// on by that name, and leaves the other steps as they were.

#include "UploadScript.h"

#include "sim/Faults.h"
#include "sim/FlashLoader.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

Faults named(const char* name)
{
    Faults faults;
    std::string error;
    if (*name) {
        EXPECT_TRUE(applyFault(name, faults, error)) << error;
    }
    return faults;
}

std::string caseName(std::string name)
{
    if (name.empty())
        return "none";
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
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

struct AckCase {
    const char* fault;
    int acked;
};

void PrintTo(const AckCase& c, std::ostream* os)
{
    *os << '"' << c.fault << '"';
}

class StopAcks : public ::testing::TestWithParam<AckCase> {};

TEST_P(StopAcks, WithholdsTheStarsFromTheGivenRecordOn)
{
    Bench b(Model::VKT6010, named(GetParam().fault));
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKT6010));
    const std::string file = make6010Loader({.bytes = 256});   // 8 records and the end record
    const int acked = GetParam().acked;
    EXPECT_EQ(send6010Loader(b.host, file), acked);

    // The monitor took the records all the same: the lines after the one left waiting still start
    // the loader, and get no '*' either.
    std::string rest = file;
    for (int line = 0; line <= acked && line < lineEnds(file); ++line)
        rest.erase(0, rest.find('\n') + 1);
    std::erase(rest, '\n');
    b.host.send(rest);
    EXPECT_EQ(b.rx.stage(), Stage::Loader);
    const std::string sent = b.rx.sentBytes();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '*'), acked);
}

const AckCase AckCases[] = {
    {"", 9},
    {"stop-acks", 2},
    {"stop-acks=0", 0},
    {"stop-acks=8", 8},
};
INSTANTIATE_TEST_SUITE_P(LoaderFaults, StopAcks, ::testing::ValuesIn(AckCases),
                         [](const auto& info) { return caseName(info.param.fault); });

struct AskCase {
    const char* fault;
    std::string answer;
    Upload3010 result;
};

void PrintTo(const AskCase& c, std::ostream* os)
{
    *os << '"' << c.fault << '"';
}

class AskForLength : public ::testing::TestWithParam<AskCase> {};

TEST_P(AskForLength, AnswersFourLfWithoutTheByteItWithholds)
{
    Bench b(Model::VKR3010, named(GetParam().fault));
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKR3010));
    const size_t before = b.rx.deliveredBytes().size();
    EXPECT_EQ(send3010Loader(b.host, make3010Loader(12)), GetParam().result);
    EXPECT_EQ(b.rx.deliveredBytes().substr(before), GetParam().answer);
    // Only the answer is missing: the monitor waits for the length as usual.
    EXPECT_EQ(b.rx.stage(), GetParam().result == Upload3010::Sent ? Stage::Loader : Stage::Upload);
}

const AskCase AskCases[] = {
    {"", "\r\n] " + FlashLoader::banner(Model::VKR3010), Upload3010::Sent},
    {"no-bracket", "\r\n ", Upload3010::NoBracket},
    {"no-space", "\r\n]", Upload3010::NoSpace},
};
INSTANTIATE_TEST_SUITE_P(LoaderFaults, AskForLength, ::testing::ValuesIn(AskCases),
                         [](const auto& info) { return caseName(info.param.fault); });

// What the program sees of the loader, step by step; every step is tried whatever the one before
// it gave, so each fault shows it spoils its own step and no other.
struct LoaderSteps {
    bool announced = false;
    bool ok = false;
    std::optional<uint8_t> echo;
    std::string chip;   // what came within 500 polls of the identification
};

LoaderSteps runLoader(Model model, const Faults& faults, uint8_t code, int rate)
{
    Bench b(model, faults);
    LoaderSteps steps;
    EXPECT_TRUE(toLoaderWait(b.host, model));
    if (model == Model::VKT6010) {
        const std::string file = make6010Loader();
        EXPECT_EQ(send6010Loader(b.host, file), lineEnds(file));
        steps.announced = awaitAnnouncement(b.host);
    } else {
        EXPECT_EQ(send3010Loader(b.host, make3010Loader()), Upload3010::Sent);
        // The program does not wait for it; whatever the loader said went in the purge.
        steps.announced = b.rx.sentBytes().find("m...") != std::string::npos;
    }
    steps.ok = greet(b.host);
    b.line.purgeReadWrite();
    b.line.writeChar(code);
    steps.echo = b.host.nextByte(500);
    b.line.setBaudRate(rate);
    b.host.send(model == Model::VKT6010 ? std::string("\xB0\0\0\0", 4) : std::string("\xA0\x80\0\0", 4));
    for (int polls = 0; polls < 500; ++polls)
        b.line.pause(1);
    steps.chip = b.host.drain();
    return steps;
}

struct LoaderCase {
    const char* fault;
    Model model;
    bool announced;
    bool ok;
    std::optional<uint8_t> echo;   // of the code 0x1D
    std::string chip;
};

void PrintTo(const LoaderCase& c, std::ostream* os)
{
    *os << '"' << c.fault << "\" " << (c.model == Model::VKT6010 ? "VKT6010" : "VKR3010");
}

class LoaderFault : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderFault, SpoilsItsOwnStep)
{
    const LoaderCase& c = GetParam();
    const LoaderSteps steps = runLoader(c.model, named(c.fault), 0x1D, 57600);
    EXPECT_EQ(steps.announced, c.announced);
    EXPECT_EQ(steps.ok, c.ok);
    EXPECT_EQ(steps.echo, c.echo);
    EXPECT_EQ(steps.chip, c.chip);
}

const std::string Chip4MB("\x01\x22\x49", 3);

const LoaderCase LoaderCases[] = {
    {"", Model::VKT6010, true, true, 0x1D, Chip4MB},
    {"", Model::VKR3010, true, true, 0x1D, Chip4MB},
    {"silent-loader", Model::VKT6010, false, true, 0x1D, Chip4MB},
    {"silent-loader", Model::VKR3010, false, true, 0x1D, Chip4MB},
    {"no-ok", Model::VKT6010, true, false, 0x1D, Chip4MB},
    {"no-ok", Model::VKR3010, true, false, 0x1D, Chip4MB},
    {"no-echo", Model::VKT6010, true, true, std::nullopt, Chip4MB},
    {"no-echo", Model::VKR3010, true, true, std::nullopt, Chip4MB},
    {"wrong-echo", Model::VKT6010, true, true, 0x9A, Chip4MB},
    {"wrong-echo=0x3F", Model::VKR3010, true, true, 0x3F, Chip4MB},
    {"short-chip-id", Model::VKT6010, true, true, 0x1D, "\x01\x22"},
    {"chip-id-bytes=5", Model::VKR3010, true, true, 0x1D, Chip4MB + "\xFF\xFF"},
    {"chip-id-bytes=0", Model::VKT6010, true, true, 0x1D, ""},
    {"chip-2mb", Model::VKT6010, true, true, 0x1D, std::string("\x20\x00\x5B", 3)},
    {"chip-unknown", Model::VKR3010, true, true, 0x1D, std::string("\xC2\x00\xA8", 3)},
};
INSTANTIATE_TEST_SUITE_P(LoaderFaults, LoaderFault, ::testing::ValuesIn(LoaderCases), [](const auto& info) {
    return caseName(info.param.fault) + (info.param.model == Model::VKT6010 ? "_Vkt6010" : "_Vkr3010");
});

TEST(LoaderFaults, ChipGivenAsCodesIsWhatTheLoaderReports)
{
    Faults faults;
    std::string error;
    ASSERT_TRUE(parseChipId("0xBF:0x2789", faults.chip, error)) << error;
    const LoaderSteps steps = runLoader(Model::VKT6010, faults, 0x0F, 115200);
    EXPECT_EQ(steps.chip, std::string("\xBF\x27\x89", 3));
}

} // namespace
} // namespace vkt::sim::test
