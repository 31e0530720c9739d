#pragma once
// Read: a range of the receiver's flash into a file, in blocks of 1024 bytes each followed by the
// XOR of its bytes. Every block is acknowledged ('+'), asked for again ('N') when it came damaged
// or not at all, and the read is given up ('X') after the fifth failure of either kind in a row.

#include "link/Session.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vkt {

// The window's fields as the read takes them.
struct ReadOptions {
    int32_t address = 0;
    int32_t length = 0;
    int delay = 1;       // ms a receive pass pauses
};

// The loader takes the length in three bytes; a negative length would leave it sending a range
// nobody reads, and its bytes would answer whatever the user does next.
inline constexpr int32_t MaxTransferLength = 0xFFFFFF;

// Converts the Address, Read length and Delay texts. Throws ConvertError for a text that does not
// convert and std::invalid_argument ("Wrong value!!!") for a length outside 0..MaxTransferLength.
ReadOptions readOptions(std::string_view address, std::string_view length, std::string_view delay);

enum class ReadResult { Complete, Failed, NoFile, Stopped };

// Where the accepted bytes of a read go, in the flash's order: a file, or memory to compare.
using ReadSink = std::function<void(std::span<const uint8_t> bytes)>;

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const ReadSink& sink);

// Creates (truncates) `path` and fills it with the accepted blocks only; NoFile, after its box,
// when the file cannot be created (nothing is sent then).
ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const std::string& path);

} // namespace vkt
