/*
 * Puts a backup in front of the two erases of EraseFlash and otherwise leaves the work to them.
 * The ranges named in the question are the ones read afterwards, and a null place skips the
 * backup.
 */
#include "link/EraseWithBackup.h"

#include "link/FlashRange.h"

namespace vkt {

std::vector<FlashSpan> sectorRuns(const SectorFlags& flags)
{
    std::vector<FlashSpan> runs;
    for (std::size_t i = 0; i < SectorCount; ++i) {
        if (flags[i] != 1)
            continue;
        const FlashSector& sector = SectorTable[i];
        // Neighbours are judged by index: sectors 2, 3 and 5 give two runs, 2 with 3, and 5.
        // Joining them by size relies on the table having no gaps.
        if (!runs.empty() && i > 0 && flags[i - 1] == 1)
            runs.back().length += sector.size;
        else
            runs.push_back({sector.address, sector.size});
    }
    return runs;
}

std::string sectorsBackupNote(const SectorFlags& flags, int baud)
{
    std::string note;
    for (const FlashSpan& run : sectorRuns(flags)) {
        if (!note.empty())
            note += '\n';
        note += backupNoteText(run.address, run.length, baud);
    }
    return note;
}

EraseResult EraseChipWithBackup(LinkSession& s, const PollLimitReader& limit, const std::string& erased,
                                const BackupPlace* place, const ReceiverModel& model, uint32_t chipSize)
{
    if (!place)
        return EraseChip(s, limit, erased);
    const uint32_t base = flashBase(model);
    const std::string note = backupNoteText(base, chipSize, s.line.baudRate());
    const std::string question = erased.empty() ? note : erased + "\n\n" + note;
    // EraseChip calls this after the Yes and before it returns, so capturing the locals by
    // reference holds.
    return EraseChip(s, limit, question,
                     [&] { return TakeBackup(s, *place, base, chipSize, "the erase").has_value(); });
}

EraseResult EraseSectorsWithBackup(LinkSession& s, const SectorFlags& flags, const PollLimitReader& limit,
                                   uint32_t chipSize, const BackupPlace* place)
{
    if (place) {
        // EraseSectors makes the same check, but only after the reads, which can take many
        // minutes.
        if (const auto refused = sectorRefusal(flags, chipSize)) {
            s.host.errorBox(*refused + ": nothing was erased.");
            return EraseResult::Refused;
        }
        // Every run is read before the first sector is erased, so a failure at a later run still
        // leaves the flash whole; files already made for earlier runs stay.
        for (const FlashSpan& run : sectorRuns(flags))
            if (!TakeBackup(s, *place, run.address, run.length, "the erase"))
                return s.check.mustStop() ? EraseResult::Stopped : EraseResult::NoBackup;
    }
    return EraseSectors(s, flags, limit, chipSize);
}

} // namespace vkt
