#pragma once
// The VKT6010 monitor after '0' CR: a fixed run of lines that set its UART to 38400 and arm the
// flash, each checked byte for byte; some are answered with '@'. At its end the monitor waits for
// "9002" LF, which starts the loader upload.

#include "sim/Firmware.h"

#include <string>

namespace vkt::sim {

class ServiceMode6010 : public Firmware {
public:
    void byteIn(uint8_t byte, Board& board) override;
    Stage stage() const override;

    // The '@' that ends a step, behind the junk the noise fault asks for.
    static std::string at(const Faults& faults);

private:
    size_t step_ = 0;
    std::string line_;
};

} // namespace vkt::sim
