/*
 * Models the flash chip as an array of bytes that changes the way NOR cells do: programming ANDs
 * new data in, and an erase sets bits back to 1. Sector erases take their bounds from SectorTable,
 * and the whole content can be loaded from an image file and saved back. Reads wrap round at the
 * chip's end, while programming stops there.
 */
#include "sim/NorFlash.h"

#include "link/SectorTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vkt::sim {

namespace {

constexpr uint16_t Device2MB = 0x005B;

} // namespace

uint32_t NorFlash::sizeFor(const ChipId& chip)
{
    return chip.device == Device2MB ? Size2MB : Size4MB;
}

std::vector<uint8_t> NorFlash::pattern(uint32_t size)
{
    // xorshift32 from a fixed seed: no run of 0xFF and no two blocks alike, so a read of the wrong
    // place or an erase that did not happen shows.
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x6010'3010;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

NorFlash::NorFlash(uint32_t size) : cells_(pattern(size))
{
}

std::string NorFlash::read(uint32_t offset, uint32_t count) const
{
    std::string out(count, '\0');
    for (uint32_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(at(offset + i));
    return out;
}

bool NorFlash::program(uint32_t offset, std::span<const uint8_t> data)
{
    // The offset is compared first, so size() - offset cannot wrap below zero. On a 2 MB chip, 4
    // bytes at 0x1FFFFE give false and a count of 2: the part that fits is still programmed.
    const bool fits = offset <= size() && data.size() <= size() - offset;
    const size_t count = offset >= size() ? 0 : std::min<size_t>(data.size(), size() - offset);
    for (size_t i = 0; i < count; ++i)
        cells_[offset + i] &= data[i];
    return fits;
}

bool NorFlash::program(uint32_t offset, std::string_view data)
{
    return program(offset, std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

void NorFlash::eraseChip()
{
    std::fill(cells_.begin(), cells_.end(), 0xFF);
}

NorFlash::Span NorFlash::sectorOf(uint32_t offset)
{
    // Subtracting the sector's start, rather than adding its size, keeps the comparison from
    // overflowing. An offset that no sector holds falls through to the last one.
    for (const FlashSector& s : SectorTable)
        if (offset >= s.offset() && offset - s.offset() < s.size)
            return {s.offset(), s.size};
    const FlashSector& last = SectorTable.back();
    return {last.offset(), last.size};
}

NorFlash::Span NorFlash::eraseSector(uint32_t offset)
{
    const Span s = sectorOf(offset % size());
    // A sector that runs past the chip's end is filled only up to the last cell, while the
    // returned span keeps the table's size.
    const uint32_t end = std::min(s.offset + s.size, size());
    std::fill(cells_.begin() + s.offset, cells_.begin() + end, 0xFF);
    return s;
}

void NorFlash::load(std::span<const uint8_t> data)
{
    std::copy_n(data.begin(), std::min<size_t>(data.size(), cells_.size()), cells_.begin());
}

bool NorFlash::loadFile(const std::string& path, bool& found, std::string& error)
{
    std::error_code ec;
    found = std::filesystem::exists(path, ec);
    if (!found)
        return true;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    load(data);
    return true;
}

bool NorFlash::saveFile(const std::string& path, std::string& error) const
{
    // Written beside the file and renamed over it, so a stop half-way never leaves a cut image.
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(cells_.data()), static_cast<std::streamsize>(cells_.size()));
        // Flushing here brings a failed write to light before the stream closes; the end of the
        // block then closes the file ahead of the rename.
        if (!out.flush()) {
            error = "cannot write " + temp + ": " + std::strerror(errno);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        error = "cannot replace " + path + ": " + ec.message();
        // The removal reuses ec, so the message has to be built before it.
        std::filesystem::remove(temp, ec);
        return false;
    }
    return true;
}

} // namespace vkt::sim
