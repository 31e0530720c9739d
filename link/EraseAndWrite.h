#pragma once
// Erase and write: a write that erases what it needs first, so that the flash ends up holding
// exactly the file in its range and exactly what it held before everywhere else.
//
// The erase takes whole sectors (on a model with sector erase) or the whole chip. Whatever of
// that region lies outside the write's range is read first, laid under the file, written back
// with it, and the whole region is read back and compared. The read is the backup too: with the
// Backup setting on it is kept in the backups folder. Nothing is erased unless it has been read.
//
// A restore is the same with a backup file: its name gives the model, chip and range.

#include "core/BackupName.h"
#include "core/Settings.h"
#include "link/Backup.h"
#include "link/EraseWithBackup.h"
#include "link/VerifyFlash.h"
#include "link/WriteFlash.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vkt {

struct ReceiverModel;

struct EraseRegion {
    FlashSpan span;             // what is read, erased, written back and compared
    bool wholeChip = false;     // the model erases only whole chips
    SectorFlags sectors{};      // the sectors, when not the whole chip
    uint32_t chipSize = 0;      // the chip the region was worked out for
};

// The region an erase before a write of `write` takes: the sectors the range touches on a model
// with sector erase, else the whole chip of `chipSize` bytes, in the address window the range
// lies in (the model's first address, or the boot window). Nothing, and `why`, for a range of
// no bytes or one outside the flash.
std::optional<EraseRegion> eraseRegionFor(const ReceiverModel& model, uint32_t chipSize, FlashSpan write,
                                          std::string& why);

// Whether the region is read before it is erased: always when it holds more than the write's
// range (that read is all that keeps the rest), else when a backup is wanted.
bool readsRegionFirst(const EraseRegion& region, FlashSpan write, bool backup);

// The paragraph of the question before an erase and write: what is erased and how long it all
// takes at `baud`.
std::string eraseAndWriteText(const EraseRegion& region, FlashSpan write, const ReceiverModel& model, int baud,
                              bool backup);

struct EraseAndWriteJob {
    WritePlan plan;
    EraseRegion region;
    BackupPlace backup;             // keep off: the region is read and only held
    int delay = 1;                  // paces the reads as the Delay does
    // The poll limits of the settings file, read when each step needs its own.
    std::function<int32_t(PollLimit)> limits;
};

// Reads the region, erases it, writes it with the plan's bytes laid over and compares it all.
// The result names the erase's outcome once it was tried: a time-out leaves the loader in a state
// nothing knows.
// The write's file is read whole first. A region that holds more than the write's range is kept
// as a backup file even with the Backup setting off: once it is erased, that file is the only
// copy of the rest. When a step after the erase fails, the log names the backup again.
WriteVerifyResult EraseAndWrite(LinkSession& s, const EraseAndWriteJob& job);

// A backup file as a restore takes it. Nothing, and `why`, when its name has not the form of a
// backup's, it names another model than `model`, its length is not the name's, or the range is
// not a whole number of write blocks inside the flash.
struct RestorePlan {
    BackupName name;
    WritePlan plan;
};
std::optional<RestorePlan> restorePlanOf(const std::string& path, const ReceiverModel& model, uint32_t chipSize,
                                         std::string& why);

// "This is a backup of 0xB0000000–0xB03FFFFF taken on 2026-12-17 21:30: restore it?"
std::string restoreQuestionText(const BackupName& name);

// Nothing when the connected chip is the one the backup was taken of; else why not.
std::optional<std::string> restoreChipRefusal(const BackupName& name, const std::string& connectedChip);

} // namespace vkt
