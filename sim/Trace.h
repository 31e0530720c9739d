#pragma once
// The record of every byte on the simulated line, both ways, and the questions tests ask of it.

#include "sim/Wire.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::sim {

enum class Direction { FromHost, ToHost };

enum class Fate {
    Pending,   // still on its way (receiver to host only)
    Clean,     // taken as sent
    Garbled,   // taken as another byte: the two ends were at different rates
    Lost,      // nobody took it: receiver off, line closed or on another port, input queue full
};

struct TraceEntry {
    Nanos ns = 0;        // host to receiver: when written; receiver to host: when its stop bit arrives
    Direction dir = Direction::FromHost;
    uint8_t sent = 0;    // as its sender put it on the line
    uint8_t seen = 0;    // as the far end took it; equals `sent` unless garbled
    int rate = 0;        // the sender's rate
    int peerRate = 0;    // the far end's rate when it took the byte; 0 when it did not
    Fate fate = Fate::Pending;

    int64_t ms() const { return ns / NsPerMs; }
    bool reached() const { return fate == Fate::Clean || fate == Fate::Garbled; }
};

class Trace {
public:
    Trace() = default;
    explicit Trace(std::vector<TraceEntry> entries) : entries_(std::move(entries)) {}

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const TraceEntry& operator[](size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    Trace fromHost() const;
    Trace toHost() const;

    // The bytes as the far end took them, in order; lost and pending ones left out.
    std::string bytes() const;
    // The bytes as their senders put them on the line, all of them.
    std::string sentBytes() const;

    // Index of the first entry of the first run of bytes, from `from` on, that reached the far end
    // and spell `text` as taken there (lost bytes in between do not break a run).
    std::optional<size_t> find(std::string_view text, size_t from = 0) const;

    // One line per entry, as vktsim logs them; for failure messages.
    std::string dump() const;

private:
    std::vector<TraceEntry> entries_;
};

// "  1234.567 ms  host->rx  0x20 ' '   at 19200  ok"
std::string describe(const TraceEntry& entry);

} // namespace vkt::sim
