#pragma once
// The firmware image header: the few fields the program reads and writes, the two lengths
// derived from them, and the two CRCs. Every multi-byte field is big-endian and assembled byte
// by byte, whatever the machine's own order.
//
//   0  software ID (4)     8  model marker (1)        16 CRC 1 (4)   41 version offset (3, 23 bits)
//   4  size (4)            9  body offset (3, 20 bits) 20 CRC 2 (4)
//
// CRC 1 covers `size` bytes from the body offset; CRC 2 covers bytes 0 to 19, CRC 1 included.
// A field read from a buffer too short to hold it throws std::out_of_range.

#include <cstddef>
#include <cstdint>
#include <span>

namespace vkt::image {

inline constexpr std::size_t SizeAt = 4;
inline constexpr std::size_t MarkerAt = 8;
inline constexpr std::size_t BodyOffsetAt = 9;
inline constexpr std::size_t Crc1At = 16;
inline constexpr std::size_t Crc2At = 20;
inline constexpr std::size_t Crc2Covers = 20;
inline constexpr std::size_t VersionOffsetAt = 41;
inline constexpr std::size_t VersionLength = 4;

// The file check reads this much at once; every field above lies inside it.
inline constexpr std::size_t HeaderBytes = 48;
// The header of the images the program makes: the body starts right after it.
inline constexpr uint32_t HeaderLength = 32;
// The write sends whole blocks; both derived lengths are multiples of it.
inline constexpr int32_t BlockSize = 0x400;

uint32_t readBigEndian32(std::span<const uint8_t> bytes, std::size_t at);
void writeBigEndian32(std::span<uint8_t> bytes, std::size_t at, uint32_t value);

uint32_t sizeField(std::span<const uint8_t> header);
uint8_t modelMarker(std::span<const uint8_t> header);
uint32_t bodyOffset(std::span<const uint8_t> header);
uint32_t storedCrc1(std::span<const uint8_t> header);
uint32_t storedCrc2(std::span<const uint8_t> header);
uint32_t versionOffset(std::span<const uint8_t> header);

// size + 32 rounded up to a whole block, in wrapping signed 32-bit arithmetic: sizes from
// 0x7FFFFBE1 give a negative length, sizes from 0xFFFFFBE1 give 0 or 0x400. Every user treats
// such a length as too small.
int32_t imageLength(uint32_t size);

// The file's length rounded down to a whole block.
int64_t maxWriteSize(int64_t fileLength);

// CRC 2 as it should be for bytes 0 to 19 of `header`.
uint32_t headerCrc(std::span<const uint8_t> header);

// Puts CRC 1 into bytes 16 to 19, then the CRC 2 that covers it into bytes 20 to 23.
void storeCrcs(std::span<uint8_t> header, uint32_t crc1);

} // namespace vkt::image

namespace vkt {

// Only images longer than this are checked; anything shorter is "Wrong size".
inline constexpr int32_t ImageLengthFloor = 0x10000;

} // namespace vkt
