#pragma once
// While a device command talks to the receiver, the signals that ask a program to end (SIGINT,
// SIGTERM, SIGHUP; Ctrl+C and Ctrl+Break in a Windows console) must not cut it off mid-sentence:
// a read would leave the loader sending, a write would leave it waiting for the rest of a block.
// They are noted instead, the routine stops at its next check point as Exit stops it, the
// receiver hears the goodbye, and the program ends with 128 + the signal's number. A second
// signal of the same kind ends the program at once, for a user who cannot wait.

#include <string>

namespace vkt {

class StopSignals {
public:
    // Catches the signals until destroyed; then their earlier handling is back.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that came (SIGINT, SIGTERM or SIGHUP), 0 while none has.
    int received() const;

    // "SIGINT", or "Ctrl+Break" where the console sent that.
    std::string name() const;
    // 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
    static int exitCode(int signal);
};

} // namespace vkt
