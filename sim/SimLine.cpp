/*
 * Joins a host's serial port calls to a simulated Receiver on virtual time. Reads, writes and
 * changes of the port first call settle() where arrived bytes matter, so these reach input_ at the
 * rate that held until then. Time moves in pause() and while queued bytes drain, and polling
 * without either is counted so that an endless wait ends in an exception.
 */
#include "sim/SimLine.h"

#include <algorithm>
#include <stdexcept>

namespace vkt::sim {

SimLine::SimLine(Receiver& receiver, int receiverPort, Options options)
    : receiver_(receiver), receiverPort_(receiverPort), options_(std::move(options))
{
}

std::string SimLine::deviceName(int port)
{
    return "COM" + std::to_string(port);
}

std::string SimLine::shownName(int port) const
{
    return options_.deviceName ? options_.deviceName(port) : deviceName(port);
}

void SimLine::open()
{
    if (open_)
        return;
    settle();
    if (options_.missingPorts.contains(port_)) {
        record(EventKind::OpenFailed, port_);
        throw LineError("Specified device not found (" + shownName(port_) + ").");
    }
    open_ = true;
    // Each opening starts from these values, so a rate or flow setting made while closed does not
    // last.
    rate_ = PowerOnRate;
    cts_ = true;
    wireFree_ = 0;
    input_.clear();
    record(EventKind::Open, port_);
}

void SimLine::close()
{
    if (!open_)
        return;
    settle();
    // The receiver on this port sees the end of the connection.
    if (attached())
        receiver_.hostClosed();
    open_ = false;
    input_.clear();
    record(EventKind::Close, port_);
}

void SimLine::setPortNumber(int number)
{
    if (open_)
        throw LineError("Can't perform this operation while port is open");
    port_ = number;
    record(EventKind::SetPort, number);
}

void SimLine::setBaudRate(int rate)
{
    // What arrived so far was framed at the old rate.
    settle();
    rate_ = rate;
    record(EventKind::SetRate, rate);
}

void SimLine::setCtsFlow(bool on)
{
    cts_ = on;
    record(EventKind::SetCts, on ? 1 : 0);
}

void SimLine::writeChar(uint8_t byte)
{
    writeText(std::string_view(reinterpret_cast<const char*>(&byte), 1));
}

void SimLine::writeText(std::string_view bytes)
{
    settle();
    for (char c : bytes) {
        if (attached())
            receiver_.fromHost(static_cast<uint8_t>(c), rate_);
        else
            record(EventKind::Dropped, static_cast<uint8_t>(c));
    }
    sent(bytes.size());
}

void SimLine::sent(std::size_t bytes)
{
    if (!uart())
        return;
    // New bytes queue behind those still leaving; on an idle wire they start now.
    wireFree_ = std::max(receiver_.nowNs(), wireFree_) + lineTime(rate_, static_cast<int64_t>(bytes));
    // A write returns when its bytes have left, or after WriteWaitMs.
    const Nanos deadline = receiver_.nowNs() + WriteWaitMs * NsPerMs;
    while (queuedNow() > 0 && receiver_.nowNs() < deadline) {
        stepQueue();
    }
    emptyPolls_ = 0;
}

int SimLine::queuedNow() const
{
    if (!uart())
        return 0;
    const Nanos left = std::max<Nanos>(wireFree_ - receiver_.nowNs(), 0);
    const Nanos perByte = lineTime(rate_, 1);
    // Rounds up, so a byte partly sent still counts: 2.5 byte times left are 3 bytes.
    const int clock = static_cast<int>((left + perByte - 1) / perByte);
    // A buffering adapter hides the bytes still crossing the wire; otherwise they count as queued
    // until the receiver takes them.
    const int driver = options_.bufferingAdapter ? 0 : static_cast<int>(receiver_.bytesInFlight());
    return std::max(clock, driver);
}

// Moves virtual time to the moment the next byte leaves: by the wire clock, or when the receiver
// takes it if the driver counts it.
void SimLine::stepQueue()
{
    const Nanos now = receiver_.nowNs();
    Nanos next = wireFree_ > now ? std::min(wireFree_, now + lineTime(rate_, 1)) : now;
    if (!options_.bufferingAdapter && receiver_.bytesInFlight() > 0)
        if (const std::optional<Nanos> taken = receiver_.nextTaken())
            next = wireFree_ > now ? std::min(next, *taken) : *taken;
    // At least one nanosecond passes, or a loop waiting for the queue could stand still.
    receiver_.advanceTo(std::max(next, now + 1));
}

bool SimLine::readChar(uint8_t& byte)
{
    settle();
    polled(input_.empty());
    if (!open_ || input_.empty())
        return false;
    byte = static_cast<uint8_t>(input_.front());
    input_.erase(0, 1);
    return true;
}

std::string SimLine::readText()
{
    settle();
    polled(input_.empty());
    std::string text;
    // Takes everything and leaves input_ empty in one go.
    if (open_)
        text.swap(input_);
    return text;
}

int SimLine::bytesWaiting()
{
    settle();
    polled(input_.empty());
    return open_ ? static_cast<int>(input_.size()) : 0;
}

// Asking moves time on by one step while bytes are queued, so a host that loops on this count sees
// it fall without calling pause().
int SimLine::bytesQueued()
{
    if (queuedNow() == 0)
        return 0;
    stepQueue();
    emptyPolls_ = 0;
    return queuedNow();
}

void SimLine::purgeRead()
{
    settle();
    input_.clear();
    record(EventKind::PurgeRead);
}

void SimLine::purgeReadWrite()
{
    settle();
    input_.clear();
    record(EventKind::PurgeReadWrite);
}

void SimLine::pause(int ms)
{
    receiver_.advanceMs(ms);
    emptyPolls_ = 0;
    if (options_.onPause)
        options_.onPause(receiver_.nowMs());
}

// Counts as an empty poll, which also catches a loop that only watches the clock.
int64_t SimLine::ticks()
{
    polled(true);
    return receiver_.nowMs();
}

std::vector<SimLine::Event> SimLine::events(EventKind kind) const
{
    std::vector<Event> picked;
    for (const Event& e : events_)
        if (e.kind == kind)
            picked.push_back(e);
    return picked;
}

void SimLine::settle()
{
    if (attached()) {
        // The inner minimum keeps the unsigned subtraction from wrapping. With a full queue the
        // room is 0, and what arrives is lost.
        const size_t room = static_cast<size_t>(QueueSize) - std::min(input_.size(), size_t(QueueSize));
        input_ += receiver_.toHost(rate_, room);
    } else {
        receiver_.loseToHost();
    }
}

void SimLine::record(EventKind kind, int value)
{
    events_.push_back({receiver_.nowMs(), kind, value});
}

void SimLine::polled(bool empty)
{
    if (!empty) {
        emptyPolls_ = 0;
        return;
    }
    if (options_.emptyPollLimit <= 0)
        return;
    // With a limit of 3 the fourth empty poll in a row throws; a limit of 0 or less turns the
    // check off.
    if (++emptyPolls_ > options_.emptyPollLimit)
        throw std::logic_error("SimLine polled " + std::to_string(options_.emptyPollLimit) +
                               " times without a pause: virtual time moves only in pause()");
}

} // namespace vkt::sim
