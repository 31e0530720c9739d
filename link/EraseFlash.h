#pragma once
// Erase: the whole chip ('E') or chosen sectors ('C' and the sector's address), each answered by
// one byte of any value when the flash is done. No answer within the poll limit leaves the
// loader in an unknown state, so the device buttons go off for the rest of the run.

#include "link/FlashRange.h"
#include "link/SectorTable.h"
#include "link/Session.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vkt {

// Refused: a chosen sector lies beyond the chip; nothing was sent. NoBackup: the backup before
// the erase failed; nothing was erased.
enum class EraseResult { Done, TimedOut, NotConfirmed, Stopped, Refused, NoBackup };

// What runs between the Yes and the erase (the backup): false, nothing is erased.
using BeforeErase = std::function<bool()>;

// Asks first; the limit is read after the answer.
// `erased` names what goes (model, chip, size, and the backup that comes first): paragraphs of
// the question after its own text.
EraseResult EraseChip(LinkSession& s, const PollLimitReader& limit, const std::string& erased = {},
                      const BeforeErase& before = {});
// The erase alone, for a routine that has asked already.
EraseResult EraseWholeChip(LinkSession& s, const PollLimitReader& limit);

// Byte i set: sector i of the sector table is erased, in index order; the first time-out ends it.
// A sector past the end of a chip of `chipSize` bytes would erase one near the chip's start (the
// loader drops the address bits above the chip): such a choice is refused in an error box before
// anything is sent.
EraseResult EraseSectors(LinkSession& s, const SectorFlags& flags, const PollLimitReader& limit,
                         uint32_t chipSize = FourMegabyteChip);

// Nothing when every chosen sector lies inside the chip; else the sentence that names the first
// that does not, with its range as the sector dialog shows it.
std::optional<std::string> sectorRefusal(const SectorFlags& flags, uint32_t chipSize);

} // namespace vkt
