#pragma once
// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, start 0xFFFFFFFF, no final
// XOR. The one CRC of the program: image checks, repair, the write's CRC check and pack.
//
// A range may be fed in pieces: pass each result in as the next running value. The result does
// not depend on where the range is cut.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vkt {

inline constexpr uint32_t Crc32Start = 0xFFFFFFFFu;

// The running value after `count` more bytes; a count of 0 or less returns `running` unchanged.
uint32_t crc32mpeg2(uint32_t running, const void* data, std::ptrdiff_t count);

inline uint32_t crc32mpeg2(uint32_t running, std::span<const uint8_t> bytes)
{
    return crc32mpeg2(running, bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()));
}

// Entry i: the CRC register after byte i entered an empty register.
const std::array<uint32_t, 256>& crc32mpeg2Table();

// The inner methods, each giving the same values as crc32mpeg2. The tests hold them against a
// bit-by-bit reference; the benchmark holds crc32mpeg2 against the one-byte table loop.
namespace crc32detail {
uint32_t byteTable(uint32_t running, const uint8_t* data, std::size_t count);
uint32_t slicedBy8(uint32_t running, const uint8_t* data, std::size_t count);
// Carry-less multiplication folding; only where the processor has it.
bool foldingAvailable();
uint32_t folded(uint32_t running, const uint8_t* data, std::size_t count);
} // namespace crc32detail

} // namespace vkt
