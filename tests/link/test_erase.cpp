// Chip and sector erase against the simulated loader on virtual time: what is sent, what the flash
// holds afterwards, the log, and the device buttons after a time-out.

#include "link/EraseFlash.h"
#include "LoaderSession.h"

#include <gtest/gtest.h>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::be32;
using vkt::test::faultsNamed;
using vkt::test::flashByte;
using Lines = std::vector<std::string>;

namespace {

// Each test runs EraseChip or EraseSectors on a fresh LoaderSession and then compares the bytes
// sent, the host's events and log, and the simulated flash. The question, the reading of the limit
// and the button changes all land in the one event list, which is how the tests check their order.
// The flash starts out filled with a known pattern, so the helpers can tell a cleared sector from
// one left alone. A time-out must end the event list with exactly these four entries.
const std::vector<std::string> ButtonsOff = {"Read:off", "Write:off", "Erase:off", "EraseSectors:off"};

// The limit reader that notes when it was read.
PollLimitReader limitOf(LoaderSession& c, int32_t polls)
{
    // Holds the session by reference, so the reader must not outlive it; the tests pass it
    // straight into the erase call.
    return [&c, polls] {
        c.host.events.push_back("limit");
        return polls;
    };
}

bool erased(const LoaderSession& c, const FlashSector& sector)
{
    // Every byte is read, since a sector cleared only in part must not count as erased.
    for (uint32_t i = 0; i < sector.size; ++i)
        if (c.rx.flash().at(sector.offset() + i) != 0xFF)
            return false;
    return true;
}

bool untouched(const LoaderSession& c, const FlashSector& sector)
{
    // An erase sets the whole sector to FF, so one byte in 97 is enough to show that it happened.
    for (uint32_t i = 0; i < sector.size; i += 97)
        if (c.rx.flash().at(sector.offset() + i) != flashByte(sector.offset() + i))
            return false;
    return true;
}

std::vector<std::string> tail(const std::vector<std::string>& events, std::size_t n)
{
    // With fewer than n events the whole list is returned, so a test fails on the comparison
    // instead of reading before the start.
    return std::vector<std::string>(events.end() - static_cast<std::ptrdiff_t>(std::min(n, events.size())), events.end());
}

} // namespace

TEST(EraseChip, ConfirmedEraseIsAnsweredAndLogged)
{
    LoaderSession c;
    // Taken after the session is connected, so the time measured is the erase alone.
    const int64_t before = c.line.ticks();
    ASSERT_EQ(EraseChip(c.session, limitOf(c, 30000)), EraseResult::Done);
    EXPECT_EQ(c.sent(), "E");
    ASSERT_GE(c.host.events.size(), 2u);
    EXPECT_EQ(c.host.events[0], "question:Question...|Do you want to clear flash?");
    EXPECT_EQ(c.host.marks, std::vector<BoxMark>{BoxMark::Question});
    EXPECT_EQ(c.host.events[1], "limit");   // read after the answer
    EXPECT_EQ(c.host.logLines, (Lines{"CHIP ERASE started. This will take below 1 min.", "Flash erased successfully"}));
    for (const FlashSector& s : SectorTable)
        EXPECT_TRUE(erased(c, s)) << s.caption();
    EXPECT_LT(c.line.ticks() - before, 30000);
    // Still -1: a successful erase leaves the buttons untouched, where a time-out switches them
    // off.
    EXPECT_EQ(c.host.button(DeviceButton::Read), -1);
}

TEST(EraseChip, NotConfirmedSendsNothing)
{
    LoaderSession c;
    // Without a scripted answer the host confirms, as the test above relies on.
    c.host.answers = {false};
    EXPECT_EQ(EraseChip(c.session, limitOf(c, 30000)), EraseResult::NotConfirmed);
    EXPECT_EQ(c.sent(), "");
    EXPECT_TRUE(c.host.logLines.empty());
    EXPECT_EQ(c.host.events.size(), 1u);   // the question alone: the limit was not even read
}

TEST(EraseChip, NoAnswerWithinTheLimitDisablesTheDeviceButtons)
{
    struct Case {
        const char* fault;
        int32_t limit;
    } cases[] = {
        {"erase-silent", 30000},
        {"slow-erase=5000", 3000},   // an answer after the limit is too late
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        LoaderSession c(faultsNamed({k.fault}));
        const int64_t before = c.line.ticks();
        ASSERT_EQ(EraseChip(c.session, limitOf(c, k.limit)), EraseResult::TimedOut);
        EXPECT_EQ(c.sent(), "E");
        EXPECT_EQ(c.host.logLines, (Lines{"CHIP ERASE started. This will take below 1 min.", "Flash erase timeout!!!"}));
        EXPECT_EQ(tail(c.host.events, 4), ButtonsOff);
        // The limit counts polls, and the wait must last at least as many ticks: 3000 polls may
        // not run out before 3000 ticks.
        EXPECT_GE(c.line.ticks() - before, k.limit);
    }
    // The same slow erase within a longer limit succeeds.
    LoaderSession c(faultsNamed({"slow-erase=5000"}));
    EXPECT_EQ(EraseChip(c.session, limitOf(c, 30000)), EraseResult::Done);
}

