// The loader's erase (chip and sector: 0xFF where the sector is, nothing touched beside it, one
// byte when the chip is done, nothing taken meanwhile) and write (four check bytes, 'A' then 'W'
// when the block is in, 'F' for bad check bytes, programming that only clears bits, filler bytes).

#include "FlashScript.h"

#include "link/SectorTable.h"
#include "sim/LoaderWrite.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vkt::sim::test {
namespace {

bool allErased(const NorFlash& flash, uint32_t offset, uint32_t size)
{
    const auto bytes = flash.bytes().subspan(offset, size);
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

bool untouched(const NorFlash& flash, uint32_t offset, uint32_t size)
{
    for (uint32_t i = offset; i < offset + size; ++i)
        if (flash.at(i) != knownByte(i))
            return false;
    return true;
}

TEST(FlashErase, ChipEraseAnswersOneByteWhenDoneAndTakesNothingMeanwhile)
{
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.flash().times.chipErase = 800 * NsPerMs;
    fb.command('E');
    // An identification sent while the chip is busy is never answered.
    fb.send(std::string("\xB0\0\0\0", 4));
    EXPECT_EQ(fb.quiet(700), "");
    EXPECT_EQ(fb.quiet(200).size(), 1u);
    EXPECT_EQ(fb.quiet(500), "");
    EXPECT_TRUE(allErased(fb.flash(), 0, fb.flash().size()));
    EXPECT_TRUE(fb.answersIdentification());
}

struct SectorCase {
    size_t index;
    uint32_t address;
    uint32_t size;
};

class SectorErase : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorErase, ErasesThatSectorAloneAndAnswersWhenDone)
{
    const SectorCase& c = GetParam();
    ASSERT_EQ(vkt::SectorTable[c.index].address, c.address);
    FlashBench fb;
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.flash().times.sectorErase = 300 * NsPerMs;
    fb.command('C', c.address);
    EXPECT_EQ(fb.quiet(250), "");
    EXPECT_EQ(fb.quiet(100).size(), 1u);
    const uint32_t offset = c.address - 0xB0000000;
    EXPECT_TRUE(allErased(fb.flash(), offset, c.size));
    if (offset > 0) {
        EXPECT_TRUE(untouched(fb.flash(), 0, offset));
    }
    const uint32_t end = offset + c.size;
    EXPECT_TRUE(untouched(fb.flash(), end, fb.flash().size() - end));
    EXPECT_TRUE(fb.answersIdentification());
}

const SectorCase SectorCases[] = {
    {0, 0xB0000000, 0x8000},  {1, 0xB0008000, 0x4000},   {3, 0xB0010000, 0x10000},
    {4, 0xB0020000, 0x20000}, {26, 0xB02E0000, 0x20000}, {34, 0xB03E0000, 0x20000},
};
INSTANTIATE_TEST_SUITE_P(FlashErase, SectorErase, ::testing::ValuesIn(SectorCases),
                         [](const auto& info) { return "Sector" + std::to_string(info.param.index); });

struct CheckCase {
    const char* name;
    size_t at;        // the only non-zero byte; SIZE_MAX: none
    uint8_t value;
    std::array<uint8_t, 4> check;
};

class WriteCheckBytes : public ::testing::TestWithParam<CheckCase> {};

TEST_P(WriteCheckBytes, EachIsTheXorOfEveryFourthByte)
{
    const CheckCase& c = GetParam();
    std::string block(1024, '\0');
    if (c.at != SIZE_MAX)
        block[c.at] = static_cast<char>(c.value);
    EXPECT_EQ(LoaderWrite::checkBytes(block), c.check);
}

const CheckCase CheckCases[] = {
    {"AllZero", SIZE_MAX, 0, {0, 0, 0, 0}},
    {"Byte5", 5, 0x12, {0, 0x12, 0, 0}},
    {"Byte1023", 1023, 0x80, {0, 0, 0, 0x80}},
    {"Byte1020", 1020, 0x01, {0x01, 0, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(FlashWrite, WriteCheckBytes, ::testing::ValuesIn(CheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::string blockData(uint32_t seed)
{
    std::string data(1024, '\0');
    for (uint32_t i = 0; i < 1024; ++i)
        data[i] = static_cast<char>((i * 13 + seed * 101) & 0xFF);
    return data;
}

class FlashWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fb.ok) << fb.b.host.seen;
        fb.flash().times.blockProgram = 30 * NsPerMs;
        fb.flash().eraseSector(Sector);
    }

    // One block and its check bytes; what comes within `ms`.
    std::string block(std::string_view data, int ms = 100)
    {
        fb.send(data);
        fb.send(writeChecks(data));
        return fb.quiet(ms);
    }

    static constexpr uint32_t Sector = 0x20000;   // index 4, erased for each test
    FlashBench fb;
};

TEST_F(FlashWrite, GoodBlocksAreAcceptedAtOnceAndConfirmedWhenProgrammed)
{
    fb.command('W', 0xB0000000 + Sector, 2048);
    for (uint32_t k = 0; k < 2; ++k) {
        fb.send(blockData(k));
        fb.send(writeChecks(blockData(k)));
        EXPECT_EQ(fb.collect(1, 5), "A") << "block " << k;
        EXPECT_EQ(fb.quiet(20), "") << "block " << k;   // still programming
        EXPECT_EQ(fb.collect(1, 20), "W") << "block " << k;
    }
    EXPECT_EQ(fb.flash().read(Sector, 2048), blockData(0) + blockData(1));
    EXPECT_TRUE(fb.answersIdentification());
}

TEST_F(FlashWrite, WrongCheckBytesBringFAndTheBlockIsTakenWhenItComesAgain)
{
    fb.command('W', 0xB0000000 + Sector, 1024);
    std::string bad = writeChecks(blockData(0));
    bad[2] = static_cast<char>(bad[2] ^ 0x40);
    fb.send(blockData(0));
    fb.send(bad);
    EXPECT_EQ(fb.quiet(100), "F");
    EXPECT_TRUE(allErased(fb.flash(), Sector, 1024));
    EXPECT_EQ(block(blockData(0)), "AW");
    EXPECT_EQ(fb.flash().read(Sector, 1024), blockData(0));
}

TEST_F(FlashWrite, ProgrammingOverDataThatWasNotErasedLeavesTheAnd)
{
    const uint32_t at = 0x60000;   // outside the erased sector: still the known content
    fb.command('W', 0xB0000000 + at, 1024);
    EXPECT_EQ(block(blockData(3)), "AW");
    const std::string old = knownBytes(at, 1024);
    std::string expected(1024, '\0');
    for (size_t i = 0; i < 1024; ++i)
        expected[i] = static_cast<char>(old[i] & blockData(3)[i]);
    EXPECT_EQ(fb.flash().read(at, 1024), expected);
    EXPECT_NE(expected, blockData(3));
}

// The program sends 0xFF while no answer comes. Those that arrive while the block is programmed
// are not the next block's first bytes.
TEST_F(FlashWrite, FillerBytesWhileProgrammingAreDropped)
{
    fb.command('W', 0xB0000000 + Sector, 2048);
    fb.send(blockData(0));
    fb.send(writeChecks(blockData(0)));
    EXPECT_EQ(fb.collect(1, 5), "A");
    for (int i = 0; i < 5; ++i) {
        fb.send("\xFF");
        fb.b.line.pause(2);
    }
    EXPECT_EQ(fb.collect(1, 50), "W");
    EXPECT_EQ(block(blockData(1)), "AW");
    EXPECT_EQ(fb.flash().read(Sector, 2048), blockData(0) + blockData(1));
}

// A byte lost on the way: the fillers complete the block, its check fails, it comes again.
TEST_F(FlashWrite, FillerBytesCompleteABlockThatLostAByte)
{
    fb.command('W', 0xB0000000 + Sector, 1024);
    const std::string data = blockData(0);
    fb.send(data.substr(0, 500) + data.substr(501));
    fb.send(writeChecks(data));
    EXPECT_EQ(fb.quiet(15), "");
    fb.send("\xFF");
    EXPECT_EQ(fb.quiet(50), "F");
    EXPECT_EQ(block(data), "AW");
    EXPECT_EQ(fb.flash().read(Sector, 1024), data);
}

// Extra bytes in front of a block (fillers that queued up behind the one before): the block's
// tail is left over when the check fails. Taken as the start of the next block, it would make
// the copy sent again a rotation of the block, which the check bytes cannot tell from the block.
// Whether the answer leaves at line pace or at once, and whether the host's bytes cross at line
// pace or arrive at once, as on a pseudo-terminal.
TEST(FlashWriteResync, TheTailOfABlockThatCameWithExtraBytesIsDroppedAfterItsF)
{
    const std::string data = blockData(7);
    constexpr uint32_t Sector = 0x20000;
    for (const Timing timing : {Timing{true, 0, false}, Timing{false, 0, false}, Timing{true, 0, true}}) {
        FlashBench fb(Model::VKT6010, {}, timing);
        ASSERT_TRUE(fb.ok) << fb.b.host.seen;
        for (const int extra : {1, 2, 6}) {
            SCOPED_TRACE(testing::Message() << "paced output " << timing.paced << ", paced input "
                                            << timing.pacedInput << ", extra bytes " << extra);
            fb.flash().eraseSector(Sector);
            fb.command('W', 0xB0000000 + Sector, 1024);
            fb.send(std::string(static_cast<size_t>(extra), '\xFF') + data + writeChecks(data));
            EXPECT_EQ(fb.quiet(200), "F");
            fb.send(data + writeChecks(data));
            EXPECT_EQ(fb.quiet(200), "AW");
            EXPECT_EQ(fb.flash().read(Sector, 1024), data);
            EXPECT_TRUE(fb.answersIdentification());
        }
    }
}

// A filler sent just before the host saw the answer arrives after it, alone. The next block may
// itself start with 0xFF; it still goes in whole, and the lone filler is not its first byte.
TEST(FlashWriteResync, AFillerThatCrossedTheAnswerIsNotTheNextBlocksFirstByte)
{
    constexpr uint32_t Sector = 0x20000;
    std::string first = blockData(2);
    std::string second = blockData(3);
    first[0] = second[0] = '\xFF';
    for (const Timing timing : {Timing{true, 0, false}, Timing{false, 0, false}, Timing{true, 0, true}}) {
        SCOPED_TRACE(testing::Message() << "paced output " << timing.paced << ", paced input " << timing.pacedInput);
        FlashBench fb(Model::VKT6010, {}, timing);
        ASSERT_TRUE(fb.ok) << fb.b.host.seen;
        fb.flash().eraseSector(Sector);
        fb.command('W', 0xB0000000 + Sector, 2048);
        fb.send(first + writeChecks(first));
        EXPECT_EQ(fb.quiet(100), "AW");
        fb.send("\xFF");
        fb.b.line.pause(3);
        fb.send(second + writeChecks(second));
        EXPECT_EQ(fb.quiet(100), "AW");
        EXPECT_EQ(fb.flash().read(Sector, 2048), first + second);
        EXPECT_TRUE(fb.answersIdentification());
    }
}

TEST_F(FlashWrite, LengthNotAMultipleOfTheBlockProgramsOnlyThatLength)
{
    fb.command('W', 0xB0000000 + Sector, 1024 + 300);
    EXPECT_EQ(block(blockData(0)), "AW");
    EXPECT_EQ(block(blockData(1)), "AW");
    EXPECT_EQ(fb.flash().read(Sector, 1324), blockData(0) + blockData(1).substr(0, 300));
    EXPECT_TRUE(allErased(fb.flash(), Sector + 1324, 1024 - 300));
    EXPECT_TRUE(fb.answersIdentification());
}

TEST_F(FlashWrite, BlockPastTheEndOfTheChipFails)
{
    fb.command('W', 0xB03FFC00, 2048);
    EXPECT_EQ(block(blockData(0)), "AW");
    const std::string before = fb.flash().read(0, 1024);
    EXPECT_EQ(block(blockData(1)), "T");
    EXPECT_EQ(fb.flash().read(0, 1024), before);
    EXPECT_TRUE(fb.answersIdentification());
}

TEST_F(FlashWrite, EmptyWriteExpectsNoBlock)
{
    fb.command('W', 0xB0000000 + Sector, 0);
    EXPECT_TRUE(fb.answersIdentification());
}

} // namespace
} // namespace vkt::sim::test
