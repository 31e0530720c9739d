// The named faults of the flash commands, each through the loader as the program meets it.

#include "FlashScript.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vkt::sim::test {
namespace {

// Runs block reads, block writes and erases against a flash loader with named faults switched on,
// and checks both the answers and what the flash holds afterwards. The faults go into FlashBench
// at construction, so the loader is brought up with them already set, and a test checks `ok`
// before its first command. readThreeBlocks and writeThreeBlocks play the host, repeat a block
// that failed and return one entry per attempt, which the case tables list in order. Blocks are
// counted from 0 in the fault names, so "read-cut=2" hits the third.
Faults named(std::initializer_list<const char*> names)
{
    Faults f;
    std::string error;
    for (const char* n : names)
        if (!applyFault(n, f, error))
            ADD_FAILURE() << error;
    return f;
}

// A read of three blocks in which the host answers '+' to a good block and 'N' to a bad or
// missing one, as the program does; what each block brought, in order.
struct ReadStep {
    size_t bytes;       // how many bytes came within the wait
    bool checkOk;       // a whole block whose check byte is right
};

std::vector<ReadStep> readThreeBlocks(FlashBench& fb, int waitMs, size_t maxSteps = 6)
{
    std::vector<ReadStep> steps;
    fb.command('R', 0xB0000000, 3 * 1024);
    uint32_t block = 0;
    while (block < 3 && steps.size() < maxSteps) {
        const std::string got = fb.collect(1025, waitMs);
        const bool whole = got.size() == 1025;
        // A good block is 1024 data bytes and one check byte, the XOR of the data. `whole` comes
        // first because got[1024] exists only when all 1025 bytes arrived.
        const bool ok = whole && got.substr(0, 1024) == knownBytes(block * 1024, 1024) &&
                        static_cast<uint8_t>(got[1024]) == xorOf(got.substr(0, 1024));
        steps.push_back({got.size(), ok});
        // The block number moves on only after a good block, so 'N' makes the next round expect
        // the same data again. A block that never comes good is ended by maxSteps.
        if (ok) {
            fb.send("+");
            ++block;
        } else {
            fb.send("N");
        }
    }
    return steps;
}

struct ReadFaultCase {
    const char* name;
    std::vector<const char*> faults;
    std::vector<std::pair<size_t, bool>> steps;   // bytes, check right
};

class ReadFault : public ::testing::TestWithParam<ReadFaultCase> {};

TEST_P(ReadFault, ShowsOnTheBlockItNames)
{
    const ReadFaultCase& c = GetParam();
    Faults faults;
    std::string error;
    for (const char* n : c.faults)
        ASSERT_TRUE(applyFault(n, faults, error)) << error;
    FlashBench fb(Model::VKT6010, faults);
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    std::vector<std::pair<size_t, bool>> got;
    for (const ReadStep& s : readThreeBlocks(fb, 300))
        got.emplace_back(s.bytes, s.checkOk);
    EXPECT_EQ(got, c.steps);
}

// With "read-bad-check-always=1" block 0 passes and block 1 fails until the six steps are used up,
// hence one good entry and five bad ones. "read-cut=2" delivers half of block 2, and the 'N' then
// brings it whole, which makes four steps.
const ReadFaultCase ReadFaultCases[] = {
    {"None", {}, {{1025, true}, {1025, true}, {1025, true}}},
    {"BadCheckOnce", {"read-bad-check=1"}, {{1025, true}, {1025, false}, {1025, true}, {1025, true}}},
    {"BadCheckAlways",
     {"read-bad-check-always=1"},
     {{1025, true}, {1025, false}, {1025, false}, {1025, false}, {1025, false}, {1025, false}}},
    {"Cut", {"read-cut=2"}, {{1025, true}, {1025, true}, {512, false}, {1025, true}}},
    {"SilentFromBlock", {"read-silent=1"}, {{1025, true}, {0, false}, {0, false}, {0, false}, {0, false}, {0, false}}},
};
INSTANTIATE_TEST_SUITE_P(FlashFaults, ReadFault, ::testing::ValuesIn(ReadFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FlashFaults, SilentReadStillEndsOnStop)
{
    FlashBench fb(Model::VKT6010, named({"read-silent=0"}));
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 2048);
    EXPECT_EQ(fb.quiet(1000), "");
    // Asking for the block again does not break the silence; 'X' ends the read, and the loader
    // then answers commands.
    fb.send("N");
    EXPECT_EQ(fb.quiet(500), "");
    fb.send("X");
    EXPECT_TRUE(fb.answersIdentification());
}

TEST(FlashFaults, PauseDelaysTheBlockByItsLength)
{
    FlashBench fb(Model::VKT6010, named({"read-pause=1", "read-pause-ms=700"}));
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 2048);
    ASSERT_EQ(fb.collect(1025, 200).size(), 1025u);
    fb.send("+");
    // The block must stay away for 650 ms and then be complete within another 200, which puts the
    // 700 ms pause inside a window from 650 to 850 ms.
    EXPECT_EQ(fb.quiet(650), "");
    EXPECT_EQ(fb.collect(1025, 200).size(), 1025u);
}

