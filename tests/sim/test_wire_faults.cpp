// The wire's faults: what a line does to the bytes of a read wherever they fall, each striking
// once, counted from the moment the faults are set.

#include "FlashScript.h"

#include <gtest/gtest.h>

namespace vkt::sim::test {
namespace {

// Block k of a read from the chip's start, with its check byte.
std::string checkedBlock(uint32_t k)
{
    const std::string data = knownBytes(k * 1024, 1024);
    return data + static_cast<char>(xorOf(data));
}

// A bench whose loader takes commands, with `faults` set from now on.
struct WireBench {
    WireBench(std::initializer_list<const char*> names) : WireBench(std::vector<const char*>(names)) {}
    explicit WireBench(const std::vector<const char*>& names)
    {
        ok = fb.ok;
        Faults f;
        std::string error;
        for (const char* n : names)
            if (!applyFault(n, f, error)) {
                ADD_FAILURE() << error;
                ok = false;
            }
        fb.b.rx.setFaults(f);
    }
    FlashBench fb;
    bool ok = false;
};

// Two blocks read the way the host does it: each answered '+' once the first 1025 bytes of it
// are in, after waiting up to 400 ms; what came in all.
std::string readTwoBlocks(FlashBench& fb)
{
    fb.command('R', 0xB0000000, 2048);
    std::string got = fb.collect(1025, 400);
    fb.send("+");
    got += fb.collect(1025, 400);
    fb.send("+");
    return got + fb.quiet(400);
}

struct StreamCase {
    const char* name;
    std::vector<const char*> faults;
    std::string (*expected)(std::string clean);
};

class WireStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(WireStream, ChangesTheBytesAsItSays)
{
    const StreamCase& c = GetParam();
    WireBench w(c.faults);
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    const std::string clean = checkedBlock(0) + checkedBlock(1);
    const std::string got = readTwoBlocks(w.fb);
    const std::string want = c.expected(clean);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

const StreamCase StreamCases[] = {
    {"None", {}, [](std::string s) { return s; }},
    {"LoseADataByte", {"wire-lose=5"}, [](std::string s) { return s.erase(5, 1); }},
    {"LoseACheckByte", {"wire-lose=2049"}, [](std::string s) { return s.erase(2049, 1); }},
    {"ChangeACheckByte", {"wire-change=1024", "wire-change-mask=0x81"},
     [](std::string s) {
         s[1024] = static_cast<char>(s[1024] ^ 0x81);
         return s;
     }},
    {"RunOfZerosBeforeTheSecondBlock", {"wire-run=1025", "wire-run-length=16", "wire-run-byte=0"},
     [](std::string s) { return s.insert(1025, 16, '\0'); }},
    {"RunOfOnesInsideABlock", {"wire-run=300", "wire-run-length=1025", "wire-run-byte"},
     [](std::string s) { return s.insert(300, 1025, '\xFF'); }},
    // The copy goes out before the loader hears the '+': the next block comes behind it.
    {"DuplicatedBlock", {"wire-copy=1024", "wire-copy-bytes=1025", "wire-copy-us=0"},
     [](std::string s) { return s.insert(1025, s.substr(0, 1025)); }},
    {"LateCopyOfTheBlock", {"wire-copy=1024", "wire-copy-bytes=1025", "wire-copy-us=150000"},
     [](std::string s) { return s.insert(1025, s.substr(0, 1025)); }},
    {"CopyOfATail", {"wire-copy=2049", "wire-copy-bytes=100"},
     [](std::string s) { return s + s.substr(s.size() - 100); }},
};
INSTANTIATE_TEST_SUITE_P(WireFaults, WireStream, ::testing::ValuesIn(StreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WireFaults, LateHoldsBackTheByteItNamesAndAllAfterIt)
{
    // At 115200 a block takes 89 ms; the gap of 300 ms opens after byte 511.
    WireBench w({"wire-late=512", "wire-late-us=300000"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 1024);
    EXPECT_EQ(w.fb.quiet(200), checkedBlock(0).substr(0, 512));
    EXPECT_EQ(w.fb.quiet(100), "");
    EXPECT_EQ(w.fb.quiet(300), checkedBlock(0).substr(512));
}

TEST(WireFaults, LateCopyComesAfterItsGap)
{
    WireBench w({"wire-copy=1024", "wire-copy-us=500000"});   // the block and its check byte
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 1024);
    EXPECT_EQ(w.fb.quiet(200), checkedBlock(0));
    EXPECT_EQ(w.fb.quiet(300), "");
    EXPECT_EQ(w.fb.quiet(400), checkedBlock(0));
}

// The host's answers that never arrive: the loader goes on as if they had not been sent.
TEST(WireFaults, LostPlusLeavesTheLoaderWaitingForTheAnswer)
{
    WireBench w({"drop-plus=0"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 2048);
    ASSERT_EQ(w.fb.collect(1025, 400), checkedBlock(0));
    w.fb.send("+");
    EXPECT_EQ(w.fb.quiet(400), "");
    w.fb.send("+");
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(1));
}

TEST(WireFaults, LostAgainBringsNothingAndTheNextOneTheBlock)
{
    WireBench w({"drop-again=0"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 2048);
    ASSERT_EQ(w.fb.collect(1025, 400), checkedBlock(0));
    w.fb.send("N");
    EXPECT_EQ(w.fb.quiet(400), "");
    w.fb.send("N");
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(0));
}

TEST(WireFaults, LostStopLeavesTheReadGoing)
{
    WireBench w({"drop-stop=0"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 2048);
    ASSERT_EQ(w.fb.collect(1025, 400), checkedBlock(0));
    w.fb.send("X");
    w.fb.send("+");
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(1));
}

TEST(WireFaults, HostByteChangedOnTheWayMovesTheRead)
{
    // The lowest bit of the address's last byte: the read starts one byte further on.
    WireBench w({"host-change=4"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 1024);
    const std::string data = knownBytes(1, 1024);
    EXPECT_EQ(w.fb.collect(1025, 400), data + static_cast<char>(xorOf(data)));
}

TEST(WireFaults, HostByteLostLeavesTheCommandOneShort)
{
    // The length's last byte is lost: the loader waits for it and takes the '+' in its place.
    WireBench w({"host-lose=8"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 1024);
    EXPECT_EQ(w.fb.quiet(300), "");
    w.fb.send("+");   // 0x2B: a length of 0x42B
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(0));
}

TEST(WireFaults, EachStrikesOnceAndSettingThemAgainStartsTheCountAfresh)
{
    WireBench w({"wire-lose=0"});
    ASSERT_TRUE(w.ok) << w.fb.b.host.seen;
    w.fb.command('R', 0xB0000000, 1024);
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(0).substr(1));
    w.fb.send("N");
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(0));
    w.fb.send("+");
    Faults again;
    again.wireLoseAt = 0;
    w.fb.b.rx.setFaults(again);
    w.fb.command('R', 0xB0000000, 1024);
    EXPECT_EQ(w.fb.collect(1025, 400), checkedBlock(0).substr(1));
}

} // namespace
} // namespace vkt::sim::test
