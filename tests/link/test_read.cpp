// The flash read against the simulated loader on virtual time: the file holds exactly the accepted
// blocks, the loader sees '+', 'N' and 'X' where they belong, and a failure never looks like success.

#include "link/read.h"
#include "shell/numconv.h"
#include "support/ScriptLine.h"
#include "LoaderSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <stdexcept>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::be32;
using vkt::test::faultsNamed;
using vkt::test::flashBytes;

namespace {

constexpr uint32_t Base = 0xB0000000;

std::string readStart(uint32_t address, uint32_t length) { return "R" + be32(address) + be32(length); }

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

ReadResult read(LoaderSession& c, uint32_t address, int32_t length, int delay = 1)
{
    ReadOptions o;
    o.address = static_cast<int32_t>(address);
    o.length = length;
    o.delay = delay;
    return ReadFlash(c.session, o, c.path("out.bin"));
}

void expectCompleteLog(const LoaderSession& c)
{
    ASSERT_EQ(c.host.logLines.size(), 2u) << testing::PrintToString(c.host.logLines);
    EXPECT_EQ(c.host.logLines[0], "Reading started...");
    EXPECT_TRUE(startsWith(c.host.logLines[1], "Reading complete.  Time: 0 min ")) << c.host.logLines[1];
    EXPECT_EQ(c.host.logLines[1].substr(c.host.logLines[1].size() - 3), " s.");
}

} // namespace

TEST(Read, CleanRangesArriveWholeAndEveryFullBlockIsAcknowledged)
{
    struct Case {
        uint32_t offset;
        int32_t length;
        std::string answers;   // after the start bytes: one per full block, then the final '+'
    } cases[] = {
        {0, 1024, "++"},
        {0, 3 * 1024, "++++"},
        {0x1000, 2500, "+++"},            // two full blocks, then 452 bytes without a check byte
        {0x3FFC00, 100, "+"},              // one short block at the end of the chip
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        LoaderSession c;
        ASSERT_TRUE(c.ready);
        ASSERT_EQ(read(c, Base + k.offset, k.length), ReadResult::Complete);
        EXPECT_EQ(c.readFile("out.bin"), flashBytes(k.offset, static_cast<uint32_t>(k.length)));
        EXPECT_EQ(c.sent(), readStart(Base + k.offset, static_cast<uint32_t>(k.length)) + k.answers);
        expectCompleteLog(c);
        EXPECT_TRUE(c.boxes().empty());
        // The address label counts accepted bytes from the start of the range.
        if (k.length >= 2048) {
            const auto& e = c.host.events;
            EXPECT_NE(std::find(e.begin(), e.end(), "address:2048"), e.end());
        }
        EXPECT_EQ(c.host.events.back(), "address:hide");
    }
}

TEST(Read, ALengthOfZeroSendsTheStartAndTheFinalAcknowledgement)
{
    LoaderSession c;
    ASSERT_EQ(read(c, Base, 0), ReadResult::Complete);
    EXPECT_EQ(c.sent(), readStart(Base, 0) + "+");
    EXPECT_TRUE(c.readFile("out.bin").empty());
    expectCompleteLog(c);
}

TEST(Read, DamagedBlocksAreAskedForAgainAndStoredOnce)
{
    struct Case {
        const char* fault;
        std::string answers;
    } cases[] = {
        {"read-bad-check=1", "+N+++"},   // a middle block
        {"read-bad-check=2", "++N++"},   // the last full block: verified, never taken as it came
        {"read-cut=1", "+N+++"},         // half a block, then silence: dropped and asked for again
        {"read-pause=1", "++++"},        // a pause shorter than the silence limit changes nothing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        LoaderSession c(faultsNamed({k.fault, "read-pause-ms=50"}));
        ASSERT_EQ(read(c, Base, 3 * 1024), ReadResult::Complete);
        EXPECT_EQ(c.readFile("out.bin"), flashBytes(0, 3 * 1024));
        EXPECT_EQ(c.sent(), readStart(Base, 3 * 1024) + k.answers);
        expectCompleteLog(c);
        EXPECT_TRUE(c.boxes().empty());
    }
}

