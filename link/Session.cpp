/*
 * Shared helpers of the device routines: they send numbers byte by byte, wait for the line to fall
 * quiet and build the texts for outcomes and hex values. They keep no state between calls and work
 * only on the line, check point and message table passed in.
 */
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

int blockQuietMs(const Line& line, int delay)
{
    constexpr int CheckedBlockBits = (1024 + 1) * 10;
    const int rate = std::max(line.baudRate(), 1);
    // Rounded up, at ten bits a byte: at 38400 baud 10250000 / 38400 gives 267 ms, and the delay
    // comes on top.
    return (CheckedBlockBits * 1000 + rate - 1) / rate + delay;
}

QuietLine waitForQuietLine(Line& line, CheckPoint& check, int quietMs)
{
    constexpr int BoundFactor = 20;
    constexpr int BoundMinMs = 5000;
    const int64_t begun = line.ticks();
    // A quietMs of 267 gives a bound of 5340 ms, one of 100 the minimum of 5000.
    const int64_t bound = begun + std::max(BoundMinMs, BoundFactor * quietMs);
    int64_t lastHeard = begun;
    for (;;) {
        if (line.bytesWaiting() > 0) {
            // Whatever arrives is discarded and restarts the quiet period, so only the bound ends
            // the wait on a line that keeps sending.
            line.readText();
            lastHeard = line.ticks();
        }
        const int64_t now = line.ticks();
        if (now - lastHeard > quietMs)
            return QuietLine::Quiet;
        if (now > bound)
            return QuietLine::Babbling;
        line.pause(1);
        if (check.mustStop())
            return QuietLine::Stopped;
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
