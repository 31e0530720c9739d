#pragma once
// Erase chip and Erase sectors with the Backup setting on: what the erase destroys is read into
// the backups folder first, and the erase runs only when every backup is complete. A failed
// backup erases nothing and says so.

#include "link/Backup.h"
#include "link/EraseFlash.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vkt {

struct ReceiverModel;

// A range of the flash: where it starts and how many bytes it holds.
struct FlashSpan {
    uint32_t address = 0;
    uint32_t length = 0;

    bool operator==(const FlashSpan&) const = default;
};

// The chosen sectors as runs of neighbours, in flash order: one backup file each.
std::vector<FlashSpan> sectorRuns(const SectorFlags& flags);

// The question's paragraph about the backups of the chosen sectors at `baud` ("" without a
// sector). See backupNoteText.
std::string sectorsBackupNote(const SectorFlags& flags, int baud);

// Asks as EraseChip does, with the backup's time in the question; after the Yes the whole chip
// (`chipSize` bytes from the model's first address) is backed up, then erased. Without a place
// (the Backup setting off), exactly EraseChip.
EraseResult EraseChipWithBackup(LinkSession& s, const PollLimitReader& limit, const std::string& erased,
                                const BackupPlace* place, const ReceiverModel& model, uint32_t chipSize);

// Backs up each run of chosen sectors, then erases them as EraseSectors does. A choice past the
// chip's end is refused before anything is read.
EraseResult EraseSectorsWithBackup(LinkSession& s, const SectorFlags& flags, const PollLimitReader& limit,
                                   uint32_t chipSize, const BackupPlace* place);

} // namespace vkt
