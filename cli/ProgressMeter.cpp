/*
 * Turns byte positions and clock values given by the caller into progress text, and writes nothing
 * itself. A transfer runs start, then update for each new position, then closeLine before other
 * output. The remembered percent, tenth and draw time decide whether an update is worth showing.
 */
#include "cli/ProgressMeter.h"

#include <cstdio>

namespace vkt {
namespace {

// Redraws of a terminal line that keep the rate and time left moving while the percent stands.
constexpr int64_t RedrawEveryMs = 500;
// Below this the rate says more about the start than about the line.
constexpr int64_t RateAfterMs = 500;
constexpr int BarWidth = 20;

std::string duration(int64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

int percentOf(int64_t done, int64_t total)
{
    // Rounds down, so 100 appears only once the total is reached: 1023 of 1024 bytes is 99. A
    // total of 0 counts as complete instead of dividing by zero.
    return total > 0 ? static_cast<int>(done * 100 / total) : 100;
}

} // namespace

std::string progressText(int64_t done, int64_t total, int64_t elapsedMs)
{
    char head[64];
    std::snprintf(head, sizeof head, "%3d%%  %lld of %lld bytes", percentOf(done, total),
                  static_cast<long long>(done), static_cast<long long>(total));
    std::string text = head;
    if (elapsedMs < RateAfterMs || done <= 0)
        return text + "  -- KiB/s  -:-- left";
    char rate[32];
    std::snprintf(rate, sizeof rate, "  %.1f KiB/s  ", static_cast<double>(done) * 1000.0 / 1024.0 / static_cast<double>(elapsedMs));
    // For 471040 of 1048576 bytes after 41000 ms this gives 50269 ms, which rounds up to 0:51.
    const int64_t leftMs = (total - done) * elapsedMs / done;
    return text + rate + duration((leftMs + 999) / 1000) + " left";
}

void ProgressMeter::start(int64_t total, int64_t nowMs)
{
    total_ = total;
    startMs_ = nowMs;
    drawnMs_ = nowMs;
    // No percent equals -1, so the first update on a terminal is drawn at once, even at 0.
    lastPercent_ = -1;
    lastTenth_ = 0;
    ended_ = false;
}

std::optional<std::string> ProgressMeter::update(int64_t done, int64_t nowMs)
{
    if (total_ <= 0 || ended_)
        return std::nullopt;
    ended_ = done >= total_;
    const int percent = percentOf(done, total_);
    const std::string text = progressText(done, total_, nowMs - startMs_);
    if (!terminal_) {
        // A jump from 9 to 35 percent writes one line, not three.
        if (percent / 10 <= lastTenth_)
            return std::nullopt;
        lastTenth_ = percent / 10;
        return text + "\n";
    }
    if (percent == lastPercent_ && nowMs - drawnMs_ < RedrawEveryMs)
        return std::nullopt;
    lastPercent_ = percent;
    drawnMs_ = nowMs;
    const int filled = percent * BarWidth / 100;
    std::string line = "\r[";
    line.append(filled, '#').append(BarWidth - filled, ' ').append("] ").append(text);
    // Counted without the "\r" and before the padding, so the next line is measured against
    // visible text only.
    const std::size_t length = line.size() - 1;
    if (length < lineLength_)
        line.append(lineLength_ - length, ' ');
    lineLength_ = length;
    return line;
}

std::string ProgressMeter::closeLine()
{
    if (!lineOpen())
        return {};
    lineLength_ = 0;
    lastPercent_ = -1;
    return "\n";
}

} // namespace vkt