TEST(EraseSectors, TickedSectorsAreErasedInIndexOrderWithALineEach)
{
    struct Case {
        // The first case lists 34 before 0, but flags keep no order, so sector 0 is still sent
        // first. With nothing ticked the result is Done, with nothing sent and nothing logged.
        std::vector<std::size_t> ticked;
        std::string sent;
        Lines log;
    } cases[] = {
        {{34, 0}, "C" + be32(0xB0000000) + "C" + be32(0xB03E0000), {"Sector no. 0 erased.", "Sector no. 34 erased."}},
        {{26}, "C" + be32(0xB02E0000), {"Sector no. 26 erased."}},
        {{2, 3}, "C" + be32(0xB000C000) + "C" + be32(0xB0010000), {"Sector no. 2 erased.", "Sector no. 3 erased."}},
        {{}, "", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sent.size());
        LoaderSession c;
        SectorFlags flags{};
        for (std::size_t i : k.ticked)
            flags[i] = 1;
        ASSERT_EQ(EraseSectors(c.session, flags, limitOf(c, 3000)), EraseResult::Done);
        EXPECT_EQ(c.sent(), k.sent);
        EXPECT_EQ(c.host.logLines, k.log);
        // The sectors not ticked are checked too, so a wrong address or an erase that reaches into
        // a neighbour shows up.
        for (std::size_t i = 0; i < SectorCount; ++i) {
            if (flags[i])
                EXPECT_TRUE(erased(c, SectorTable[i])) << i;
            else
                EXPECT_TRUE(untouched(c, SectorTable[i])) << i;
        }
    }
}

TEST(EraseSectors, ATimeOutStopsAtThatSectorAndDisablesTheDeviceButtons)
{
    LoaderSession c;
    SectorFlags flags{};
    // Three sectors for three outcomes: 4 is erased, 7 times out and 20 must never be tried.
    flags[4] = flags[7] = flags[20] = 1;
    // The loader falls silent once the first sector is done.
    c.check.stopWhen = [&c] {
        // The stop check serves as a hook that runs during the erase. One log line means sector 4
        // is done, as the session starts with an empty log, and the second condition makes the
        // switch happen once. It returns false throughout, so the erase ends by its own limit.
        if (c.host.logLines.size() == 1 && !c.rx.faults().sectorEraseSilent) {
            sim::Faults f = c.rx.faults();
            f.sectorEraseSilent = true;
            c.rx.setFaults(f);
        }
        return false;
    };
    ASSERT_EQ(EraseSectors(c.session, flags, limitOf(c, 3000)), EraseResult::TimedOut);
    // The sectors used here start at (n - 3) * 0x20000 above 0xB0000000: 4 gives 0x20000 and 7
    // gives 0x80000.
    EXPECT_EQ(c.sent(), "C" + be32(0xB0020000) + "C" + be32(0xB0080000));
    EXPECT_EQ(c.host.logLines, (Lines{"Sector no. 4 erased.", "Sector erase timeout!!!"}));
    EXPECT_EQ(tail(c.host.events, 4), ButtonsOff);
    EXPECT_TRUE(untouched(c, SectorTable[20]));
}

TEST(Erase, AByteAlreadyWaitingIsNoAnswer)
{
    // A late byte of an earlier exchange is not the erase's answer: here the one extra byte of a
    // read that brought more than it was asked for, before an erase that never answers.
    for (const bool chip : {false, true}) {
        SCOPED_TRACE(chip ? "chip" : "sectors");
        LoaderSession c(faultsNamed({chip ? "erase-silent" : "sector-erase-silent", "read-extra=1"}));
        c.line.writeText("R" + be32(0xB0000000) + be32(100));
        // Lets virtual time pass so that the whole reply is waiting before it is read.
        c.line.pause(50);
        for (int i = 0; i < 100; ++i) {
            uint8_t byte = 0;
            ASSERT_TRUE(c.line.readChar(byte));
        }
        c.line.writeChar('+');
        // Exactly the one extra byte must be left; with nothing waiting, the time-out below would
        // prove nothing.
        ASSERT_EQ(c.line.bytesWaiting(), 1);
        SectorFlags flags{};
        flags[1] = 1;
        const EraseResult r = chip ? EraseChip(c.session, limitOf(c, 3000)) : EraseSectors(c.session, flags, limitOf(c, 3000));
        // An erase that took the waiting byte for its answer would return Done here.
        EXPECT_EQ(r, EraseResult::TimedOut);
        EXPECT_EQ(c.host.logLines.back(), chip ? "Flash erase timeout!!!" : "Sector erase timeout!!!");
    }
}
