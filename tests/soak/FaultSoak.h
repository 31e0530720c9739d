#pragma once
// The fault soak: a long run of random device operations (connect, read, erase, write, exit)
// through the program's own routines against both simulated receivers on virtual time, with the
// receivers' named faults switched on at random, and (unless told otherwise) faults of the wire
// anywhere in a read's or write's stream: a stall before or inside a block, a late or a duplicated
// copy, a run of 0x00 or 0xFF, a lost or changed byte either way, a lost '+', 'N' or 'X'. Both
// receivers stay connected; each operation picks one, its Delay (0 to 5), its range (chip ends and
// the 2 MB edge among them), and connects again only when the last one left the link unusable.
// After each operation it checks the promises the program makes to its user:
//   - a read that reported success holds exactly the flash's bytes, and a read that failed left
//     the user's file at its path as it was (the soak puts one there first);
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
    // Faults of the wire, and the operation mix they are meant for (mostly reads, connections
    // kept). Off: the receivers' named faults only, a connection switched often.
    bool wireFaults = true;
    // A file the user already had stands at a read's path; a failed read must leave it alone.
    bool userFiles = true;
    // One fault at a time: at most one strikes a read (a named one or one of the wire), none a
    // write or an erase, and none the read after an operation that met one or failed. Two faults
    // can make up for each other (a block lost and a copy of its neighbour in its place leave a
    // stream with the right count and right check bytes), which no reader of this protocol can
    // tell without reading every block twice.
    bool oneFaultPerRead = false;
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
    // The operations that broke the invariant: a success with bytes that are not the flash (or a
    // flash that is not the file), or a failure that changed the user's file.
    std::vector<std::string> broken;
    int brokenOperations = 0;                         // an erase may break it for several sectors
    std::vector<std::string> problems;                // every other broken promise, with its operation
    int succeeded = 0;                                // all operations, by outcome
    int failedCleanly = 0;
    double largestBoundShare = 0;                     // the longest run as a share of its bound
    int64_t virtualMs = 0;                            // simulated time, both receivers together

    bool passed() const { return broken.empty() && problems.empty(); }
    int total() const;
    // "soak seed 7: 200 operations (...), 143 faults of 20 kinds, 0 problems (0 broke the
    // invariant), longest run 61% of its bound, 84 s simulated"
    std::string summary() const;
};

SoakReport runFaultSoak(const SoakOptions& options);

// Every fault the soak switches on, by the simulator's names.
std::vector<std::string_view> soakFaultNames();

} // namespace vkt::sim
