#pragma once
// The loader's side of a flash write: per block 1024 data bytes and four check bytes (byte k the
// XOR of the block's bytes k, k + 4, k + 8, ...). A good block is answered 'A' at once and 'W' when
// it is in the flash; bad check bytes bring 'F' and the block is expected again; a block that
// cannot be written (past the end of the chip) brings 'T' and ends the write. Only the bytes the
// write's length covers are programmed; the rest of a last, padded block is dropped.
//
// While no answer comes the host sends filler bytes 0xFF. Before a block is complete they fill
// the place of bytes lost on the line, so the block ends, its check fails and it comes again.
// Those that arrive after the block are dropped: while the answer ('F', or 'A' and 'W') is on its
// way or the block is being programmed, and after that for as long as bytes keep coming back to
// back with the dropped ones (a gap of two byte times ends it). Without that, the tail of a block
// that came with extra bytes would start the next one, and the same block sent again behind it
// would pass its check bytes shifted: they cannot see a rotation of the block. A lone 0xFF after
// that, with a pause behind it, is a filler that crossed the answer on its way and is dropped too;
// a block that starts with 0xFF brings its next byte right behind it.

#include "sim/LoaderDialogue.h"

#include <array>
#include <optional>
#include <string>

namespace vkt::sim {

class LoaderWrite final : public LoaderDialogue {
public:
    static constexpr uint32_t BlockSize = 1024;
    static constexpr size_t CheckSize = 4;

    static std::array<uint8_t, CheckSize> checkBytes(std::string_view block);
    static uint32_t blocks(uint32_t length) { return (length + BlockSize - 1) / BlockSize; }

    LoaderWrite(uint32_t address, uint32_t length, Board& board);

    Result byteIn(uint8_t byte, Board& board) override;
    bool holdsTheLine() const override { return block_ < blocks(length_); }

private:
    Result blockIn(Board& board);
    void answer(char reply, Nanos at, Board& board);

    uint32_t offset_;    // in the chip
    uint32_t length_;
    uint32_t block_ = 0;
    int fAnswered_ = 0;  // 'F' answers the write-f fault has given
    std::string bytes_;
    Nanos deafUntil_ = 0;
    bool dropping_ = false;            // since the last answer, until the line pauses
    std::optional<Nanos> lastByteAt_;  // when the host's previous byte was taken
    bool afterAnswer_ = false;         // no byte of the next block has come since the last answer
    bool heldFiller_ = false;          // a 0xFF came first; its follower says whether it starts a block
};

} // namespace vkt::sim