TEST(FlashFaults, ExtraBytesFollowTheLastBlock)
{
    FlashBench fb(Model::VKT6010, named({"read-extra=3"}));
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.command('R', 0xB0000000, 1024 + 10);
    ASSERT_EQ(fb.collect(1025, 200).size(), 1025u);
    fb.send("+");
    // The second block has just the 10 bytes left of the 1034 asked for. Thirteen bytes are
    // expected, the data and then three zeros, with no check byte between them.
    EXPECT_EQ(fb.quiet(200), knownBytes(1024, 10) + std::string(3, '\0'));
}

// A write of three blocks that sends a block again after anything but 'A' and waits 200 ms for
// 'W' after an 'A'; the answers, one string per block sent.
std::vector<std::string> writeThreeBlocks(FlashBench& fb, size_t maxSends = 8)
{
    std::vector<std::string> answers;
    // Programming can only clear bits, so the sector must be all 0xFF first for the blocks to read
    // back as sent.
    fb.flash().eraseSector(0);
    fb.command('W', 0xB0000000, 3 * 1024);
    uint32_t block = 0;
    while (block < 3 && answers.size() < maxSends) {
        const std::string data = knownBytes(0x80000 + block * 1024, 1024);
        fb.send(data);
        fb.send(writeChecks(data));
        std::string got = fb.collect(1, 100);
        if (got == "A")
            got += fb.collect(1, 200);
        answers.push_back(got);
        // Only "AW" moves on to the next block and only "F" sends the same one again. Silence, "T"
        // or an 'A' without its 'W' ends the write.
        if (got == "AW")
            ++block;
        else if (got != "F")
            break;
    }
    return answers;
}

struct WriteFaultCase {
    const char* name;
    std::vector<const char*> faults;
    std::vector<std::string> answers;
    uint32_t blocksInFlash;
};

class WriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFault, AnswersTheBlockItNamesAsItSays)
{
    const WriteFaultCase& c = GetParam();
    Faults faults;
    std::string error;
    for (const char* n : c.faults)
        ASSERT_TRUE(applyFault(n, faults, error)) << error;
    FlashBench fb(Model::VKT6010, faults);
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    EXPECT_EQ(writeThreeBlocks(fb), c.answers);
    const uint32_t n = c.blocksInFlash * 1024;
    EXPECT_EQ(fb.flash().read(0, n), knownBytes(0x80000, n));
    // The 1024 bytes after the last expected block must still be erased, so a refused block left
    // nothing behind. Three blocks end at 3072, well inside the 0x8000 bytes of sector 0.
    EXPECT_EQ(fb.flash().read(n, 1024), std::string(1024, '\xFF'));
    // Whatever the block got, the loader takes commands again once the write is over.
    if (c.blocksInFlash < 3) {
        EXPECT_TRUE(fb.answersIdentification());
    }
}

