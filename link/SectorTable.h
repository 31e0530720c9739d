#pragma once
// The 35 erase sectors of the first 4 MB of a VKT6010 flash: what the sector dialog shows for each
// and the address the sector erase sends. Built at compile time so captions, addresses and sizes
// come from one layout and cannot drift apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vkt {

inline constexpr std::size_t SectorCount = 35;
inline constexpr std::uint32_t SectorFlashBase = 0xB0000000;
// Index of the first sector above 2 MB ("200000-21FFFF"); a 2 MB chip has none from here on.
inline constexpr std::size_t FirstSectorAbove2MB = 19;

struct FlashSector {
    std::array<char, 16> captionText{};   // NUL-terminated, e.g. "2E0000-2FFFFF"
    std::uint32_t address = 0;            // as sent by the erase command
    std::uint32_t size = 0;

    constexpr std::string_view caption() const { return std::string_view(captionText.data()); }
    constexpr std::uint32_t offset() const { return address - SectorFlashBase; }
};

namespace detail {

// Upper-case hexadecimal with at least four digits: the boot sectors read "0000-7FFF", "8000-BFFF".
constexpr std::size_t appendHex(std::array<char, 16>& out, std::size_t pos, std::uint32_t value)
{
    int digits = 4;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    for (int d = digits - 1; d >= 0; --d)
        out[pos++] = "0123456789ABCDEF"[(value >> (4 * d)) & 0xF];
    return pos;
}

constexpr std::array<FlashSector, SectorCount> makeSectorTable()
{
    // Four small boot sectors, then uniform 128 KiB sectors up to 4 MB.
    constexpr std::array<std::uint32_t, 4> bootSizes{0x8000, 0x4000, 0x4000, 0x10000};
    constexpr std::uint32_t uniformSize = 0x20000;

    std::array<FlashSector, SectorCount> table{};
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < SectorCount; ++i) {
        const std::uint32_t size = i < bootSizes.size() ? bootSizes[i] : uniformSize;
        FlashSector& s = table[i];
        std::size_t pos = appendHex(s.captionText, 0, offset);
        s.captionText[pos++] = '-';
        appendHex(s.captionText, pos, offset + size - 1);
        s.address = SectorFlashBase + offset;
        s.size = size;
        offset += size;
    }
    return table;
}

} // namespace detail

inline constexpr std::array<FlashSector, SectorCount> SectorTable = detail::makeSectorTable();

// A choice of sectors: byte i set, sector i of the table.
using SectorFlags = std::array<std::uint8_t, SectorCount>;

} // namespace vkt
