#include "link/Session.h"

#include <algorithm>
#include <cstdio>

namespace vkt {

void sendNumber(Line& line, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        line.writeChar(static_cast<uint8_t>(value >> shift));
        line.pause(1);
    }
}

std::string hexDigits(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

std::string connectFailureLine(const MessageTable& msg, int step)
{
    return msg[msg::Connectfail] + " (" + std::to_string(step) + ")";
}

std::string completionLine(const MessageTable& msg, msg::Slot done, int64_t startedMs, int64_t nowMs)
{
    const int64_t elapsed = std::max<int64_t>(nowMs - startedMs, 0);
    return msg[done] + msg[msg::Time] + std::to_string(elapsed / 60000) + " min " +
           std::to_string(elapsed % 60000 / 1000) + " s.";
}

} // namespace vkt
