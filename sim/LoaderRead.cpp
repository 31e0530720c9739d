/*
 * Plays the sending side of a flash read: the constructor sends the first block, and each answer
 * from the host then repeats a block, moves on or ends the read. The faults are woven into both
 * steps. Their state lives outside the object, in a Struck the caller owns, which must outlive the
 * read and lets a restarted read carry on where the faults left off.
 */
#include "sim/LoaderRead.h"

#include "sim/NorFlash.h"

#include <algorithm>
#include <utility>

namespace vkt::sim {

namespace {

constexpr uint8_t Next = '+';
constexpr uint8_t Again = 'N';
constexpr uint8_t Stop = 'X';

} // namespace

uint8_t LoaderRead::checkByte(std::string_view block)
{
    uint8_t x = 0;
    for (char c : block)
        x ^= static_cast<uint8_t>(c);
    return x;
}

LoaderRead::LoaderRead(uint32_t address, uint32_t length, Board& board, Struck& struck)
    : struck_(struck), offset_(board.flash().offsetOf(address)), length_(length)
{
    const int64_t start = offset_;
    const int64_t end = start + length_;
    // After a read of 0 to 4096, one of 2048 to 4096 keeps the range, and its first block counts
    // as block 2. A new range leaves lostAck, lostBlock and silent as they are, since those last
    // for the whole run.
    if (!(start >= struck_.rangeStart && start < struck_.rangeEnd && end == struck_.rangeEnd)) {
        struck_.rangeStart = start;
        struck_.rangeEnd = end;
        struck_.badCheck = struck_.paused = struck_.cut = struck_.extra = false;
    }
    if (length_ > 0)
        sendBlock(board);
}

LoaderDialogue::Result LoaderRead::byteIn(uint8_t byte, Board& board)
{
    switch (byte) {
    case Next:
        // Tested before the end of the read, so the answer to the last block can be lost too.
        if (rangeBlock() == board.faults().readLoseAckBlock && !struck_.lostAck) {
            // The '+' never arrived: the loader still waits for the answer to this block.
            struck_.lostAck = true;
            return Result::Taken;
        }
        if (length_ == 0 || lastBlock())
            return Result::Over;
        ++block_;
        sends_ = 0;
        if (rangeBlock() == board.faults().readLoseBlockAfter + 1 && !struck_.lostBlock) {
            // Sent, and lost on the wire.
            struck_.lostBlock = true;
            // Counts as a sending, so the copy the host asks for with 'N' is no longer the first
            // and escapes the faults that need one.
            ++sends_;
            return Result::Taken;
        }
        sendBlock(board);
        return Result::Taken;
    case Again:
        if (length_ > 0)
            sendBlock(board);
        return Result::Taken;
    case Stop:
        return Result::Over;
    default:
        // A host that gave up without 'X' has moved on to its next command.
        return Result::NotMine;
    }
}

int64_t LoaderRead::rangeBlock() const
{
    return (int64_t{offset_} + int64_t{block_} * BlockSize - struck_.rangeStart) / BlockSize;
}

void LoaderRead::sendBlock(Board& board)
{
    const Faults& f = board.faults();
    const bool first = sends_++ == 0;
    const int64_t k = rangeBlock();
    // Once set, this silences later reads as well, even for blocks below the limit.
    if (f.readSilentFromBlock >= 0 && k >= f.readSilentFromBlock)
        struck_.silent = true;
    if (struck_.silent)
        return;

    const uint32_t start = block_ * BlockSize;
    const uint32_t count = std::min(BlockSize, length_ - start);
    // The flag is set only when the fault really strikes; a repeated block leaves it untouched.
    std::string out = board.flash().read(offset_ + start, count);
    // Strikes the first time this block goes out, once in the loader's run.
    const auto once = [first](bool when, bool& struck) { return first && when && !std::exchange(struck, true); };
    if (count == BlockSize) {
        uint8_t check = checkByte(out);
        if (k == f.readBadCheckBlock && (f.readBadCheckAlways || once(true, struck_.badCheck)))
            check ^= 0xFF;
        out += static_cast<char>(check);
    }
    // Cutting after the check byte was added removes that too: a full block leaves as 512 bytes.
    if (once(k == f.readCutBlock, struck_.cut))
        out.resize(count / 2);
    if (once(lastBlock() && f.readExtraBytes > 0, struck_.extra))
        out.append(static_cast<size_t>(f.readExtraBytes), '\0');

    if (once(k == f.readPauseBlock, struck_.paused))
        board.sendAt(board.now() + int64_t{f.readPauseMs} * NsPerMs, out);
    else
        board.send(out);
}

} // namespace vkt::sim