TEST(Read, FiveFailuresInARowGiveUpAndTheFileKeepsOnlyTheAcceptedBlocks)
{
    struct Case {
        const char* fault;
        int32_t length;
        std::string answers;
    } cases[] = {
        {"read-bad-check-always=1", 3 * 1024, "+NNNNX"},
        // Silence after a stored block: the read is started again from the next one (one retry),
        // then asked for again as a silence after any other answer is.
        {"read-silent=1", 3 * 1024, "+X" + readStart(Base + 0x800, 2 * 1024) + "NNNX"},
        // The last block of the range: its bad data is never appended as if it were good.
        {"read-bad-check-always=1", 2 * 1024, "+NNNNX"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fault << " " << k.length);
        LoaderSession c(faultsNamed({k.fault}));
        ASSERT_EQ(read(c, Base + 0x400, k.length), ReadResult::Failed);
        EXPECT_EQ(c.sent(), readStart(Base + 0x400, static_cast<uint32_t>(k.length)) + k.answers);
        EXPECT_EQ(c.readFile("out.bin"), flashBytes(0x400, 1024));
        ASSERT_EQ(c.host.logLines.size(), 2u) << testing::PrintToString(c.host.logLines);
        EXPECT_EQ(c.host.logLines[1], "reading error at address 0xB0000800");
        EXPECT_EQ(c.boxes(), std::vector<std::string>{"box:VKT Flasher|Reading error: no ACK!!!"});
    }
}

// After a stored block and its '+', silence cannot tell a '+' the loader never heard (an 'N' would
// bring the stored block again, to be stored as the next) from a next block lost on the wire. The
// read command is ended and a new one asks for the rest: the file is the flash either way.
TEST(Read, SilenceAfterAStoredBlockStartsTheRestAfreshAndTheFileIsTheFlash)
{
    for (const char* fault : {"read-lose-ack=1", "read-lose-block=1"}) {
        SCOPED_TRACE(fault);
        LoaderSession c(faultsNamed({fault}));
        ASSERT_EQ(read(c, Base, 4 * 1024), ReadResult::Complete);
        EXPECT_EQ(c.readFile("out.bin"), flashBytes(0, 4 * 1024));
        // The first block of the restart is read once more at the end, to prove the file in step.
        EXPECT_EQ(c.sent(), readStart(Base, 4 * 1024) + "++X" + readStart(Base + 0x800, 2 * 1024) + "+++" +
                                readStart(Base + 0x800, 1024) + "++");
        expectCompleteLog(c);
        EXPECT_TRUE(c.boxes().empty());
    }
}

TEST(Read, MoreBytesThanTheRangeIsAFailureNotASuccess)
{
    LoaderSession c(faultsNamed({"read-extra=4"}));
    ASSERT_EQ(read(c, Base, 1500), ReadResult::Failed);
    EXPECT_EQ(c.readFile("out.bin"), flashBytes(0, 1024));
    ASSERT_EQ(c.host.logLines.size(), 2u);
    EXPECT_EQ(c.host.logLines[1], "reading error at address 0xB0000400");
    EXPECT_EQ(c.boxes().size(), 1u);
}

TEST(Read, AFileThatCannotBeCreatedSendsNothing)
{
    LoaderSession c;
    ReadOptions o;
    o.length = 1024;
    EXPECT_EQ(ReadFlash(c.session, o, c.path("no-such-folder/out.bin")), ReadResult::NoFile);
    EXPECT_EQ(c.sent(), "");
    EXPECT_EQ(c.boxes(), std::vector<std::string>{"box:VKT Flasher|Can't create file!!!"});
}

TEST(Read, StoppingMidReadTellsTheLoaderToStop)
{
    LoaderSession c;
    c.stopAfterMs = c.line.ticks() + 150;
    ASSERT_EQ(read(c, Base, 64 * 1024), ReadResult::Stopped);
    const std::string sent = c.sent();
    EXPECT_EQ(sent.back(), 'X');
    EXPECT_EQ(c.host.logLines, std::vector<std::string>{"Reading started..."});
    EXPECT_EQ(c.readFile("out.bin"), flashBytes(0, static_cast<uint32_t>(c.readFile("out.bin").size())));
}

TEST(ReadOptions, FieldsAreConvertedAndCheckedBeforeAnythingIsSent)
{
    const ReadOptions o = readOptions("0xB0001000", "0x2000", "2");
    EXPECT_EQ(static_cast<uint32_t>(o.address), 0xB0001000u);
    EXPECT_EQ(o.length, 0x2000);
    EXPECT_EQ(o.delay, 2);
    EXPECT_EQ(readOptions("0", "0xFFFFFF", "1").length, 0xFFFFFF);
    EXPECT_THROW(readOptions("B0000000", "0x400", "1"), ConvertError);
    EXPECT_THROW(readOptions("0xB0000000", "1k", "1"), ConvertError);
    EXPECT_THROW(readOptions("0xB0000000", "0x400", "fast"), ConvertError);
    // Lengths the loader's three length bytes cannot carry.
    EXPECT_THROW(readOptions("0xB0000000", "0x80000000", "1"), std::invalid_argument);
    EXPECT_THROW(readOptions("0xB0000000", "0x1000000", "1"), std::invalid_argument);
    EXPECT_THROW(readOptions("0xB0000000", "-1", "1"), std::invalid_argument);
}

