// Every fuzz target's checks, built without the fuzzer: over the seeds the target makes and over
// every input kept in tests/fuzz/regressions/<target>/ (inputs that once found a fault).

#include "fuzz/FuzzTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>

namespace vkt::fuzz {
// The parameterized suite is instantiated over vkt::fuzz::targets(), so a target added to that
// list gets both checks with no change here. Inputs go through runOnce, which turns a failure into
// text, and an empty text means the input passed. A separate test goes the other way, from the
// regression folders back to the target names. This printer lets GoogleTest show a target by name
// in its messages, and it must stay in Target's namespace to be found.
void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }
} // namespace vkt::fuzz

namespace {

using vkt::fuzz::Bytes;
using vkt::fuzz::Target;
namespace fs = std::filesystem;

const fs::path RegressionFolder = VKT_FUZZ_REGRESSIONS;

Bytes readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FuzzFailure is caught first, so its message comes back as it is, while other standard exceptions
// get a prefix.
std::string runOnce(const Target& target, const Bytes& input)
{
    try {
        target.run(input.data(), input.size());
    } catch (const vkt::fuzz::FuzzFailure& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
    return {};
}

class FuzzCases : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCases, SeedsPass)
{
    const std::vector<Bytes> seeds = GetParam().seeds();
    ASSERT_FALSE(seeds.empty());
    for (std::size_t i = 0; i < seeds.size(); ++i)
        EXPECT_EQ(runOnce(GetParam(), seeds[i]), "") << "seed " << i;
}

TEST_P(FuzzCases, KeptInputsPass)
{
    const fs::path folder = RegressionFolder / GetParam().name;
    // A target without a folder is skipped, but a folder that exists and is empty fails below.
    if (!fs::exists(folder)) GTEST_SKIP() << "no kept inputs in " << folder;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder)) inputs.push_back(entry.path());
    // Directory order is unspecified; sorting replays the inputs in a repeatable order.
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << folder;
    for (const fs::path& input : inputs)
        EXPECT_EQ(runOnce(GetParam(), readAll(input)), "") << input;
}

// GoogleTest builds test names from this, so target names must be unique and hold only letters,
// digits and underscores.
std::string targetName(const ::testing::TestParamInfo<Target>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCases, ::testing::ValuesIn(vkt::fuzz::targets()), targetName);

// A kept input whose folder names no target would never be replayed.
TEST(FuzzRegressionFolders, EachNamesATarget)
{
    std::set<std::string> names;
    for (const Target& target : vkt::fuzz::targets()) names.insert(target.name);
    for (const auto& entry : fs::directory_iterator(RegressionFolder))
        EXPECT_TRUE(names.count(entry.path().filename().string())) << entry.path();
}

} // namespace
