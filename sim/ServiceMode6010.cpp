/*
 * Plays a fixed dialogue, one byte at a time. Bytes gather in line_ until they equal the line the
 * current step expects; then the step's action runs and step_ moves on. Once the steps are used
 * up, one more line hands the board to the loader intake.
 */
#include "sim/ServiceMode6010.h"

#include "sim/LoaderIntake6010.h"

#include <array>
#include <memory>
#include <string_view>

namespace vkt::sim {

namespace {

enum class Action { None, SwitchTo38400, ReplyAt };

struct Step {
    std::string_view line;                // with its terminator
    Action action;
    bool Faults::*silent = nullptr;       // the fault that withholds this step's '@'
};

constexpr std::array<Step, 8> Steps{{
    {"2904\n", Action::None},
    {"2\n", Action::None},
    {"BFF42002\n", Action::None},
    {"1\n", Action::None},
    {"2C\n", Action::SwitchTo38400},
    {"\r\n", Action::ReplyAt, &Faults::silentAfterCrLf},
    {"4105\n", Action::None},
    {"FLSH\r", Action::ReplyAt, &Faults::silentAfterFlsh},
}};

// After the last step: the start of the loader upload.
constexpr std::string_view LoaderLine = "9002\n";

constexpr std::string_view WrongLine = "\r\n?";
constexpr std::string_view Junk = "~-=+";
constexpr size_t MaxLine = 64;

} // namespace

// The junk repeats every four characters: a count of 6 gives "~-=+~-@", and 0 gives a bare '@'.
std::string ServiceMode6010::at(const Faults& faults)
{
    std::string text;
    for (int i = 0; i < faults.noiseBeforeAt; ++i)
        text += Junk[static_cast<size_t>(i) % Junk.size()];
    return text + '@';
}

Stage ServiceMode6010::stage() const
{
    return step_ < Steps.size() ? Stage::Service : Stage::AwaitLoader;
}

void ServiceMode6010::byteIn(uint8_t byte, Board& board)
{
    // Bytes outside ASCII are dropped before they can spoil the line.
    if (byte >= 0x80)
        return;
    line_ += static_cast<char>(byte);
    const bool done = step_ == Steps.size();
    const std::string_view expected = done ? LoaderLine : Steps[step_].line;
    if (line_ == expected) {
        line_.clear();
        if (done) {
            board.handOver(std::make_unique<LoaderIntake6010>());
            return;
        }
        // The step counts as done even if its fault then withholds the '@'.
        const Step& step = Steps[step_++];
        switch (step.action) {
        case Action::None: break;
        case Action::SwitchTo38400: board.switchRate(38400); break;
        case Action::ReplyAt:
            if (!(board.faults().*step.silent))
                board.send(at(board.faults()));
            break;
        }
        return;
    }
    // Must come before the check for line ends: the '\r' of the "\r\n" step is a correct
    // beginning, not a finished wrong line.
    if (expected.starts_with(line_))
        return;
    // A wrong line is refused and the step stays where it is; no '@', so the dialogue stalls.
    if (byte == '\r' || byte == '\n') {
        line_.clear();
        board.send(WrongLine);
    } else if (line_.size() > MaxLine) {
        // A wrong line without an end is dropped at its 65th character, with no answer.
        line_.clear();
    }
}

} // namespace vkt::sim
