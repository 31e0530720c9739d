#pragma once
// The questions asked before the flash is changed, worded where both the window and the command
// line can use them. Each names what is about to happen and to which receiver, so that a wrong
// file, address or model is seen before a byte goes out.

#include "link/SectorTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vkt {

struct ReceiverModel;

struct WriteQuestion {
    std::string file;                       // as the user should recognise it
    int64_t length = 0;                     // bytes to write
    uint32_t address = 0;                   // where in the flash
    std::optional<uint8_t> imageMarker;     // byte 8 of the file, when it has one
};

// The model a file's marker names when that is not `model`; nullptr for a file of `model`, a
// marker of no model, or no marker at all.
const ReceiverModel* otherModelOfImage(std::optional<uint8_t> imageMarker, const ReceiverModel& model);

// "Write <file> (0x… bytes) to 0x… of the VKT6010?", with a warning when the file's marker
// names another receiver model than `model`.
std::string writeQuestionText(const WriteQuestion& q, const ReceiverModel& model);

// "Erase 2 sectors of the VKT6010: 0 (0xB0000000-0xB0007FFF), 26 (0xB0300000-0xB031FFFF)?"
// ("1 sector" for one): every sector ticked in `flags`, by its number and addresses.
std::string eraseSectorsQuestionText(const SectorFlags& flags, const ReceiverModel& model);

// What a chip erase takes away, for its question: "The whole flash of the VKT6010: AMD 29LV800B,
// 4 MB." The chip as the identification named it (maker and device); without a name, its size
// alone.
std::string chipEraseText(const ReceiverModel& model, const std::string& chip, uint32_t chipSize);

// The model marker of the file at `path`; nothing when the file cannot be read that far.
std::optional<uint8_t> readImageMarker(const std::string& path);

} // namespace vkt
