#pragma once
// The command line's progress of a transfer: bytes, percent, rate and time left. On a terminal
// one line is redrawn in place; elsewhere (a log file, a pipe) a line is written at every tenth
// of the way, so a log grows by ten lines, not by one a block.

#include <cstdint>
#include <optional>
#include <string>

namespace vkt {

// " 45%  471040 of 1048576 bytes  11.2 KiB/s  0:52 left"; rate and time left read "--" until
// bytes have moved for a while.
std::string progressText(int64_t done, int64_t total, int64_t elapsedMs);

class ProgressMeter {
public:
    explicit ProgressMeter(bool terminal) : terminal_(terminal) {}

    // A transfer of `total` bytes starts now.
    void start(int64_t total, int64_t nowMs);
    // What to write for the new position, if anything: on a terminal "\r" and the redrawn line
    // (padded to cover a longer one before it), elsewhere a whole line with its newline. Once a
    // transfer has reached its total, nothing until the next start (a routine that sets the
    // position before the new total would draw it against the old one).
    std::optional<std::string> update(int64_t done, int64_t nowMs);
    // A redrawn line waits for its newline (before anything else is written).
    bool lineOpen() const { return lineLength_ > 0; }
    std::string closeLine();

private:
    bool terminal_;
    int64_t total_ = 0;
    int64_t startMs_ = 0;
    int64_t drawnMs_ = 0;
    int lastPercent_ = -1;
    int lastTenth_ = 0;
    bool ended_ = false;
    std::size_t lineLength_ = 0;
};

} // namespace vkt
