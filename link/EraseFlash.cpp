#include "link/EraseFlash.h"

namespace vkt {
namespace {

constexpr uint8_t ChipCommand = 'E';
constexpr uint8_t SectorCommand = 'C';
constexpr int CommandGapMs = 2;
constexpr int AfterSectorMs = 5;

enum class Wait { Answered, TimedOut, Stopped };

// Up to `polls` polls 1 ms apart for any byte.
Wait waitForAnyByte(LinkSession& s, int32_t polls)
{
    for (int32_t i = 0; i < polls; ++i) {
        s.line.pause(1);
        uint8_t byte = 0;
        if (s.line.readChar(byte))
            return Wait::Answered;
        if (s.check.mustStop())
            return Wait::Stopped;
    }
    return Wait::TimedOut;
}

// Before the first command: the line quiet for a block's time at the Delay of 1, and emptied.
// A line that never goes quiet is left to the wait, which then ends at its first poll.
bool settleLine(LinkSession& s)
{
    return waitForQuietLine(s.line, s.check, blockQuietMs(s.line, 1)) != QuietLine::Stopped;
}

void disableDeviceButtons(Host& host)
{
    for (DeviceButton b : {DeviceButton::Read, DeviceButton::Write, DeviceButton::Erase, DeviceButton::EraseSectors})
        host.enableButton(b, false);
}

} // namespace

EraseResult EraseChip(LinkSession& s, const PollLimitReader& limit, const std::string& erased, const BeforeErase& before)
{
    const std::string question = erased.empty() ? s.msg[msg::AskErase] : s.msg[msg::AskErase] + "\n\n" + erased;
    if (!s.host.iconQuestion(s.msg[msg::Question], question, BoxMark::Question))
        return EraseResult::NotConfirmed;
    if (before && !before())
        return s.check.mustStop() ? EraseResult::Stopped : EraseResult::NoBackup;
    return EraseWholeChip(s, limit);
}

EraseResult EraseWholeChip(LinkSession& s, const PollLimitReader& limit)
{
    const int32_t polls = limit();
    // A late byte of an earlier exchange would end the wait and tell of an erase that did not
    // happen: only what comes after the command is its answer.
    if (!settleLine(s))
        return EraseResult::Stopped;
    s.line.writeChar(ChipCommand);
    s.host.log(s.msg[msg::EraseStart]);
    const Wait wait = waitForAnyByte(s, polls);
    if (wait == Wait::Stopped)
        return EraseResult::Stopped;
    if (wait == Wait::TimedOut) {
        s.host.log(s.msg[msg::EraseErr]);
        disableDeviceButtons(s.host);
    } else {
        s.host.log(s.msg[msg::EraseOK]);
    }
    s.line.readText();
    return wait == Wait::TimedOut ? EraseResult::TimedOut : EraseResult::Done;
}

std::optional<std::string> sectorRefusal(const SectorFlags& flags, uint32_t chipSize)
{
    for (std::size_t i = 0; i < SectorCount; ++i) {
        const FlashSector& sector = SectorTable[i];
        if (flags[i] == 1 && uint64_t{sector.offset()} + sector.size > chipSize)
            return "Sector no. " + std::to_string(i) + " (" + std::string(sector.caption()) + ") lies beyond the " +
                   std::to_string(chipSize >> 20) + " MB of this flash chip";
    }
    return std::nullopt;
}

EraseResult EraseSectors(LinkSession& s, const SectorFlags& flags, const PollLimitReader& limit, uint32_t chipSize)
{
    if (const auto refused = sectorRefusal(flags, chipSize)) {
        s.host.errorBox(*refused + ": nothing was erased.");
        return EraseResult::Refused;
    }
    const int32_t polls = limit();
    if (s.check.mustStop() || !settleLine(s))
        return EraseResult::Stopped;
    for (std::size_t i = 0; i < SectorCount; ++i) {
        if (flags[i] != 1)
            continue;
        s.line.readText();
        s.line.writeChar(SectorCommand);
        s.line.pause(CommandGapMs);
        sendNumber(s.line, SectorTable[i].address);
        const Wait wait = waitForAnyByte(s, polls);
        if (wait == Wait::Stopped)
            return EraseResult::Stopped;
        if (wait == Wait::TimedOut) {
            s.host.log(s.msg[msg::SecETimeout]);
            disableDeviceButtons(s.host);
            return EraseResult::TimedOut;
        }
        s.host.log(formatCount(s.msg[msg::Sector], static_cast<long long>(i)));
        if (s.check.mustStop())
            return EraseResult::Stopped;
        s.line.readText();
        s.line.pause(AfterSectorMs);
    }
    return EraseResult::Done;
}

} // namespace vkt
