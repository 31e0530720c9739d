/*
 * Answers questions about a recorded line by walking its entries in order, and turns entries into
 * text for logs and failure messages. Filtering by direction copies the matching entries into a
 * new trace, so queries can be chained, and an index found there counts within the copy. What was
 * sent covers every entry, while what was taken covers just those that reached the far end.
 */
#include "sim/Trace.h"

#include <cstdio>

namespace vkt::sim {

namespace {

Trace only(const std::vector<TraceEntry>& all, Direction dir)
{
    std::vector<TraceEntry> picked;
    for (const TraceEntry& e : all)
        if (e.dir == dir)
            picked.push_back(e);
    return Trace(std::move(picked));
}

// Each form is eight characters wide, 0x41 'A' as well as 0x0D CR with its trailing space, so what
// follows lines up.
std::string shown(uint8_t byte)
{
    char text[16];
    if (byte >= 0x20 && byte < 0x7F)
        std::snprintf(text, sizeof text, "0x%02X '%c'", byte, byte);
    else if (byte == '\r')
        std::snprintf(text, sizeof text, "0x%02X CR ", byte);
    else if (byte == '\n')
        std::snprintf(text, sizeof text, "0x%02X LF ", byte);
    else
        std::snprintf(text, sizeof text, "0x%02X    ", byte);
    return text;
}

} // namespace

Trace Trace::fromHost() const
{
    return only(entries_, Direction::FromHost);
}

Trace Trace::toHost() const
{
    return only(entries_, Direction::ToHost);
}

std::string Trace::bytes() const
{
    std::string out;
    for (const TraceEntry& e : entries_)
        if (e.reached())
            out += static_cast<char>(e.seen);
    return out;
}

std::string Trace::sentBytes() const
{
    std::string out;
    for (const TraceEntry& e : entries_)
        out += static_cast<char>(e.sent);
    return out;
}

std::optional<size_t> Trace::find(std::string_view text, size_t from) const
{
    std::string taken;
    // Runs parallel to taken: where[k] is the entry that gave taken[k]. With entries A, a lost X
    // and B, taken is AB and where holds 0 and 2, so finding B gives 2.
    std::vector<size_t> where;
    for (size_t i = from; i < entries_.size(); ++i) {
        if (entries_[i].reached()) {
            taken += static_cast<char>(entries_[i].seen);
            where.push_back(i);
        }
    }
    const size_t at = taken.find(text);
    // An empty text matches at 0 even when nothing was taken, and where would then have no element
    // to read.
    if (at == std::string::npos || text.empty())
        return std::nullopt;
    return where[at];
}

std::string Trace::dump() const
{
    std::string out;
    for (const TraceEntry& e : entries_)
        out += describe(e) + "\n";
    return out;
}

std::string describe(const TraceEntry& e)
{
    char head[64];
    // The part below a millisecond is cut to whole microseconds: 1234567890 ns prints as 1234.567.
    std::snprintf(head, sizeof head, "%10lld.%03lld ms  %s  ", static_cast<long long>(e.ns / NsPerMs),
                  static_cast<long long>(e.ns % NsPerMs / 1000),
                  e.dir == Direction::FromHost ? "host->rx" : "rx->host");
    std::string line = head + shown(e.sent) + "  at " + std::to_string(e.rate);
    switch (e.fate) {
    case Fate::Pending: return line + "  on its way";
    case Fate::Clean: return line + "  ok";
    case Fate::Lost: return line + "  lost";
    case Fate::Garbled:
        return line + "  garbled, taken at " + std::to_string(e.peerRate) + " as " + shown(e.seen);
    }
    return line;
}

} // namespace vkt::sim
