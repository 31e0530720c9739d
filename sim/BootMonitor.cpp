/*
 * Collects the host's bytes into a line, and at CR or LF compares the whole line with a small
 * table for the board's model. A space on an empty line brings the prompt, and until that has
 * happened once after power-on no command is taken. A command either answers and stays here, or
 * sends its answer and then hands the following bytes to the next firmware.
 */
#include "sim/BootMonitor.h"

#include "sim/LoaderIntake3010.h"
#include "sim/ServiceMode6010.h"

#include <algorithm>
#include <array>

namespace vkt::sim {

namespace {

constexpr std::string_view Banner = "\r\nBOOT v1.2";
constexpr std::string_view Prompt = "\r\nREADY>";
constexpr std::string_view PromptLower = "\r\nready>";
constexpr std::string_view Unknown = "\r\n?";
constexpr size_t MaxLine = 64;

enum class Command { Identify, EnterService, TakeLoader };

struct CommandRow {
    Model model;
    std::string_view line;   // with its terminator
    Command command;
};

constexpr std::array<CommandRow, 3> Commands{{
    {Model::VKR3010, "1\r", Command::Identify},
    {Model::VKR3010, "4\n", Command::TakeLoader},
    {Model::VKT6010, "0\r", Command::EnterService},
}};

// Same length for every maker text, so the identity faults change the name and nothing else.
constexpr std::string_view IdMaker = "PHILIPS";
constexpr std::string_view IdMakerLower = "philips";
constexpr std::string_view IdMakerOther = "GENERIC";
constexpr std::string_view IdRest = " BOOT MONITOR VKR3010 REV2.0";
constexpr std::string_view IdEnd = "\r\n#";
// The leading 2 is the CR LF that identity() puts in front: 2 + 7 + 28 + 3 = 40 bytes, so the
// default length neither pads nor cuts.
static_assert(2 + IdMaker.size() + IdRest.size() + IdEnd.size() == Faults{}.idReplyLength);

std::string_view promptText(const Faults& faults)
{
    return faults.lowerCasePrompt ? PromptLower : Prompt;
}

} // namespace

std::string BootMonitor::prompt(const Faults& faults)
{
    return std::string(promptText(faults));
}

std::string BootMonitor::identity(const Faults& faults)
{
    // With both maker faults on, the missing name wins over the lower-case one.
    const std::string_view maker = faults.idWithoutPhil    ? IdMakerOther
                                   : faults.idPhilLowerCase ? IdMakerLower
                                                            : IdMaker;
    std::string text = "\r\n" + std::string(maker) + std::string(IdRest);
    const size_t length = static_cast<size_t>(std::max(faults.idReplyLength, 0));
    // Padding goes in front of the end mark, so a longer answer still ends with it: for 50 bytes,
    // 37 + 3 leaves 10 spaces. A shorter length cuts from the back, so 20 bytes lose the end mark.
    if (text.size() + IdEnd.size() < length)
        text.append(length - text.size() - IdEnd.size(), ' ');
    text += IdEnd;
    text.resize(length);
    return text;
}

void BootMonitor::byteIn(uint8_t byte, Board& board)
{
    // The line editor drops what is not ASCII: line noise, or a host at another rate.
    if (byte >= 0x80)
        return;
    if (byte == ' ' && line_.empty()) {
        // With noPrompt the stage stays at Boot, so later command lines are ignored too.
        if (!board.faults().noPrompt)
            showPrompt(board);
        return;
    }
    // Until the prompt has been shown the monitor is booting and only watches for the space.
    if (stage_ == Stage::Boot)
        return;
    // A full line drops further bytes, even its terminator, yet CR or LF still ends it below; 64
    // bytes match no command and get the "?".
    if (line_.size() < MaxLine)
        line_ += static_cast<char>(byte);
    if (byte == '\r' || byte == '\n') {
        const std::string line = std::move(line_);
        line_.clear();
        // A lone terminator is no command: in '1' CR LF the CR runs the line and the LF is dropped
        // here.
        if (line.size() > 1)
            run(line, board);
    }
}

void BootMonitor::showPrompt(Board& board)
{
    std::string text;
    if (stage_ == Stage::Boot) {
        text = Banner;
        stage_ = Stage::Prompt;
    }
    text += promptText(board.faults());
    board.send(text);
}

void BootMonitor::run(const std::string& line, Board& board)
{
    for (const CommandRow& row : Commands) {
        // The terminator is part of the match, so '1' LF is unknown, as is the other model's
        // command.
        if (row.model != board.model() || row.line != line)
            continue;
        switch (row.command) {
        case Command::Identify:
            board.send(identity(board.faults()));
            // This only changes what stage() reports; '4' LF is taken without a '1' CR before it.
            stage_ = Stage::AwaitLoader;
            return;
        case Command::EnterService:
            if (!board.faults().silentAfterZeroCr)
                board.send("\r\n" + ServiceMode6010::at(board.faults()));
            board.handOver(std::make_unique<ServiceMode6010>());
            return;
        case Command::TakeLoader:
            board.send(LoaderIntake3010::askLength(board.faults()));
            board.handOver(std::make_unique<LoaderIntake3010>());
            return;
        }
    }
    board.send(std::string(Unknown) + std::string(promptText(board.faults())));
}

} // namespace vkt::sim
