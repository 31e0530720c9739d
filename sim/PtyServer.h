#pragma once
// Runs a receiver in real time on the master of a pseudo-terminal: bytes the program writes reach
// the receiver when they are read, judged against the speed the program set on its end; the
// receiver's bytes are written to the master when they are due.

#if defined(__unix__) || defined(__APPLE__)

#include "sim/PseudoTerminal.h"
#include "sim/Receiver.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>

namespace vkt::sim {

struct ServeEnd {
    bool ok;
    std::string reason;
};

// Serves until `stop` is set (signals blocked except inside the wait, where `waitMask` applies),
// or until standard input closes when `watchStdin`, or the pseudo-terminal fails. `beforeWait`,
// when given, runs each time the server is about to wait for the line (a test makes the server
// late with it, as a busy machine does).
ServeEnd servePty(Receiver& receiver, const PseudoTerminal& pty, std::chrono::steady_clock::time_point start,
                  bool watchStdin, const std::atomic<bool>& stop, const sigset_t& waitMask,
                  const std::function<void()>& beforeWait = {});

} // namespace vkt::sim

#endif
