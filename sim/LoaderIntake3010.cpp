/*
 * Takes a loader upload in two phases, told apart by whether the length is known yet: decimal
 * digits up to LF, then a plain count of raw bytes. The last byte hands the board to the flash
 * loader, while a bad length hands it back to the boot monitor.
 */
#include "sim/LoaderIntake3010.h"

#include "sim/BootMonitor.h"
#include "sim/FlashLoader.h"

#include <memory>

namespace vkt::sim {

namespace {

// Ten million bytes and more would not fit the receiver's memory anyway.
constexpr size_t MaxDigits = 7;

} // namespace

std::string LoaderIntake3010::askLength(const Faults& faults)
{
    std::string text = "\r\n";
    if (!faults.noBracket)
        text += ']';
    if (!faults.noSpace)
        text += ' ';
    return text;
}

void LoaderIntake3010::byteIn(uint8_t byte, Board& board)
{
    if (!length_) {
        takeLengthDigit(byte, board);
        return;
    }
    // Raw bytes: every value counts, CR and LF included.
    if (++received_ == *length_)
        FlashLoader::start(board);
}

void LoaderIntake3010::takeLengthDigit(uint8_t byte, Board& board)
{
    if (byte == '\r')
        return;
    if (byte == '\n') {
        size_t length = 0;
        for (char d : digits_)
            length = length * 10 + static_cast<size_t>(d - '0');
        // An LF without digits also ends up here as 0.
        if (length == 0)
            refuse(board);
        else
            length_ = length;
        return;
    }
    // The eighth digit is refused at once, without waiting for LF, so the largest length is
    // 9999999.
    if (byte < '0' || byte > '9' || digits_.size() == MaxDigits) {
        refuse(board);
        return;
    }
    digits_ += static_cast<char>(byte);
}

void LoaderIntake3010::refuse(Board& board)
{
    board.send("\r\n?" + BootMonitor::prompt(board.faults()));
    board.handOver(std::make_unique<BootMonitor>(Stage::Prompt));
}

} // namespace vkt::sim