namespace {

// A loader that sends prepared bytes at prepared times and records what it is told.
class TimedLine : public test::ScriptLine {
public:
    std::deque<std::pair<int64_t, std::string>> schedule;   // (at ms, bytes)
    std::string input;
    std::string written;

    void writeChar(uint8_t b) override { written += static_cast<char>(b); }
    void pause(int ms) override
    {
        now_ += ms;
        while (!schedule.empty() && schedule.front().first <= now_) {
            input += schedule.front().second;
            schedule.pop_front();
        }
    }
    bool readChar(uint8_t& b) override
    {
        if (input.empty())
            return false;
        b = static_cast<uint8_t>(input.front());
        input.erase(0, 1);
        return true;
    }
    std::string readText() override { return std::exchange(input, {}); }
    int bytesWaiting() override { return static_cast<int>(input.size()); }
};

uint8_t xorOf(const std::string& s)
{
    uint8_t x = 0;
    for (char ch : s)
        x ^= static_cast<uint8_t>(ch);
    return x;
}

} // namespace

TEST(Read, TheLastBlocksCheckByteIsAwaitedWhenItComesLate)
{
    const std::string block = flashBytes(0, 1024);
    const char good = static_cast<char>(xorOf(block));
    struct Case {
        std::vector<std::pair<int64_t, std::string>> schedule;
        std::string answers;
        ReadResult result;
        std::string file;
    } cases[] = {
        // The check byte arrives 20 ms after the data, in a later pass: verified and accepted.
        {{{20, block}, {40, std::string(1, good)}}, "++", ReadResult::Complete, block},
        // A late wrong check byte is no reason to keep the block: asked for again, then good.
        {{{20, block}, {40, std::string(1, static_cast<char>(good ^ 1))}, {60, block + good}},
         "N++", ReadResult::Complete, block},
        // Never comes: after the silences the read gives up and the file stays empty.
        {{{20, block}}, "NNNNX", ReadResult::Failed, ""},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.answers);
        TimedLine line;
        line.schedule.assign(k.schedule.begin(), k.schedule.end());
        test::RecordingHost host;
        test::ScriptedCheck check;
        const MessageTable msg = englishMessages();
        LinkSession s{line, host, check, msg};
        QTemporaryDir dir;
        const std::string path = dir.filePath("late.bin").toStdString();
        ReadOptions o;
        o.address = static_cast<int32_t>(Base);
        o.length = 1024;
        o.delay = 1;
        EXPECT_EQ(ReadFlash(s, o, path), k.result);
        EXPECT_EQ(line.written, readStart(Base, 1024) + k.answers);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), k.file);
    }
}

TEST(CompletionLine, MinutesAndSecondsAreRoundedDown)
{
    const MessageTable msg = englishMessages();
    EXPECT_EQ(completionLine(msg, msg::ReadEnd, 1000, 1000 + 127'999), "Reading complete.  Time: 2 min 7 s.");
    EXPECT_EQ(completionLine(msg, msg::WrOk, 0, 100'000), "Writting finished OK  Time: 1 min 40 s.");
    EXPECT_EQ(completionLine(msg, msg::WrOk, 0, 59'999), "Writting finished OK  Time: 0 min 59 s.");
}

// A block that comes so late that the routine has already ended the read command and asked for
// the rest again arrives before the new command's first block. Taken as that block, it would shift
// everything after it by one block: whatever the moment it lands, the routine either stores the
// flash or says the read failed.
TEST(Read, ABlockThatArrivesAfterTheRestWasAskedForAgainNeverShiftsTheFile)
{
    int complete = 0;
    int failed = 0;
    for (int lateMs = 100; lateMs <= 1500; lateMs += 20) {
        SCOPED_TRACE(lateMs);
        const std::string late = "read-pause-ms=" + std::to_string(lateMs);
        LoaderSession c(faultsNamed({"read-pause=2", late.c_str()}));
        const ReadResult r = read(c, Base, 4 * 1024);
        if (r == ReadResult::Complete) {
            ++complete;
            EXPECT_TRUE(c.readFile("out.bin") == flashBytes(0, 4 * 1024)) << "a shifted file reported as read";
        } else {
            ++failed;
            EXPECT_EQ(r, ReadResult::Failed);
            EXPECT_EQ(c.boxes().size(), 1u);
        }
    }
    // Both outcomes occur over these moments: the read-back at the end does catch a shifted file.
    EXPECT_GT(complete, 0);
    EXPECT_GT(failed, 0);
    std::printf("late block: %d reads complete, %d failed\n", complete, failed);
}
