// The flash read against the simulated loader on virtual time: the file holds exactly the flash or
// the read fails, the loader sees '+', 'X' and the fresh read commands where they belong, and a
// failure never looks like success.

#include "core/NumberConversion.h"
#include "link/ReadFlash.h"
#include "LoaderSession.h"
#include "support/ScriptLine.h"

#include <gtest/gtest.h>

#include "sim/SampleImage.h"
#include "tools/small_file_system.h"

#include <QDir>
#include <QFile>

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
        // Two full blocks, then 452 bytes without a check byte: asked for once more, to compare.
        {0x1000, 2500, "+++" + readStart(Base + 0x1800, 452) + "+"},
        {0x3FFC00, 100, "+" + readStart(Base + 0x3FFC00, 100) + "+"},   // a short block at the chip's end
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

// A damaged or cut block ends the read command; the new one starts where the blocks not yet
// proven start, brings them again, byte for byte, and goes on from there.
TEST(Read, DamagedBlocksEndTheCommandAndTheRestIsAskedForAfresh)
{
    const std::string again = "X" + readStart(Base, 3 * 1024);
    struct Case {
        const char* fault;
        std::string answers;
    } cases[] = {
        {"read-bad-check=1", "+" + again + "++++"},    // a middle block
        // The last full block: never taken as it came.
        {"read-bad-check=2", "++" + again + "++++"},
        {"read-cut=1", "+" + again + "++++"},          // half a block, then silence
        // Nothing stored yet: the first block is asked for twice and must come the same.
        {"read-bad-check=0", "X" + readStart(Base, 3 * 1024) + "X" + readStart(Base, 3 * 1024) + "++++"},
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

TEST(Read, FiveDoubtsInARowGiveUpAndTheFileKeepsOnlyTheAcceptedBlocks)
{
    const auto fourTimes = [](const std::string& s) { return s + s + s + s; };
    const auto fiveTimes = [&](const std::string& s) { return fourTimes(s) + s; };
    struct Case {
        const char* fault;
        int32_t length;
        std::string answers;
        uint32_t notProven;   // the first address the failure line names
    } cases[] = {
        // Block 0 comes again and is proven; then the block after it fails five times.
        {"read-bad-check-always=1", 3 * 1024, "+X" + fiveTimes(readStart(Base + 0x400, 3 * 1024) + "+X"), 0xB0000800},
        // Block 0 never comes again: nothing is proven.
        {"read-silent=1", 3 * 1024, "+X" + fourTimes(readStart(Base + 0x400, 3 * 1024) + "X"), 0xB0000400},
        // The last block of the range: its bad data is never appended as if it were good.
        {"read-bad-check-always=1", 2 * 1024, "+X" + fiveTimes(readStart(Base + 0x400, 2 * 1024) + "+X"), 0xB0000800},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.fault << " " << k.length);
        LoaderSession c(faultsNamed({k.fault}));
        ASSERT_EQ(read(c, Base + 0x400, k.length), ReadResult::Failed);
        EXPECT_EQ(c.sent(), readStart(Base + 0x400, static_cast<uint32_t>(k.length)) + k.answers);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(c.path("out.bin"))));
        EXPECT_EQ(c.readFile("out.bin.partial"), flashBytes(0x400, 1024));
        ASSERT_EQ(c.host.logLines.size(), 3u) << testing::PrintToString(c.host.logLines);
        char line[64];
        std::snprintf(line, sizeof line, "reading error at address 0x%08X", k.notProven);
        EXPECT_EQ(c.host.logLines[1], line);
        // The message names the files as the system writes paths (backslashes on Windows).
        const auto shown = [&](const char* name) {
            return QDir::toNativeSeparators(QString::fromStdString(c.path(name))).toStdString();
        };
        EXPECT_EQ(c.host.logLines[2],
                  "The 1024 bytes read are kept in " + shown("out.bin.partial") + "; " + shown("out.bin") + " was not changed.");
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
        // The new command brings the two blocks not yet proven again, then the rest.
        EXPECT_EQ(c.sent(), readStart(Base, 4 * 1024) + "++X" + readStart(Base, 4 * 1024) + "+++++");
        expectCompleteLog(c);
        EXPECT_TRUE(c.boxes().empty());
    }
}

