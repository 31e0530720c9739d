/*
 * Turns the text of a rate or a Delay into a checked number.
 */
#include "link/LinkOptions.h"

#include "core/NumberConversion.h"

namespace vkt {

std::optional<int> baudIndexOfRate(std::string_view text)
{
    // Compared as text, so "019200" finds no row although its value is listed.
    for (int i = 0; i < BaudRowCount; ++i)
        if (text == std::to_string(BaudRows[i].rate))
            return i;
    return std::nullopt;
}

int checkedDelay(std::string_view text)
{
    const int32_t delay = strToInt(text);
    if (delay > MaxDelayMs)
        throw ConvertError(text);
    return delay;
}

} // namespace vkt
