#pragma once
// Verify: a range of the flash read back with the read's own exchange (the same command, retries,
// check bytes, progress bar and address label) into memory and compared with the bytes the
// program meant to be there. The loader's check of a written block (four XOR bytes) cannot see a
// block that arrived rotated by a multiple of four bytes; only the flash can say what it holds.
//
// The log shows "Verifying..." and then the outcome; the read's own start, end and error lines
// and its box give way to it.

#include "link/Session.h"
#include "link/WriteFlash.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vkt {

enum class VerifyResult { Same, Differ, ReadFailed, Stopped };

// Reads expected.size() bytes from `address` (`delay` paces the read as the Delay field does) and
// compares them. A difference or a read that failed is logged with its address and shown in an
// error box; a stop (Exit, the window closing) ends the verify without a word.
VerifyResult VerifyFlash(LinkSession& s, int32_t address, int delay, std::span<const uint8_t> expected);

// The bytes a write of `plan` sends for its range: the first plan.size bytes of its file, read as
// the write reads them (writeInput). Nothing, and `why` says why, when the file cannot be read
// that far or is not the file that was prepared.
std::optional<std::vector<uint8_t>> plannedBytes(const WritePlan& plan, std::string& why);

struct WriteVerifyResult {
    WriteResult write = WriteResult::Failed;
    std::optional<VerifyResult> verify;   // only after a write that completed with verify on
    std::optional<EraseResult> erase;     // only for a write that erased first

    bool ok() const { return write == WriteResult::Complete && (!verify || *verify == VerifyResult::Same); }
};

// The write; with `verifyDelay` set, a write that completed goes on at once to verify its range
// against the bytes it sent. Without it, exactly the write. The file is read whole first.
WriteVerifyResult WriteFlashAndVerify(LinkSession& s, const WritePlan& plan, const PollLimitReader& limit,
                                      std::optional<int> verifyDelay);

// The last line of a write that was not verified.
inline constexpr const char* NotReadBackLine = "Not verified: the flash was not read back, so a block that did not take is not known.";

// "Verify failed at address 0xB0000C00: flash 0x12 file 0x34 (3 bytes differ)".
std::string verifyDifferenceLine(uint32_t address, uint8_t flash, uint8_t file, int64_t count);

} // namespace vkt