TEST(Read, MoreBytesThanTheRangeIsAFailureNotASuccess)
{
    LoaderSession c(faultsNamed({"read-extra=4"}));
    ASSERT_EQ(read(c, Base, 1500), ReadResult::Failed);
    EXPECT_EQ(c.sent(), readStart(Base, 1500) + "++X");
    EXPECT_EQ(c.readFile("out.bin.partial"), flashBytes(0, 1024));
    ASSERT_EQ(c.host.logLines.size(), 3u);
    // Bytes beyond the range leave every block unproven.
    EXPECT_EQ(c.host.logLines[1], "reading error at address 0xB0000000");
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
    ASSERT_EQ(c.host.logLines.size(), 2u);
    EXPECT_EQ(c.host.logLines[0], "Reading started...");
    const std::string partial = c.readFile("out.bin.partial");
    EXPECT_GE(partial.size(), 1024u);
    EXPECT_EQ(partial, flashBytes(0, static_cast<uint32_t>(partial.size())));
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
        // A late wrong check byte is no reason to keep the block: the command is ended, and once
        // the line was quiet for a block's time the block is asked for afresh, twice, as nothing
        // is stored yet to hold the new stream against.
        {{{20, block}, {40, std::string(1, static_cast<char>(good ^ 1))}, {620, block + good}, {1200, block + good}},
         "X" + readStart(Base, 1024) + "X" + readStart(Base, 1024) + "++", ReadResult::Complete, block},
        // Never comes: after five silences the read gives up and the file stays empty.
        {{{20, block}}, "X" + readStart(Base, 1024) + "X" + readStart(Base, 1024) + "X" + readStart(Base, 1024) + "X" +
                            readStart(Base, 1024) + "X",
         ReadResult::Failed, ""},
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

namespace {

struct TimingFaultCase {
    std::vector<const char*> faults;
    uint32_t offset;
    int32_t length;
    bool pacedInput;   // the receiver takes the program's bytes at line rate, as a UART does
};

void PrintTo(const TimingFaultCase& k, std::ostream* os)
{
    for (const char* f : k.faults)
        *os << f << " ";
    *os << "at 0x" << std::hex << k.offset << " length 0x" << k.length << (k.pacedInput ? " paced" : "");
}

} // namespace

// Faults that leave the program unsure where the loader is in its stream: a block that comes late
// after a silence (its copy and the one asked for again both arrive, and the tail of one with the
// head of the other passes the XOR check), a damaged block followed by a run of zeros on the line
// (1024 zeros and a zero check byte pass too). The file is the flash, or the read fails and says
// so; never a shifted or zero-filled file reported as read.
TEST(Read, ALateBlockOrARunOfZerosNeverEndsAsAReadWithWrongData)
{
    const TimingFaultCase cases[] = {
        {{"read-pause=0", "read-pause-ms=400"}, 0, 0x2000, false},
        {{"read-pause=0", "read-pause-ms=400"}, 0, 0x2000, true},
        {{"read-pause=1", "read-pause-ms=150"}, 0x1000, 0x2000, true},
        {{"read-pause=1", "read-pause-ms=250"}, 0x1000, 0x2000, false},
        {{"read-bad-check=7", "read-extra=1025"}, 0, 0x2000, false},
        {{"read-bad-check=7", "read-extra=1025"}, 0, 0x2000, true},
        {{"read-bad-check=3", "read-extra=2050"}, 0, 0x1000, true},
    };
    for (const TimingFaultCase& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k));
        sim::Timing timing;
        timing.pacedInput = k.pacedInput;
        sim::Faults faults;
        for (const char* name : k.faults) {
            std::string error;
            ASSERT_TRUE(sim::applyFault(name, faults, error)) << error;
        }
        LoaderSession c(faults, timing);
        ASSERT_TRUE(c.ready);
        const ReadResult r = read(c, Base + k.offset, k.length);
        const std::string flash = flashBytes(k.offset, static_cast<uint32_t>(k.length));
        if (r == ReadResult::Complete) {
            EXPECT_TRUE(c.readFile("out.bin") == flash) << "wrong bytes reported as read";
        } else {
            EXPECT_EQ(r, ReadResult::Failed);
            EXPECT_EQ(c.boxes().size(), 1u);
        }
    }
}

