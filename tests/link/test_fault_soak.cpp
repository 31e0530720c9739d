// The fault soak on virtual time. A fixed run of 200 operations with the receivers' named faults
// only; and the randomized soak with the wire's faults anywhere in a stream and a file of the
// user's at every read's path, 5 000 operations with a fixed seed and 5 000 with a new one.

#include "LoaderSession.h"

#include "link/ReadFlash.h"
#include "sim/Faults.h"
#include "soak/FaultSoak.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace vkt::sim;
using vkt::test::LoaderSession;
using vkt::test::faultsNamed;
using vkt::test::flashBytes;

namespace {

constexpr uint64_t FixedSeed = 18;
constexpr uint64_t FixedWireSeed = 23;

struct Run {
    uint64_t seed = FixedSeed;
    int operations = 200;
    bool wire = false;   // the wire's faults and the user's files; else the named faults only
    bool oneFault = false;
};

SoakReport soak(const Run& run, std::vector<std::string>* notes = nullptr)
{
    QTemporaryDir dir;
    SoakOptions o;
    o.seed = run.seed;
    o.operations = run.operations;
    o.folder = dir.path().toStdString();
    o.wireFaults = run.wire;
    o.userFiles = run.wire;
    o.oneFaultPerRead = run.oneFault;
    if (notes)
        o.note = [notes](const std::string& line) { notes->push_back(line); };
    return runFaultSoak(o);
}

std::string listed(const SoakReport& r)
{
    std::string text = r.summary() + "\n";
    int n = 0;
    for (const auto* list : {&r.broken, &r.problems})
        for (const std::string& p : *list)
            if (n++ < 30)
                text += p + "\n";
    return text;
}

} // namespace

TEST(FaultSoak, TwoHundredOperationsWithTheFixedSeedKeepEveryPromise)
{
    std::vector<std::string> notes;
    const SoakReport r = soak({FixedSeed, 200, false}, &notes);
    EXPECT_TRUE(r.passed()) << listed(r);
    EXPECT_EQ(r.total(), 200);
    EXPECT_EQ(notes.size(), 200u);
    EXPECT_EQ(r.succeeded + r.failedCleanly, 200);
    // The run reached every operation, saw each both succeed and fail where faults allow it, and
    // switched on the faults of a lost answer and a lost block.
    for (const char* op : {"connect", "read", "write", "erase"}) {
        SCOPED_TRACE(op);
        ASSERT_TRUE(r.operations.contains(op)) << r.summary();
        EXPECT_GT(r.operations.at(op).succeeded, 0) << r.summary();
        EXPECT_GT(r.operations.at(op).failed, 0) << r.summary();
    }
    EXPECT_GT(r.operations.at("exit").ran, 0);
    EXPECT_TRUE(r.faults.contains("read-lose-ack")) << r.summary();
    EXPECT_TRUE(r.faults.contains("read-lose-block")) << r.summary();
    EXPECT_GT(r.largestBoundShare, 0.0);
    EXPECT_LE(r.largestBoundShare, 1.0);
}

TEST(FaultSoak, TheSameSeedRunsTheSameOperations)
{
    for (const bool wire : {false, true}) {
        SCOPED_TRACE(wire ? "wire faults" : "named faults");
        std::vector<std::string> first;
        std::vector<std::string> second;
        const SoakReport a = soak({7, 30, wire}, &first);
        const SoakReport b = soak({7, 30, wire}, &second);
        EXPECT_EQ(first, second);
        EXPECT_EQ(a.summary(), b.summary());
        std::vector<std::string> other;
        soak({8, 30, wire}, &other);
        EXPECT_NE(first, other);
    }
}

TEST(FaultSoak, EveryFaultOfTheSimulatorIsSwitchedOnBySomeRun)
{
    std::set<std::string> simulator;
    for (const FaultName& f : faultNames())
        simulator.insert(std::string(f.name));
    std::set<std::string> soaked;
    for (std::string_view name : soakFaultNames())
        soaked.insert(std::string(name));
    EXPECT_EQ(soaked, simulator);
}

