#include "link/LinkOptions.h"

namespace vkt {

std::optional<int> baudIndexOfRate(std::string_view text)
{
    for (int i = 0; i < BaudRowCount; ++i)
        if (text == std::to_string(BaudRows[i].rate))
            return i;
    return std::nullopt;
}

} // namespace vkt
