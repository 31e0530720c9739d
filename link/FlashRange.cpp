/*
 * Decides whether a range fits the flash and words the refusal when it does not. insideFlash gives
 * the verdict, and flashRangeRefusal turns a no into a sentence, using flashRangeText for both the
 * range asked for and the chip's own.
 */
#include "link/FlashRange.h"

#include "core/NumberConversion.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"

#include <algorithm>

namespace vkt {

uint32_t flashChipSize(bool twoMegabyteMark)
{
    return twoMegabyteMark ? TwoMegabyteChip : FourMegabyteChip;
}

uint32_t flashBase(const ReceiverModel& model)
{
    return static_cast<uint32_t>(strToInt(model.defaultAddress));
}

bool insideFlash(const ReceiverModel& model, uint32_t chipSize, uint32_t address, int64_t length)
{
    // In 64 bits the end cannot wrap: 0xFFFFFFFF plus 2 stays 0x100000001, where 32 bits would
    // give 1.
    const uint64_t start = address;
    const auto within = [&](uint64_t base) {
        // The sign is tested first, since the cast would turn a negative length into a huge one.
        return length >= 0 && start >= base && start + static_cast<uint64_t>(length) <= base + chipSize;
    };
    return within(flashBase(model)) || within(BootWindow);
}

std::string flashRangeText(uint32_t address, int64_t length)
{
    const auto last = static_cast<uint32_t>(uint64_t{address} + static_cast<uint64_t>(std::max<int64_t>(length, 1)) - 1);
    return "0x" + hexDigits(address, 8) + "-0x" + hexDigits(last, 8);
}

std::optional<std::string> flashRangeRefusal(const ReceiverModel& model, uint32_t chipSize, uint32_t address,
                                             int64_t length)
{
    if (insideFlash(model, chipSize, address, length))
        return std::nullopt;
    const std::string owner = model.name.empty() ? std::string() : " of the " + std::string(model.name);
    return "The range " + flashRangeText(address, length) + " lies outside the " + std::to_string(chipSize >> 20) +
           " MB flash" + owner + " (" + flashRangeText(flashBase(model), chipSize) + ")";
}

} // namespace vkt
