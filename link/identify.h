#pragma once
// After the loader runs: wait for its "OK", move the line to the chosen rate, enable the device
// buttons and ask which flash chip is fitted.

#include "link/LinkOptions.h"
#include "link/handshake.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace vkt {

struct BaudRow {
    int rate;
    uint8_t code;
    std::string_view suffix;
};
inline constexpr BaudRow BaudRows[] = {
    {19200, 0x58, " 19200."},
    {38400, 0x2C, " 38400."},
    {57600, 0x1D, " 57600."},
    {115200, 0x0F, " 115200."},
};

std::string_view manufacturerName(uint8_t code);
std::string_view deviceName(uint16_t code);
inline constexpr uint16_t TwoMegabyteDevice = 0x005B;

// The four bytes that ask for the chip's codes.
std::array<uint8_t, 4> identificationCommand(int modelIndex, int32_t address);

enum class LinkResult { Ready, Failed, Stopped };

LinkResult SetBaudAndIdentify(LinkSession& s, const ConnectOptions& o);

} // namespace vkt