// The file the user named takes the read's bytes only when the read is whole and proven; until
// then it keeps its old bytes, whatever ends the read, and what did come is kept beside it.
TEST(Read, TheNamedFileChangesOnlyWhenTheReadIsWhole)
{
    const std::string old = "an earlier backup, which must survive";
    struct Case {
        const char* name;
        std::vector<const char*> faults;
        int64_t stopAfterMs;
        ReadResult result;
        bool partial;
    } cases[] = {
        {"complete", {}, 3'600'000, ReadResult::Complete, false},
        {"failed", {"read-bad-check-always=2"}, 3'600'000, ReadResult::Failed, true},
        {"stopped", {}, 120, ReadResult::Stopped, true},
        {"failed before a block", {"read-silent=0"}, 3'600'000, ReadResult::Failed, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        sim::Faults faults;
        for (const char* f : k.faults) {
            std::string error;
            ASSERT_TRUE(sim::applyFault(f, faults, error)) << error;
        }
        LoaderSession c(faults);
        c.writeFile("out.bin", old);
        c.stopAfterMs = c.line.ticks() + k.stopAfterMs;
        ASSERT_EQ(read(c, Base, 16 * 1024), k.result);
        if (k.result == ReadResult::Complete) {
            EXPECT_EQ(c.readFile("out.bin"), flashBytes(0, 16 * 1024));
        } else {
            EXPECT_EQ(c.readFile("out.bin"), old);
        }
        EXPECT_EQ(QFile::exists(QString::fromStdString(c.path("out.bin.partial"))), k.partial);
        if (k.partial) {
            const std::string partial = c.readFile("out.bin.partial");
            EXPECT_EQ(partial.size() % 1024, 0u);
            EXPECT_EQ(partial, flashBytes(0, static_cast<uint32_t>(partial.size())));
        }
        // Nothing else is left in the folder: no half-written file under another name.
        QStringList expected{"out.bin"};
        if (k.partial)
            expected << "out.bin.partial";
        EXPECT_EQ(QDir(c.dir.path()).entryList({"out.bin*"}, QDir::Files, QDir::Name), expected);
    }
}

#ifdef __linux__
// A disk that fills up during the read: the read stops, tells the loader so, fails, and the old
// file is as it was.
TEST(Read, AFullDiskFailsTheReadAndLeavesTheOldFile)
{
    LoaderSession c;
    const QString folder = c.dir.filePath("small");
    ASSERT_TRUE(QDir().mkpath(folder));
    test::SmallFileSystem small(folder, 24);
    if (!small.ok())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string path = (folder + "/backup.bin").toStdString();
    const std::string old(12 * 1024, 'o');
    std::ofstream(path, std::ios::binary) << old;
    ReadOptions o;
    o.address = static_cast<int32_t>(Base);
    o.length = 32 * 1024;
    ASSERT_EQ(ReadFlash(c.session, o, path), ReadResult::Failed);
    EXPECT_EQ(c.sent().back(), 'X');
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == old);
    ASSERT_GE(c.host.logLines.size(), 2u);
    EXPECT_TRUE(startsWith(c.host.logLines[1], "Cannot write the file " + path + ": ")) << c.host.logLines[1];
    EXPECT_EQ(c.boxes(), std::vector<std::string>{"box:VKT Flasher|Reading error: no ACK!!!"});
}
#endif

// A range that starts with a whole firmware image of the connected model has the image's CRCs
// checked: the one check a rotated block or a run of zeros cannot pass.
TEST(Read, AWholeImageReadChecksItsOwnCrcs)
{
    const std::string image = sim::sampleImage(sim::Model::VKT6010);
    struct Case {
        const char* name;
        std::size_t damageAt;     // a byte of the image changed in the flash; npos: none
        int32_t length;
        ReadResult result;
        std::string line;         // the log line after "Reading started..."
    } cases[] = {
        {"right", std::string::npos, static_cast<int32_t>(image.size()), ReadResult::Complete, "Image CRCs OK"},
        {"longer range", std::string::npos, static_cast<int32_t>(image.size()) + 0x1000, ReadResult::Complete,
         "Image CRCs OK"},
        {"damaged body", 0x5000, static_cast<int32_t>(image.size()), ReadResult::Failed, "Image CRCs wrong"},
        {"damaged header", 16, static_cast<int32_t>(image.size()), ReadResult::Failed, "Image CRCs wrong"},
        // Not the whole image: nothing to say about its CRCs.
        {"part of it", 0x5000, static_cast<int32_t>(image.size()) - 0x400, ReadResult::Complete, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LoaderSession c;
        std::string flash = image;
        if (k.damageAt != std::string::npos)
            flash[k.damageAt] = static_cast<char>(flash[k.damageAt] ^ 0x10);
        c.rx.flash().load(std::vector<uint8_t>(flash.begin(), flash.end()));
        ReadOptions o;
        o.address = static_cast<int32_t>(Base);
        o.length = k.length;
        o.model = &receiverModel(0);
        ASSERT_EQ(ReadFlash(c.session, o, c.path("image.bin")), k.result);
        ASSERT_GE(c.host.logLines.size(), 2u);
        if (k.line.empty()) {
            EXPECT_TRUE(startsWith(c.host.logLines[1], "Reading complete.")) << c.host.logLines[1];
        } else {
            EXPECT_EQ(c.host.logLines[1], k.line);
        }
        if (k.result == ReadResult::Failed) {
            ASSERT_EQ(c.boxes().size(), 1u);
            EXPECT_NE(c.boxes()[0].find("does not match its own CRCs"), std::string::npos);
            EXPECT_TRUE(c.readFile("image.bin.partial") == flash.substr(0, static_cast<std::size_t>(k.length)));
        } else {
            EXPECT_TRUE(c.readFile("image.bin") == c.rx.flash().read(0, static_cast<uint32_t>(k.length)));
        }
    }
    // Another model's image is not checked as this model's.
    LoaderSession c;
    const std::string other = sim::sampleImage(sim::Model::VKR3010);
    c.rx.flash().load(std::vector<uint8_t>(other.begin(), other.end()));
    ReadOptions o;
    o.address = static_cast<int32_t>(Base);
    o.length = static_cast<int32_t>(other.size());
    o.model = &receiverModel(0);
    ASSERT_EQ(ReadFlash(c.session, o, c.path("image.bin")), ReadResult::Complete);
    EXPECT_TRUE(startsWith(c.host.logLines[1], "Reading complete."));
}