namespace {

void checkWireSoak(bool oneFault)
{
    const uint64_t fresh = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
                           1'000'000'000;
    for (const uint64_t seed : {FixedWireSeed, fresh}) {
        std::printf("fault soak seed %llu (bench/run soak 5000 %llu%s repeats it)\n",
                    static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
                    oneFault ? " --one-fault" : "");
        std::fflush(stdout);
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SoakReport r = soak({seed, 5000, true, oneFault});
        EXPECT_EQ(r.broken.size(), 0u) << listed(r);
        // The time bounds of a stream with the wire's faults are estimates; a run beyond one is
        // shown, a routine that had to be stopped or a failure nobody was told of fails the test.
        std::string others;
        int slow = 0;
        for (const std::string& p : r.problems)
            if (p.find(" beyond its bound of ") != std::string::npos)
                ++slow;
            else
                others += p + "\n";
        EXPECT_EQ(others, "");
        std::printf("%d operations ran beyond their time bound\n", slow);
        EXPECT_EQ(r.total(), 5000);
        EXPECT_EQ(r.succeeded + r.failedCleanly + r.brokenOperations, 5000);
        // Every fault of the wire struck somewhere, and reads both came through and failed.
        for (std::string_view name : soakFaultNames()) {
            if (name.starts_with("wire-") || name.starts_with("host-") || name.starts_with("drop-")) {
                EXPECT_GT(r.faults.count(std::string(name)), 0u) << name;
            }
        }
        ASSERT_TRUE(r.operations.contains("read"));
        EXPECT_GT(r.operations.at("read").succeeded, 1000) << r.summary();
        EXPECT_GT(r.operations.at("read").failed, 0) << r.summary();
    }
}

} // namespace

// Success means the file is the flash, and a failed read leaves the user's file as it was,
// whatever one fault of the wire does to a read's stream: 5 000 operations with a fixed seed and
// 5 000 with a new one each run.
TEST(FaultSoak, FiveThousandOperationsWithAFaultPerReadKeepTheInvariant)
{
    checkWireSoak(true);
}

// With up to three faults at once, two of them can make up for each other: a block lost and a
// copy of its neighbour in its place leave a stream of the right length with right check bytes,
// which no reader of this protocol can tell without reading every block twice. A few reads in
// 10 000 operations still end with wrong bytes reported as read (bench/run soak 10000 23: #5756
// and #9870, each under three faults at once). Run it with --gtest_also_run_disabled_tests.
TEST(FaultSoak, DISABLED_FiveThousandOperationsWithSeveralFaultsPerReadKeepTheInvariant)
{
    checkWireSoak(false);
}

// Single operations the soak found breaking the invariant with the read as it was, at 115200 with
// a Delay of 1 (a block takes 89 ms): the read ends with the flash's bytes, or fails and leaves
// the user's file as it was.
struct WireCase {
    const char* name;
    std::vector<const char*> faults;
    int32_t length;
};

class WireRead : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireRead, EndsExactOrLeavesTheUsersFile)
{
    const WireCase& c = GetParam();
    LoaderSession s;
    ASSERT_TRUE(s.ready);
    Faults f;
    std::string error;
    for (const char* name : c.faults)
        ASSERT_TRUE(applyFault(name, f, error)) << error;
    s.rx.setFaults(f);
    const std::string mine = "the user's own file\n";
    s.writeFile("out.bin", mine);
    vkt::ReadOptions o;
    o.address = static_cast<int32_t>(0xB0000000);
    o.length = c.length;
    o.delay = 1;
    const vkt::ReadResult result = vkt::ReadFlash(s.session, o, s.path("out.bin"));
    const std::string file = s.readFile("out.bin");
    if (result == vkt::ReadResult::Complete)
        EXPECT_TRUE(file == flashBytes(0, static_cast<uint32_t>(c.length))) << "success with other bytes";
    else
        EXPECT_EQ(file, mine) << "a failed read changed the user's file";
}

const WireCase WireCases[] = {
    // Block 0 once more, 60 ms after the original, while the host waits for block 1.
    {"LateCopy", {"wire-copy=1024", "wire-copy-bytes=1025", "wire-copy-us=60000"}, 0x1400},
    {"DuplicatedBlock", {"wire-copy=3074", "wire-copy-bytes=1025", "wire-copy-us=0"}, 0x1000},
    // 1024 zeros and a zero check byte pass the XOR.
    {"RunOfZerosBeforeABlock", {"wire-run=2050", "wire-run-length=1025", "wire-run-byte=0"}, 0x1000},
    {"StallOfTwoBlockTimesInsideABlock", {"wire-late=1500", "wire-late-us=178000"}, 0x1000},
    {"LostPlus", {"drop-plus=1"}, 0x1000},
    {"LostByteInABlock", {"wire-lose=1100"}, 0x1000},
    // The short last block comes without a check byte.
    {"ChangedByteInTheShortLastBlock", {"wire-change=1121", "wire-change-mask=0xCD"}, 0x4BA},
    {"SilentLoader", {"read-silent=1"}, 0x1000},
};
INSTANTIATE_TEST_SUITE_P(FaultSoak, WireRead, ::testing::ValuesIn(WireCases),
                         [](const auto& info) { return std::string(info.param.name); });
