#pragma once
// The question asked before a write, with the facts the user needs to stop a mistake: which file,
// how many bytes, where, and on which receiver. An image whose marker names another model than
// the chosen one is warned about first. The window and vktflash ask the same words.

#include "link/ReceiverModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vkt {

// "Write fw.bin (0x100000 bytes) to 0xB0000000 of the VKT6010?", after "This image is made for the
// VKR3010, not the VKT6010!" and a blank line when the marker says so. `imageMarker` is byte 8 of
// the file (nothing for a file too short to have one); a marker of no model is no image and warns
// of nothing.
std::string writeQuestionText(const std::string& file, int32_t address, int32_t size, const ReceiverModel& model,
                              std::optional<uint8_t> imageMarker);

// Byte 8 of the file at `path`; nothing when it cannot be read that far.
std::optional<uint8_t> imageMarkerOfFile(const std::string& path);

} // namespace vkt
