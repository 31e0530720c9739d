// The fault soak with a fixed seed, on virtual time: 200 random operations against both simulated
// receivers with their named faults switched on at random, and every promise the program makes
// about reads, writes, erases, failures and waiting kept.

#include "sim/FaultSoak.h"
#include "sim/Faults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vkt::sim;

namespace {

constexpr uint64_t FixedSeed = 18;

SoakReport soak(uint64_t seed, int operations, std::vector<std::string>* notes = nullptr)
{
    QTemporaryDir dir;
    SoakOptions o;
    o.seed = seed;
    o.operations = operations;
    o.folder = dir.path().toStdString();
    if (notes)
        o.note = [notes](const std::string& line) { notes->push_back(line); };
    return runFaultSoak(o);
}

} // namespace

TEST(FaultSoak, TwoHundredOperationsWithTheFixedSeedKeepEveryPromise)
{
    std::vector<std::string> notes;
    const SoakReport r = soak(FixedSeed, 200, &notes);
    std::string problems;
    for (const std::string& p : r.problems)
        problems += p + "\n";
    EXPECT_TRUE(r.passed()) << r.summary() << "\n" << problems;
    EXPECT_EQ(r.total(), 200);
    EXPECT_EQ(notes.size(), 200u);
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
    std::vector<std::string> first;
    std::vector<std::string> second;
    const SoakReport a = soak(7, 30, &first);
    const SoakReport b = soak(7, 30, &second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.summary(), b.summary());
    std::vector<std::string> other;
    soak(8, 30, &other);
    EXPECT_NE(first, other);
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
