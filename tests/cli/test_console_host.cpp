// What vktflash tells its user while a device routine runs: the progress of a transfer, and the
// questions, asked on a terminal and refused elsewhere.

#include "cli/ConsoleHost.h"
#include "cli/ProgressMeter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using vkt::ConsoleHost;
using vkt::ProgressMeter;

TEST(ProgressText, BytesPercentRateAndTimeLeft)
{
    struct Case {
        int64_t done, total, elapsedMs;
        const char* text;
    } cases[] = {
        {0, 1000, 0, "  0%  0 of 1000 bytes  -- KiB/s  -:-- left"},
        {300, 1000, 499, " 30%  300 of 1000 bytes  -- KiB/s  -:-- left"},   // too early for a rate
        {471040, 1048576, 40000, " 44%  471040 of 1048576 bytes  11.5 KiB/s  0:50 left"},
        {1048576, 1048576, 91000, "100%  1048576 of 1048576 bytes  11.3 KiB/s  0:00 left"},
        {1, 4000000, 1000, "  0%  1 of 4000000 bytes  0.0 KiB/s  1111:06:39 left"},
        {262144, 4194304, 20000, "  6%  262144 of 4194304 bytes  12.8 KiB/s  5:00 left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vkt::progressText(c.done, c.total, c.elapsedMs), c.text);
}

TEST(ProgressMeter, ElsewhereALineAtEachTenth)
{
    ProgressMeter meter(false);
    meter.start(1000, 0);
    std::vector<std::string> lines;
    const auto feed = [&](int64_t done, int64_t ms) {
        if (const auto text = meter.update(done, ms))
            lines.push_back(*text);
    };
    for (int64_t done = 0; done <= 1000; done += 25)
        feed(done, done * 10);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.front(), " 10%  100 of 1000 bytes  0.1 KiB/s  0:09 left\n");
    EXPECT_EQ(lines.back(), "100%  1000 of 1000 bytes  0.1 KiB/s  0:00 left\n");
    EXPECT_FALSE(meter.lineOpen());
    EXPECT_EQ(meter.closeLine(), "");

    // A jump over several tenths gives one line; a new transfer starts counting again.
    meter.start(1000, 0);
    lines.clear();
    feed(350, 1000);
    feed(390, 1100);
    feed(400, 1200);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 4), " 35%");
    EXPECT_EQ(lines[1].substr(0, 4), " 40%");
}

TEST(ProgressMeter, OnATerminalOneLineRedrawnInPlace)
{
    ProgressMeter meter(true);
    meter.start(1000, 0);
    const auto first = meter.update(0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "\r[                    ]   0%  0 of 1000 bytes  -- KiB/s  -:-- left");
    EXPECT_TRUE(meter.lineOpen());
    // The same percent is drawn again only when the rate and time left may have moved on.
    EXPECT_FALSE(meter.update(5, 100));
    const auto later = meter.update(5, 600);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->substr(0, 23), "\r[                    ]");
    const auto half = meter.update(500, 1000);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->substr(0, 36), "\r[##########          ]  50%  500 of");
    // A shorter line covers the longer one drawn before it.
    meter.start(10, 2000);
    const auto shorter = meter.update(1, 2000);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->size(), half->size());
    EXPECT_EQ(shorter->find_last_not_of(' ') + 1, std::string("\r[##                  ]  10%  1 of 10 bytes  -- KiB/s  -:-- left").size());
    EXPECT_EQ(meter.closeLine(), "\n");
    EXPECT_FALSE(meter.lineOpen());
}

// A routine that sets the position before its total: the ended transfer draws nothing more.
TEST(ProgressMeter, AfterItsEndATransferDrawsNothingUntilTheNextStarts)
{
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        ProgressMeter meter(terminal);
        meter.start(3366, 0);
        const auto end = meter.update(3366, 1000);
        ASSERT_TRUE(end);
        EXPECT_NE(end->find("100%  3366 of 3366 bytes"), std::string::npos);
        EXPECT_FALSE(meter.update(0, 1100));
        meter.start(262144, 1200);
        const auto first = meter.update(0, 1200);
        // Elsewhere the first line comes at the first tenth.
        ASSERT_EQ(first.has_value(), terminal);
        if (first) {
            EXPECT_NE(first->find("  0%  0 of 262144 bytes"), std::string::npos) << *first;
        }
    }
}

TEST(ConsoleHost, QuestionsAreAskedOnATerminalOnly)
{
    struct Case {
        const char* what;
        ConsoleHost::Answers answers;
        bool terminal;
        std::string input;
        bool yes;
        std::string err;
    } cases[] = {
        {"y", ConsoleHost::Answers::Ask, true, "y\n", true, "Go on? [y/N] "},
        {"YES with blanks", ConsoleHost::Answers::Ask, true, "  YES \n", true, "Go on? [y/N] "},
        {"n", ConsoleHost::Answers::Ask, true, "n\n", false, "Go on? [y/N] "},
        {"Enter", ConsoleHost::Answers::Ask, true, "\n", false, "Go on? [y/N] "},
        {"yess", ConsoleHost::Answers::Ask, true, "yess\n", false, "Go on? [y/N] "},
        {"end of input", ConsoleHost::Answers::Ask, true, "", false, "Go on? [y/N] \n"},
        {"no terminal", ConsoleHost::Answers::Ask, false, "y\n", false,
         "Go on? no (standard input is no terminal to answer on; give --yes to answer yes)\n"},
        {"--yes", ConsoleHost::Answers::Yes, false, "", true, "Go on? yes (--yes)\n"},
        {"answered before", ConsoleHost::Answers::Answered, false, "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream out, err;
        std::istringstream in(c.input);
        vkt::Console console;
        console.out = &out;
        console.err = &err;
        console.in = &in;
        console.inputIsTerminal = c.terminal;
        console.millis = [] { return int64_t{0}; };
        ConsoleHost host(console, c.answers);
        EXPECT_EQ(host.question("Question...", "Go on?"), c.yes);
        EXPECT_EQ(err.str(), c.err);
        EXPECT_EQ(out.str(), "");
    }
}

// A log line, a box or an instruction never lands in the middle of a redrawn progress line.
TEST(ConsoleHost, AProgressLineIsEndedBeforeOtherOutput)
{
    std::ostringstream out, err;
    std::istringstream in;
    int64_t now = 0;
    vkt::Console console{&out, &err, &in, false, true, [&now] { return now; }};
    ConsoleHost host(console, ConsoleHost::Answers::Ask);
    host.showProgress();
    host.setProgressMax(100);
    host.setProgressPosition(50);
    host.messageBox("VKT Flasher", "Transmission error!!!");
    EXPECT_EQ(err.str(), "\r[##########          ]  50%  50 of 100 bytes  -- KiB/s  -:-- left\nTransmission error!!!\n");
    host.setProgressPosition(60);
    host.errorBox("gone");
    const std::string tail = "]  60%  60 of 100 bytes  -- KiB/s  -:-- left\nvktflash: gone\n";
    ASSERT_GE(err.str().size(), tail.size());
    EXPECT_EQ(err.str().substr(err.str().size() - tail.size()), tail);
    // Nothing is drawn before the routine shows its progress.
    ConsoleHost quiet(console, ConsoleHost::Answers::Ask);
    err.str({});
    quiet.setProgressMax(100);
    quiet.setProgressPosition(50);
    EXPECT_EQ(err.str(), "");
}
