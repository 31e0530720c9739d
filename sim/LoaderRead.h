#pragma once
// The loader's side of a flash read: the range in blocks of 1024 bytes, each followed by the XOR of
// its bytes, one block per answer from the host: '+' the next, 'N' the same again, 'X' stop.
// A last block shorter than 1024 goes out without a check byte: the host stops counting when the
// range is complete and would take a check byte there for a byte beyond the range, ending the read
// as one that brought too much. The read is over at the answer to the last block; the second '+'
// the host sends when it verified that block is passed over by the loader as an unknown command.

#include "sim/LoaderDialogue.h"

#include <string>

namespace vkt::sim {

class LoaderRead final : public LoaderDialogue {
public:
    static constexpr uint32_t BlockSize = 1024;

    static uint8_t checkByte(std::string_view block);

    // The faults that strike once in a loader's run, or stay once struck (a hung loader). A
    // fault of the line strikes once however often the host starts the read again.
    struct Struck {
        bool lostAck = false;
        bool lostBlock = false;
        bool silent = false;
        // The range of the read the faults count their blocks in. A command for a part at the end
        // of it is the host asking for the rest again, and counts on in the same range; any other
        // read is a new range, where the faults of one read strike again.
        int64_t rangeStart = -1;
        int64_t rangeEnd = -1;
        bool badCheck = false;
        bool paused = false;
        bool cut = false;
        bool extra = false;
    };

    // Sends the first block at once (none for an empty range).
    LoaderRead(uint32_t address, uint32_t length, Board& board, Struck& struck);

    Result byteIn(uint8_t byte, Board& board) override;
    // Only '+', 'N' and 'X' are its own; a command's first byte is none of them.
    bool holdsTheLine() const override { return false; }

private:
    bool lastBlock() const { return (block_ + 1) * uint64_t{BlockSize} >= length_; }
    // The current block's number within the range the faults count in.
    int64_t rangeBlock() const;
    void sendBlock(Board& board);

    Struck& struck_;
    uint32_t offset_;    // in the chip
    uint32_t length_;
    uint32_t block_ = 0;
    int sends_ = 0;      // how often the current block went out
};

} // namespace vkt::sim
