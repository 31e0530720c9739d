#pragma once
// What the hex editor's status line says about the cursor, the selection, the editing mode and
// the size, the close prompt's line about a changed size, and the offsets its Go to accepts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vkt::hex {

// "Offset: 0x1A2B (6699)   Selection: 16 bytes"; without a selection only the offset.
std::string positionText(uint64_t cursor, uint64_t selectionLength);

// "OVR   Size: 4096 bytes", or "INS   ..." in insert mode.
std::string editStateText(bool insertMode, uint64_t size);

// The close prompt's line about a size change: "The size changes from 16 to 18 bytes."; empty
// when the size stays.
std::string sizeChangeText(uint64_t savedSize, uint64_t size);

// "0x1A2B", "$1A2B" or "1A2Bh" in hex, "6699" in decimal, blanks around allowed; nothing for
// anything else or a value beyond 64 bits.
std::optional<uint64_t> parseOffset(std::string_view text);

} // namespace vkt::hex
