#pragma once
// The NOR flash chip inside the simulated receiver. Erasing sets whole sectors (or the whole chip)
// to 0xFF; programming can only clear bits, so writing over data that was not erased leaves the
// AND of old and new. Addresses from the loader's commands become chip offsets by dropping the
// bits above the chip's size: 0xB0xxxxxx (VKT6010) and 0xA0xxxxxx (VKR3010, whose images go to
// 0xA0800000) both land at offset 0 and up, and an address beyond the chip mirrors into it, as an
// address bus that decodes only the chip's own lines would.

#include "sim/Faults.h"
#include "sim/Wire.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::sim {

// How long the chip takes; the loader answers when it is done.
struct FlashTimes {
    Nanos chipErase = 1500 * NsPerMs;
    Nanos sectorErase = 100 * NsPerMs;
    Nanos blockProgram = 5 * NsPerMs;   // one block of 1024 bytes
};

class NorFlash {
public:
    static constexpr uint32_t Size4MB = 0x400000;
    static constexpr uint32_t Size2MB = 0x200000;

    // The size a chip of these codes holds: 2 MB for device 0x005B, 4 MB for every other.
    static uint32_t sizeFor(const ChipId& chip);
    // The fixed content a chip has before anybody wrote it: the same pseudo-random bytes every run.
    static std::vector<uint8_t> pattern(uint32_t size);

    explicit NorFlash(uint32_t size = Size4MB);

    uint32_t size() const { return static_cast<uint32_t>(cells_.size()); }
    uint32_t offsetOf(uint32_t address) const { return address & (size() - 1); }
    std::span<const uint8_t> bytes() const { return cells_; }
    uint8_t at(uint32_t offset) const { return cells_[offset % size()]; }
    // `count` bytes from `offset`; past the end it goes on from offset 0.
    std::string read(uint32_t offset, uint32_t count) const;

    // Clears the bits that are clear in `data`, from `offset` on. Nothing past the end is touched;
    // false when `data` reaches past it.
    bool program(uint32_t offset, std::span<const uint8_t> data);
    bool program(uint32_t offset, std::string_view data);
    void eraseChip();
    // Erases the sector that holds `offset` (the sector dialog's layout, repeated past 4 MB never:
    // the chips hold 4 MB at most). Returns its start and size.
    struct Span {
        uint32_t offset;
        uint32_t size;
    };
    Span eraseSector(uint32_t offset);
    static Span sectorOf(uint32_t offset);

    // The content, whatever was there before: `data` from offset 0, the rest keeps its bytes.
    void load(std::span<const uint8_t> data);
    // From a file: a missing file leaves the content alone and returns true with `found` false.
    bool loadFile(const std::string& path, bool& found, std::string& error);
    bool saveFile(const std::string& path, std::string& error) const;

    FlashTimes times;

private:
    std::vector<uint8_t> cells_;
};

} // namespace vkt::sim
