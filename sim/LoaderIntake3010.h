#pragma once
// The VKR3010 monitor after '4' LF (answered with ']' and a space): it takes the loader's length
// as decimal digits up to LF, then exactly that many raw bytes, and starts the loader. A length
// that is no number, or 0, is refused and the monitor goes back to its prompt.

#include "sim/Firmware.h"

#include <cstddef>
#include <optional>
#include <string>

namespace vkt::sim {

class LoaderIntake3010 : public Firmware {
public:
    // The monitor's answer to '4' LF, with its faults applied.
    static std::string askLength(const Faults& faults);

    void byteIn(uint8_t byte, Board& board) override;
    Stage stage() const override { return Stage::Upload; }

private:
    void takeLengthDigit(uint8_t byte, Board& board);
    void refuse(Board& board);

    std::string digits_;
    std::optional<size_t> length_;
    size_t received_ = 0;
};

} // namespace vkt::sim
