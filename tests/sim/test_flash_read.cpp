// The loader's flash read: blocks of 1024 bytes with their XOR, one per answer from the host, a
// short last block without check byte, 'N' and 'X', and where the addresses land in the chip.

#include "FlashScript.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

constexpr int Wait = 200;   // ms; a block takes about 90 ms at 115200

TEST(FlashRead, SendsCheckedBlocksOnePerAnswerAndAShortLastBlockWithoutCheckByte)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    const uint32_t start = 0x10000;
    const uint32_t length = 3 * 1024 + 100;
    fb.command('R', 0xB0000000 + start, length);

    for (uint32_t k = 0; k < 3; ++k) {
        const std::string block = fb.collect(1025, Wait);
        ASSERT_EQ(block.size(), 1025u) << "block " << k;
        const std::string data = knownBytes(start + k * 1024, 1024);
        EXPECT_EQ(block.substr(0, 1024), data) << "block " << k;
        EXPECT_EQ(static_cast<uint8_t>(block[1024]), xorOf(data)) << "block " << k;
        // Nothing more until the host has answered.
        EXPECT_EQ(fb.quiet(20), "") << "block " << k;
        fb.send("+");
    }
    EXPECT_EQ(fb.quiet(Wait), knownBytes(start + 3 * 1024, 100));
    fb.send("+");
    EXPECT_EQ(fb.quiet(Wait), "");
    EXPECT_TRUE(fb.answersIdentification());
}

TEST(FlashRead, SecondPlusAfterAVerifiedLastBlockAndTheDisconnectBytesAreHarmless)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 1024);
    ASSERT_EQ(fb.collect(1025, Wait).size(), 1025u);
    fb.send("++");
    fb.send("\r0\n");
    EXPECT_EQ(fb.quiet(Wait), "");
    EXPECT_EQ(fb.b.rx.rate(), 115200);
    EXPECT_TRUE(fb.answersIdentification());
}

TEST(FlashRead, AgainSendsTheSameBlockAndPlusGoesOn)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 2048);
    const std::string first = fb.collect(1025, Wait);
    ASSERT_EQ(first.size(), 1025u);
    fb.send("N");
    EXPECT_EQ(fb.collect(1025, Wait), first);
    fb.send("N");
    EXPECT_EQ(fb.collect(1025, Wait), first);
    fb.send("+");
    const std::string second = fb.collect(1025, Wait);
    ASSERT_EQ(second.size(), 1025u);
    EXPECT_EQ(second.substr(0, 1024), knownBytes(1024, 1024));
}

// 'X' is also the rate code for 19200: inside a read it must end the read and nothing else.
TEST(FlashRead, StopEndsTheReadWithoutTouchingTheRate)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 8 * 1024);
    ASSERT_EQ(fb.collect(1025, Wait).size(), 1025u);
    fb.send("X");
    EXPECT_EQ(fb.quiet(Wait), "");
    EXPECT_EQ(fb.b.rx.rate(), 115200);
    EXPECT_TRUE(fb.answersIdentification());
}

TEST(FlashRead, EmptyRangeSendsNothingAndEndsAtThePlus)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 0);
    EXPECT_EQ(fb.quiet(50), "");
    fb.send("+");
    EXPECT_EQ(fb.quiet(50), "");
    EXPECT_TRUE(fb.answersIdentification());
}

// A host that gave up without 'X' (its next command comes instead of an answer) is not stuck.
TEST(FlashRead, AnotherCommandInsteadOfAnAnswerEndsTheRead)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 4096);
    ASSERT_EQ(fb.collect(1025, Wait).size(), 1025u);
    EXPECT_TRUE(fb.answersIdentification());
}

struct MapCase {
    const char* name;
    Model model;
    ChipId chip;
    uint32_t address;
    uint32_t offset;   // where in the chip the read starts
};

class AddressMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(AddressMapping, AddressLandsAtItsChipOffset)
{
    const MapCase& c = GetParam();
    Faults faults;
    faults.chip = c.chip;
    FlashBench fb(c.model, faults);
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', c.address, 1024);
    const std::string block = fb.collect(1025, Wait);
    ASSERT_EQ(block.size(), 1025u);
    EXPECT_EQ(block.substr(0, 1024), knownBytes(c.offset, 1024));
}

const MapCase MapCases[] = {
    {"Vkt6010Start", Model::VKT6010, {}, 0xB0000000, 0},
    {"Vkt6010LastSector", Model::VKT6010, {}, 0xB03E0000, 0x3E0000},
    {"Vkt6010Sector26", Model::VKT6010, {}, 0xB02E0000, 0x2E0000},
    {"Vkr3010ImageAddress", Model::VKR3010, {}, 0xA0800000, 0},
    {"Vkr3010Base", Model::VKR3010, {}, 0xA0000400, 0x400},
    {"TwoMegabyteChipMirrors", Model::VKT6010, {0x20, 0x005B}, 0xB0200400, 0x400},
};
INSTANTIATE_TEST_SUITE_P(FlashRead, AddressMapping, ::testing::ValuesIn(MapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of the chip is followed by its start again, as a chip that sees no higher address line.
TEST(FlashRead, ReadAcrossTheEndOfTheChipGoesOnAtItsStart)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB03FFE00, 1024);
    const std::string block = fb.collect(1025, Wait);
    ASSERT_EQ(block.size(), 1025u);
    EXPECT_EQ(block.substr(0, 1024), knownBytes(0x3FFE00, 512) + knownBytes(0, 512));
}

} // namespace
} // namespace vkt::sim::test
