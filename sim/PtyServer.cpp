#include "sim/PtyServer.h"

#if defined(__unix__) || defined(__APPLE__)

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace vkt::sim {

namespace {

Nanos since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

timespec untilDue(Nanos now, Nanos due)
{
    const Nanos wait = std::max<Nanos>(due - now, 0);
    return {static_cast<time_t>(wait / 1'000'000'000), static_cast<long>(wait % 1'000'000'000)};
}

// Whether the program has closed its end of the port.
bool hostHungUp(const PseudoTerminal& pty)
{
    if (!pty.showsHangUp())
        return false;
    pollfd master{pty.master(), POLLIN, 0};
    return ::poll(&master, 1, 0) > 0 && (master.revents & POLLHUP);
}

// Writes as much of `unwritten` as the program's input queue takes; a failure of the write ends
// the serving.
std::optional<ServeEnd> writeUnwritten(const PseudoTerminal& pty, std::string& unwritten)
{
    while (!unwritten.empty()) {
        const ssize_t n = ::write(pty.master(), unwritten.data(), unwritten.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;   // the program's input queue is full; POLLOUT says when it has room
        if (n < 0)
            return ServeEnd{false, std::string("write to pseudo-terminal: ") + std::strerror(errno)};
        unwritten.erase(0, static_cast<size_t>(n));
    }
    return std::nullopt;
}

// While nobody has the port open the master reports its hang-up at once: it is left out of the
// wait, and looked at this often for the program coming back.
constexpr Nanos LookForHostEvery = 10'000'000;

// When the receiver must be woken next: its own next byte is due, or a byte of the program's
// still crossing the wire (paced input) is taken and may bring an answer; with the port closed,
// at the latest when it is time to look for the program again. Nothing: only an event wakes it.
std::optional<Nanos> nextWake(Receiver& receiver, bool hostOpen, Nanos now)
{
    std::optional<Nanos> due = receiver.nextArrival();
    if (const std::optional<Nanos> taken = receiver.nextTaken())
        due = std::min(due.value_or(*taken), *taken);
    if (!hostOpen)
        due = std::min(due.value_or(now + LookForHostEvery), now + LookForHostEvery);
    return due;
}

} // namespace

ServeEnd servePty(Receiver& receiver, const PseudoTerminal& pty, std::chrono::steady_clock::time_point start,
                  bool watchStdin, const std::atomic<bool>& stop, const sigset_t& waitMask,
                  const std::function<void()>& beforeWait)
{
    std::string unwritten;
    std::array<char, 4096> buffer{};
    // Whether the program has the port open, as far as the master shows it (PseudoTerminal::
    // showsHangUp); bytes read mean it had, however briefly.
    bool hostOpen = false;
    bool tookBytes = false;
    // Takes what the program has sent. Normally at the moment it is read; but when something of
    // ours is due and not yet written (we were late: the machine was busy), the program sent it
    // before it could see that, so it is taken first, at the time we last looked. A write's
    // fillers that came while its answer was due are then fillers, not the next block's start.
    const auto takeWaiting = [&]() -> std::optional<ServeEnd> {
        for (;;) {
            const ssize_t n = ::read(pty.master(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            // Nobody has the slave open: everything sent before it closed has been read.
            if (n < 0 && errno == EIO && pty.showsHangUp())
                return std::nullopt;
            if (n < 0 && errno != EAGAIN)
                return ServeEnd{false, std::string("read from pseudo-terminal: ") + std::strerror(errno)};
            if (n <= 0)
                return std::nullopt;
            const Nanos now = since(start);
            if (const std::optional<Nanos> due = receiver.nextArrival(); !due || *due > now)
                receiver.advanceTo(now);
            const int rate = pty.hostRate();
            for (ssize_t i = 0; i < n; ++i)
                receiver.fromHost(static_cast<uint8_t>(buffer[static_cast<size_t>(i)]), rate);
            tookBytes = true;
        }
    };
    // Once standard input has closed, the bytes the program sent before it went must still reach
    // the receiver (and its log): at line pace they may still be crossing the wire.
    std::optional<Nanos> endingSince;
    constexpr Nanos endingAtMost = 5'000'000'000;
    while (!stop) {
        if (const std::optional<ServeEnd> failed = takeWaiting())
            return *failed;
        receiver.advanceTo(since(start));
        // The end of a connection, good or not: the receiver goes back to its boot monitor.
        const bool open = !hostHungUp(pty);
        if ((hostOpen || tookBytes) && !open) {
            receiver.hostClosed();
            unwritten.clear();
        }
        hostOpen = open;
        tookBytes = false;
        if (endingSince && (receiver.bytesInFlight() == 0 || since(start) - *endingSince > endingAtMost))
            return {true, "standard input closed"};
        if (open)
            unwritten += receiver.toHost(pty.hostRate());
        else
            receiver.loseToHost();
        if (const std::optional<ServeEnd> failed = writeUnwritten(pty, unwritten))
            return *failed;

        std::array<pollfd, 2> fds{{
            {open ? pty.master() : -1, static_cast<short>(POLLIN | (unwritten.empty() ? 0 : POLLOUT)), 0},
            {STDIN_FILENO, POLLIN, 0},
        }};
        const nfds_t count = watchStdin && !endingSince ? 2 : 1;
        const std::optional<Nanos> due = nextWake(receiver, open, since(start));
        timespec timeout{};
        if (due)
            timeout = untilDue(since(start), *due);
        if (beforeWait)
            beforeWait();
        if (::ppoll(fds.data(), count, due ? &timeout : nullptr, &waitMask) < 0) {
            if (errno == EINTR)
                continue;
            return {false, std::string("ppoll: ") + std::strerror(errno)};
        }

        if (fds[0].revents & (POLLERR | POLLNVAL))
            return {false, "pseudo-terminal failed"};
        // What came is taken at the top of the loop.
        if (watchStdin && !endingSince && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                endingSince = since(start);
                continue;
            }
        }
    }
    return {true, "stopped by signal"};
}

} // namespace vkt::sim

#endif
