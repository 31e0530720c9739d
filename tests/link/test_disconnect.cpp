// The bytes that end a connection, with their pauses.

#include "link/ExitSequence.h"
#include "support/ScriptLine.h"

#include <gtest/gtest.h>

using namespace vkt;
using vkt::test::ScriptLine;
using Ops = std::vector<std::string>;

TEST(Disconnect, ExitSequenceScalesWithTheDelay)
{
    struct Case {
        int delay;
        int model;
        Ops expected;
    } cases[] = {
        {2, 1, {"purge:rw", "w:30", "p:10", "w:0D", "p:16", "w:0D", "p:160", "w:300D", "p:2", "w:30", "p:2", "w:0A", "p:2"}},
        {2, 0, {"purge:rw", "w:30", "p:10", "w:300D", "p:2", "w:30", "p:2", "w:0A", "p:2"}},
        // Only the VKR3010 gets the two extra CRs; an unset model is not one.
        {1, -1, {"purge:rw", "w:30", "p:5", "w:300D", "p:1", "w:30", "p:1", "w:0A", "p:1"}},
        // A negative Delay pauses as little as Delay 0.
        {-7, 1, {"purge:rw", "w:30", "p:0", "w:0D", "p:0", "w:0D", "p:0", "w:300D", "p:0", "w:30", "p:0", "w:0A", "p:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " model " << c.model);
        ScriptLine line;
        ExitSequence(line, c.delay, receiverModel(c.model));
        EXPECT_EQ(line.ops, c.expected);
    }
}

TEST(Disconnect, CloseSequenceIsFixed)
{
    ScriptLine line;
    CloseSequence(line);
    EXPECT_EQ(line.ops, (Ops{"w:30", "p:5", "w:300D", "p:5"}));
}
