#include "sim/FlashLoader.h"

#include "sim/BootMonitor.h"

#include "sim/LoaderRead.h"
#include "sim/LoaderWrite.h"
#include "sim/NorFlash.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace vkt::sim {

namespace {

enum class Op { Greet, SetRate, Identify, Read, Write, EraseChip, EraseSector };

struct CommandRow {
    uint8_t first;                  // the byte that starts the command
    size_t length;                  // all its bytes, the first included
    Op op;
    std::optional<Model> only;      // a command that the other model's loader does not know
};

// Read and write go on after these bytes in a dialogue of their own. 'X' (the end of a read) is
// also the rate code 0x58; it reaches this table only outside a read.
constexpr std::array<CommandRow, 11> Commands{{
    {'\r', 1, Op::Greet, std::nullopt},
    {0x58, 1, Op::SetRate, std::nullopt},
    {0x2C, 1, Op::SetRate, std::nullopt},
    {0x1D, 1, Op::SetRate, std::nullopt},
    {0x0F, 1, Op::SetRate, std::nullopt},
    {0xB0, 4, Op::Identify, Model::VKT6010},
    {0xA0, 4, Op::Identify, Model::VKR3010},
    {'R', 9, Op::Read, std::nullopt},          // address, length
    {'W', 9, Op::Write, std::nullopt},         // address, length
    {'E', 1, Op::EraseChip, std::nullopt},
    {'C', 5, Op::EraseSector, std::nullopt},   // address of the sector
}};

struct RateRow {
    uint8_t code;
    int rate;
};

constexpr std::array<RateRow, 4> Rates{{
    {0x58, 19200},
    {0x2C, 38400},
    {0x1D, 57600},
    {0x0F, 115200},
}};

constexpr std::string_view Ok = "\r\nOK";
constexpr uint8_t Padding = 0xFF;
constexpr char EraseDone = 'D';   // the host takes any byte
constexpr uint8_t ResetFirst = '0';
constexpr uint8_t ResetLast = '\r';

} // namespace

std::string FlashLoader::banner(Model model)
{
    return std::string("\r\n") + (model == Model::VKR3010 ? "VKR3010" : "VKT6010") +
           " flash loader 1.0 in ram...\r\n";
}

void FlashLoader::start(Board& board)
{
    if (!board.faults().silentLoader) {
        const int extra = board.faults().bannerBytes;
        std::string text;
        for (int i = 0; i < extra; ++i)
            text += (i % 64 == 63) ? '\n' : static_cast<char>('a' + i % 26);
        board.send(text + banner(board.model()));
    }
    board.handOver(std::make_unique<FlashLoader>());
}

void FlashLoader::byteIn(uint8_t byte, Board& board)
{
    if (board.now() < busyUntil_)
        return;
    if (dialogue_) {
        const LoaderDialogue::Result r = dialogue_->byteIn(byte, board);
        if (r == LoaderDialogue::Result::Taken)
            return;
        dialogue_.reset();
        if (r == LoaderDialogue::Result::Over)
            return;
    }
    if (!command_) {
        if (afterZero_ && byte == ResetLast) {
            restart(board);
            return;
        }
        afterZero_ = byte == ResetFirst;
        for (size_t row = 0; row < Commands.size(); ++row) {
            const CommandRow& c = Commands[row];
            if (c.first == byte && (!c.only || *c.only == board.model())) {
                command_ = row;
                break;
            }
        }
        if (!command_)
            return;
        bytes_.clear();
    }
    bytes_ += static_cast<char>(byte);
    const CommandRow& c = Commands[*command_];
    if (bytes_.size() < c.length)
        return;
    command_.reset();
    switch (c.op) {
    case Op::Greet: greet(board); break;
    case Op::SetRate: setRate(c.first, board); break;
    case Op::Identify: identify(board); break;
    case Op::Read:
        dialogue_ = std::make_unique<LoaderRead>(bigEndian32(&bytes_[1]), bigEndian32(&bytes_[5]), board, readFaults_);
        break;
    case Op::Write:
        if (const uint32_t length = bigEndian32(&bytes_[5]); LoaderWrite::blocks(length) > 0)
            dialogue_ = std::make_unique<LoaderWrite>(bigEndian32(&bytes_[1]), length, board);
        break;
    case Op::EraseChip: erase(true, board); break;
    case Op::EraseSector: erase(false, board); break;
    }
}

bool FlashLoader::awaitsCommand(Nanos now) const
{
    return !command_ && now >= busyUntil_ && !(dialogue_ && dialogue_->holdsTheLine());
}

void FlashLoader::erase(bool chip, Board& board)
{
    const Faults& f = board.faults();
    NorFlash& flash = board.flash();
    if (chip)
        flash.eraseChip();
    else
        flash.eraseSector(flash.offsetOf(bigEndian32(&bytes_[1])));
    const Nanos takes = f.slowEraseMs >= 0 ? int64_t{f.slowEraseMs} * NsPerMs
                        : chip               ? flash.times.chipErase
                                             : flash.times.sectorErase;
    busyUntil_ = board.now() + takes;
    if (!(chip ? f.chipEraseSilent : f.sectorEraseSilent))
        board.sendAt(busyUntil_, std::string(1, EraseDone));
}

void FlashLoader::restart(Board& board)
{
    board.switchRate(PowerOnRate);
    board.handOver(std::make_unique<BootMonitor>());
}

void FlashLoader::greet(Board& board)
{
    // Only the first CR is a greeting. A loader file with CR LF line ends leaves a CR right behind
    // the end record, before the program's own CR; an "OK" for each would leave one still on its
    // way when the program discards its input and sends the rate code, and it would read that
    // "OK" as the echo. Later CRs belong to the disconnect sequences and get no answer.
    if (greeted_)
        return;
    greeted_ = true;
    if (!board.faults().noOk)
        board.send(Ok);
}

void FlashLoader::setRate(uint8_t code, Board& board)
{
    const Faults& f = board.faults();
    if (!f.noEcho)
        board.send(std::string(1, static_cast<char>(f.wrongEcho >= 0 ? f.wrongEcho : code)));
    // The echo is already on its way at the old rate; what follows goes at the new one.
    for (const RateRow& r : Rates)
        if (r.code == code)
            board.switchRate(r.rate);
}

void FlashLoader::identify(Board& board)
{
    const Faults& f = board.faults();
    std::string reply{static_cast<char>(f.chip.maker), static_cast<char>(f.chip.device >> 8),
                      static_cast<char>(f.chip.device & 0xFF)};
    reply.resize(static_cast<size_t>(std::max(f.chipIdBytes, 0)), static_cast<char>(Padding));
    board.send(reply);
}

} // namespace vkt::sim
