#pragma once
// Erase: the whole chip ('E') or chosen sectors ('C' and the sector's address), each answered by
// one byte of any value when the flash is done. No answer within the poll limit leaves the
// loader in an unknown state, so the device buttons go off for the rest of the run.

#include "link/SectorTable.h"
#include "link/Session.h"

#include <array>
#include <cstdint>

namespace vkt {

enum class EraseResult { Done, TimedOut, NotConfirmed, Stopped };

// Asks first; the limit is read after the answer.
EraseResult EraseChip(LinkSession& s, const PollLimitReader& limit);

// Byte i set: sector i of the sector table is erased, in index order; the first time-out ends it.
using SectorFlags = std::array<uint8_t, SectorCount>;
EraseResult EraseSectors(LinkSession& s, const SectorFlags& flags, const PollLimitReader& limit);

} // namespace vkt
