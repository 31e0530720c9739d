#pragma once
// The choices of the main window a connection works with, taken when Connect is pressed, the
// rates the loader can move the line to, and what the steps of a connection end in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vkt {

// One row per entry of the window's baud-rate list, in its order: the rate, the code the loader
// takes for it, and the end of the log line that names it.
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
inline constexpr int BaudRowCount = static_cast<int>(std::size(BaudRows));

// The row of a rate written in decimal ("115200"), or nothing.
std::optional<int> baudIndexOfRate(std::string_view text);

// The Delay paces the goodbye and each receive pass of a read, and the goodbye pauses up to 80
// times it: a Delay of seconds would leave the program waiting for hours after the last byte.
inline constexpr int MaxDelayMs = 10000;

// The Delay field's text in milliseconds, by the conversion rule. A text that does not convert,
// or a Delay above MaxDelayMs, throws ConvertError with the conversion's own message. A negative
// Delay passes: each of its users takes it as the least pause it allows.
int checkedDelay(std::string_view text);

struct ConnectOptions {
    int portNumber = 1;          // COM1..COM5
    int baudIndex = 1;           // a row of BaudRows; any other index counts as row 1
    std::string address;         // the Address field's text, converted when the identification needs it
    std::string folder;          // where the loader files are
};

enum class ConnectResult { Connected, Ready, Failed, Stopped, PortFailed };
// How a step after the handshake ended: the loader runs and is identified, or not.
enum class LinkResult { Ready, Failed, Stopped };

} // namespace vkt