// "write-no-w=2" counts three blocks in flash although the last answer is a lone 'A': the fault
// holds back the confirmation, not the programming.
const WriteFaultCase WriteFaultCases[] = {
    {"None", {}, {"AW", "AW", "AW"}, 3},
    {"FOnce", {"write-f=1", "write-f-times=1"}, {"AW", "F", "AW", "AW"}, 3},
    {"FThreeTimes", {"write-f=0", "write-f-times=3"}, {"F", "F", "F", "AW", "AW", "AW"}, 3},
    {"T", {"write-t=1"}, {"AW", "T"}, 1},
    {"AWithoutW", {"write-no-w=2"}, {"AW", "AW", "A"}, 3},
};
INSTANTIATE_TEST_SUITE_P(FlashFaults, WriteFault, ::testing::ValuesIn(WriteFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The block arrives whole and its check bytes are right, so the loader answers as for a good one;
// only the flash shows it was programmed four bytes round.
TEST(FlashFaults, CorruptWriteAnswersAsGoodAndProgramsTheBlockRotated)
{
    FlashBench fb(Model::VKT6010, named({"write-corrupt=1"}));
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    EXPECT_EQ(writeThreeBlocks(fb), (std::vector<std::string>{"AW", "AW", "AW"}));
    const std::string block1 = knownBytes(0x80000 + 1024, 1024);
    EXPECT_EQ(fb.flash().read(0, 1024), knownBytes(0x80000, 1024));
    // Byte 4 lands at offset 0 and byte 0 at offset 1020. A shift by four keeps a byte under the
    // same one of the four check bytes, so these cannot show the fault.
    EXPECT_EQ(fb.flash().read(1024, 1024), block1.substr(4) + block1.substr(0, 4));
    EXPECT_EQ(fb.flash().read(2048, 1024), knownBytes(0x80000 + 2048, 1024));
    EXPECT_TRUE(fb.answersIdentification());
}

struct EraseFaultCase {
    const char* name;
    const char* fault;
    bool chip;
    int answerAfterMs;   // -1: never
};

class EraseFault : public ::testing::TestWithParam<EraseFaultCase> {};

TEST_P(EraseFault, ErasesAndAnswersLateOrNever)
{
    const EraseFaultCase& c = GetParam();
    FlashBench fb(Model::VKT6010, named({c.fault}));
    ASSERT_TRUE(fb.ok) << fb.b.host.seen;
    fb.flash().times = {100 * NsPerMs, 100 * NsPerMs, 5 * NsPerMs};
    if (c.chip)
        fb.command('E');
    else
        fb.command('C', 0xB0008000);
    // The quiet wait ends 50 ms before the expected answer, and the next one runs to 50 ms after
    // it: for 5000 ms, from 4950 to 5050. An answer that never comes is given 40 s.
    const int waited = c.answerAfterMs < 0 ? 40'000 : c.answerAfterMs - 50;
    EXPECT_EQ(fb.quiet(waited), "");
    if (c.answerAfterMs >= 0) {
        EXPECT_EQ(fb.quiet(100).size(), 1u);
    }
    EXPECT_EQ(fb.flash().read(0x8000, 0x4000), std::string(0x4000, '\xFF'));
    // 0x7FFF is the last byte before the sector at 0x8000. A chip erase clears it too, while a
    // sector erase must leave it alone.
    EXPECT_EQ(fb.flash().at(0x7FFF) == 0xFF, c.chip);
    EXPECT_TRUE(fb.answersIdentification());
}

const EraseFaultCase EraseFaultCases[] = {
    {"ChipSilent", "erase-silent", true, -1},
    {"SectorSilent", "sector-erase-silent", false, -1},
    {"ChipSlow", "slow-erase=5000", true, 5000},
    {"SectorSlow", "slow-erase=2500", false, 2500},
};
INSTANTIATE_TEST_SUITE_P(FlashFaults, EraseFault, ::testing::ValuesIn(EraseFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vkt::sim::test
