#pragma once
// The boot monitor both models run from power-on: a space stops the boot and brings the prompt,
// then it takes command lines. VKR3010 answers '1' CR with its identity and takes the loader after
// '4' LF; VKT6010 enters its service dialogue on '0' CR.

#include "sim/Firmware.h"

#include <string>

namespace vkt::sim {

class BootMonitor : public Firmware {
public:
    // Boot: just switched on. Prompt: back from a command that handed the line over.
    explicit BootMonitor(Stage stage = Stage::Boot) : stage_(stage) {}

    void byteIn(uint8_t byte, Board& board) override;
    Stage stage() const override { return stage_; }

    // The VKR3010 answer to '1' CR, with the identity faults applied.
    static std::string identity(const Faults& faults);
    // "\r\nREADY>", or what the prompt faults make of it.
    static std::string prompt(const Faults& faults);

private:
    void showPrompt(Board& board);
    void run(const std::string& line, Board& board);

    Stage stage_;
    std::string line_;
};

} // namespace vkt::sim
