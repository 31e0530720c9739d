#include "sim/LoaderWrite.h"

#include "sim/NorFlash.h"

#include <algorithm>

namespace vkt::sim {

namespace {

constexpr char Accepted = 'A';
constexpr char Written = 'W';
constexpr char Again = 'F';
constexpr char Failed = 'T';

// The write-corrupt fault: the block as a loader that lost step would program it, four bytes
// round, which its check bytes cannot see. A block that repeats every four bytes looks the same
// rotated; it gets one bit flipped instead, so the flash never holds what was sent.
std::string corrupted(std::string_view data)
{
    std::string out(data.substr(LoaderWrite::CheckSize));
    out.append(data.substr(0, LoaderWrite::CheckSize));
    if (out == data)
        out[0] = static_cast<char>(out[0] ^ 0x01);
    return out;
}

} // namespace

std::array<uint8_t, LoaderWrite::CheckSize> LoaderWrite::checkBytes(std::string_view block)
{
    std::array<uint8_t, CheckSize> check{};
    for (size_t i = 0; i < block.size(); ++i)
        check[i % CheckSize] ^= static_cast<uint8_t>(block[i]);
    return check;
}

LoaderWrite::LoaderWrite(uint32_t address, uint32_t length, Board& board)
    : offset_(board.flash().offsetOf(address)), length_(length)
{
}

LoaderDialogue::Result LoaderWrite::byteIn(uint8_t byte, Board& board)
{
    // While an answer is on its way or a block is being programmed the loader hears nothing;
    // after that it goes on dropping what keeps coming back to back with what it dropped, until
    // the line pauses: the host starts a block only once it has the answer.
    const Nanos at = board.now();
    const bool backToBack = lastByteAt_ && at - *lastByteAt_ < 2 * lineTime(board.rate(), 1);
    lastByteAt_ = at;
    if (at < deafUntil_ || (dropping_ && backToBack))
        return Result::Taken;
    dropping_ = false;
    if (block_ >= blocks(length_))
        return Result::NotMine;
    if (bytes_.empty() && afterAnswer_) {
        // A filler the host sent just before our answer reached it can come after the answer
        // went out. It comes alone; a block that starts with 0xFF has its next byte right behind.
        if (heldFiller_ && backToBack) {
            bytes_ += '\xFF';
            heldFiller_ = false;
            afterAnswer_ = false;
        } else if (byte == 0xFF) {
            heldFiller_ = true;
            return Result::Taken;
        } else {
            heldFiller_ = false;
            afterAnswer_ = false;
        }
    }
    bytes_ += static_cast<char>(byte);
    if (bytes_.size() < BlockSize + CheckSize)
        return Result::Taken;
    return blockIn(board);
}

LoaderDialogue::Result LoaderWrite::blockIn(Board& board)
{
    const Faults& f = board.faults();
    const std::string block = std::move(bytes_);
    bytes_.clear();
    const auto k = static_cast<int64_t>(block_);
    const std::string_view data = std::string_view(block).substr(0, BlockSize);

    if (k == f.writeTBlock) {
        board.send(std::string(1, Failed));
        return Result::Over;
    }
    const auto check = checkBytes(data);
    const bool checkOk = std::equal(check.begin(), check.end(), block.begin() + BlockSize,
                                    [](uint8_t c, char b) { return c == static_cast<uint8_t>(b); });
    if (!checkOk || (k == f.writeFBlock && fAnswered_ < f.writeFTimes)) {
        if (checkOk)
            ++fAnswered_;
        answer(Again, board.now(), board);
        return Result::Taken;
    }

    NorFlash& flash = board.flash();
    const uint32_t at = offset_ + block_ * BlockSize;
    const uint32_t count = std::min(BlockSize, length_ - block_ * BlockSize);
    if (at > flash.size() || count > flash.size() - at) {
        board.send(std::string(1, Failed));
        return Result::Over;
    }
    board.send(std::string(1, Accepted));
    const std::string programmed = k == f.writeCorruptBlock ? corrupted(data) : std::string(data);
    flash.program(at, std::string_view(programmed).substr(0, count));
    ++block_;
    if (k == f.writeNoWBlock)
        return Result::Over;
    answer(Written, board.now() + flash.times.blockProgram, board);
    return Result::Taken;
}

void LoaderWrite::answer(char reply, Nanos at, Board& board)
{
    deafUntil_ = board.sendAt(at, std::string(1, reply));
    dropping_ = true;
    afterAnswer_ = true;
    heldFiller_ = false;
}

} // namespace vkt::sim
