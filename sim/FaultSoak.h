#pragma once
// The fault soak: a long run of random device operations (connect, read, erase, write, exit)
// through the program's own routines against both simulated receivers on virtual time, with the
// receivers' named faults switched on at random. After each operation it checks the promises the
// program makes to its user:
//   - a read that reported success holds exactly the flash's bytes;
//   - a write that reported success left the flash equal to the file;
//   - an erase that reported success left the erased range at 0xFF;
//   - every failure was reported (a failure line in the log, or a box; a connection that never
//     saw the prompt is reported by whoever runs the routine, as vktflash does with its exit code);
//   - no routine ran past its time bound (see FaultSoak.cpp for how each bound is made).
// The same seed gives the same run.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::sim {

struct SoakOptions {
    uint64_t seed = 1;
    int operations = 200;
    std::string folder;                               // an existing folder for loader and data files
    std::function<void(const std::string&)> note;     // one line per operation, when set
};

struct SoakCount {
    int ran = 0;
    int succeeded = 0;
    int failed = 0;
};

struct SoakReport {
    uint64_t seed = 0;
    std::map<std::string, SoakCount> operations;      // by "connect", "read", "erase", "write", "exit"
    std::map<std::string, int> faults;                // how often each fault was switched on
    std::vector<std::string> problems;                // each broken promise, with its operation
    double largestBoundShare = 0;                     // the longest run as a share of its bound
    int64_t virtualMs = 0;                            // simulated time, both receivers together

    bool passed() const { return problems.empty(); }
    int total() const;
    // "soak seed 7: 200 operations (...), 143 faults, 0 problems, longest run 61% of its bound"
    std::string summary() const;
};

SoakReport runFaultSoak(const SoakOptions& options);

// Every fault the soak switches on, by the simulator's names.
std::vector<std::string_view> soakFaultNames();

} // namespace vkt::sim
