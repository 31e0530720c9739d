#pragma once
// The firmware a simulated receiver holds before anybody has written its flash: a small image of
// the model with both CRCs right, followed by erased flash. Reading it back and checking the file
// shows "OK", and the demo writes the same image, so every byte of it is made here.

#include "sim/Firmware.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vkt::sim {

// The image length of the sample: a few seconds on the wire, and above the smallest length the
// file check accepts.
inline constexpr uint32_t SampleImageLength = 0x20000;
// The file written for the user: the image and erased flash behind it, so the file is longer than
// its image as the file check wants.
inline constexpr uint32_t SampleFileLength = 0x40000;

// The image alone: header (software ID, size, model marker, body offset 32, version offset) and a
// body that holds the version and the model's name, then bytes of a fixed pattern.
std::string sampleImage(Model model);

// The chip's content: the image from offset 0, 0xFF (erased) after it, `size` bytes in all.
std::string sampleFlash(Model model, uint32_t size);

// The first SampleFileLength bytes of the sample flash, into `path`. On failure: false and the
// reason in `error`.
bool writeSampleFile(Model model, const std::filesystem::path& path, std::string& error);

} // namespace vkt::sim
