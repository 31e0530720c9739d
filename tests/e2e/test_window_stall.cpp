// The window never stalls: while a write, a read and a chip erase run against vktsim at line rate
// and while the hex editor searches a 1 GiB file, the window's thread keeps serving its events.
// The bound here is one only a real block breaks on a loaded machine; bench/run stall measures
// the gaps themselves.

#include "support/WindowStall.h"

#include <gtest/gtest.h>

TEST(WindowStall, TheWindowKeepsServingWhileTheLinkAndTheHexFindWork)
{
    constexpr double BlockMs = 1000;
    const vkt::stall::Outcome out = vkt::stall::run(QString::fromLatin1(VKTSIM_PATH));
    ASSERT_EQ(out.error, "");
    ASSERT_EQ(out.phases.size(), 4u);
    for (const vkt::stall::Phase& p : out.phases) {
        SCOPED_TRACE(p.name);
        EXPECT_TRUE(p.ran) << p.detail;
        EXPECT_LE(p.longestGapMs, BlockMs);
    }
}
