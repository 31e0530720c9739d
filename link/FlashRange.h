#pragma once
// Where a model's flash lies in the loader's address space, and whether a range fits inside it.
// The loader drops the address bits above the chip's size, so a range that runs past the chip's
// end reads, erases or writes the chip's start instead: every range is checked before a byte of
// its command goes out.

#include <cstdint>
#include <optional>
#include <string>

namespace vkt {

struct ReceiverModel;

inline constexpr uint32_t FourMegabyteChip = 0x400000;
inline constexpr uint32_t TwoMegabyteChip = 0x200000;
// The Address list's last entry: the processor's boot address, where the flash shows up as well.
inline constexpr uint32_t BootWindow = 0xBFC00000;

// What the identification leaves us to go by: 2 MB with the 2 MB mark, else 4 MB, the largest
// chip the receivers carry.
uint32_t flashChipSize(bool twoMegabyteMark);

// The model's first flash address: the address its images go to.
uint32_t flashBase(const ReceiverModel& model);

// Whether [address, address + length) lies inside the chip of `chipSize` bytes at the model's
// base, or at the boot window. A range of no bytes lies inside when its address does (or is the chip's end).
bool insideFlash(const ReceiverModel& model, uint32_t chipSize, uint32_t address, int64_t length);

// "0xB0000000-0xB03FFFFF": the first and the last address of `length` bytes from `address` (a
// range of no bytes shows its first address twice).
std::string flashRangeText(uint32_t address, int64_t length);

// Nothing when the range lies inside; else the sentence that says so, e.g. "The range
// 0xB0300000-0xB03003FF lies outside the 2 MB flash of the VKT6010 (0xB0000000-0xB01FFFFF)".
std::optional<std::string> flashRangeRefusal(const ReceiverModel& model, uint32_t chipSize, uint32_t address,
                                             int64_t length);

} // namespace vkt
