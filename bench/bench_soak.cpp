// The fault soak: random device operations (connect, read, erase, write, exit) through the
// program's routines against both simulated receivers, with the simulator's named faults and the
// wire's faults switched on at random, on virtual time (the line modelled as a UART both ways).
//
//   bench/run soak [N [SEED]] [--verbose] [--named-only] [--one-fault]
//
// N operations (default 100000); without SEED it takes one from the clock. It prints the seed
// first, so a run can be repeated, then one line per broken promise (the first 20 of each kind
// unless --verbose), then
// the summary line and the figures:
//   soak.operations       operations run
//   soak.succeeded        operations that succeeded and kept the invariant
//   soak.failed_cleanly   operations that failed, said so and kept the invariant
//   soak.broken           operations that broke the invariant: a success with bytes that are not
//                         the flash (or a flash that is not the file), or a failed read that
//                         changed the user's file (0 when the program keeps its promise)
//   soak.problems         every broken promise, the invariant's and the others (the time bounds,
//                         a failure nobody was told of)
//   soak.fault.NAME       how often each fault was drawn
//   soak.time             wall-clock time of the run
//   soak.rate             operations per wall-clock second
//   soak.bound_share      the longest run of any routine as a share of its time bound
//   soak.simulated        simulated time
// --one-fault lets at most one fault strike each read.
// --named-only runs the receivers' named faults alone, with a connection switched often and no
// file of the user's at a read's path (the soak of the test suite's fixed run).
// Exit status 0 when the soak passed, 1 when it found a problem, 2 on wrong usage.

#include "soak/FaultSoak.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vkt::sim::SoakOptions o;
    o.operations = 100000;
    o.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1'000'000'000;
    bool verbose = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--one-fault") {
            o.oneFaultPerRead = true;
        } else if (arg == "--named-only") {
            o.wireFaults = false;
            o.userFiles = false;
        } else if (positional == 0 && !arg.empty() && arg[0] != '-') {
            o.operations = static_cast<int>(std::strtol(arg.c_str(), &end, 10));
            if (*end || o.operations < 1) {
                std::fprintf(stderr, "bench_soak: N is a count of 1 or more\n");
                return 2;
            }
            ++positional;
        } else if (positional == 1 && !arg.empty() && arg[0] != '-') {
            o.seed = std::strtoull(arg.c_str(), &end, 10);
            if (*end) {
                std::fprintf(stderr, "bench_soak: SEED is a decimal number\n");
                return 2;
            }
            ++positional;
        } else {
            std::fprintf(stderr, "usage: bench_soak [N [SEED]] [--verbose] [--named-only] [--one-fault]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_soak: no temporary folder\n");
        return 1;
    }
    o.folder = dir.path().toStdString();
    if (verbose)
        o.note = [](const std::string& line) { std::printf("  %s\n", line.c_str()); };
    std::printf("soak.seed: %llu\n", static_cast<unsigned long long>(o.seed));
    std::fflush(stdout);

    const auto started = std::chrono::steady_clock::now();
    const vkt::sim::SoakReport r = vkt::sim::runFaultSoak(o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (const auto& [kind, list] : {std::pair{"broken", &r.broken}, std::pair{"problem", &r.problems}}) {
        const std::size_t shown = verbose ? list->size() : std::min<std::size_t>(list->size(), 20);
        for (std::size_t i = 0; i < shown; ++i)
            std::printf("%s %s\n", kind, (*list)[i].c_str());
        if (list->size() > shown)
            std::printf("... and %zu more\n", list->size() - shown);
    }
    std::printf("%s\n", r.summary().c_str());
    std::printf("soak.operations: %d ops\n", r.total());
    std::printf("soak.succeeded: %d ops\n", r.succeeded);
    std::printf("soak.failed_cleanly: %d ops\n", r.failedCleanly);
    std::printf("soak.broken: %d ops\n", r.brokenOperations);
    std::printf("soak.problems: %zu\n", r.problems.size());
    for (const auto& [name, n] : r.faults)
        std::printf("soak.fault.%s: %d draws\n", name.c_str(), n);
    std::printf("soak.time: %.1f s\n", seconds);
    std::printf("soak.rate: %.0f ops/s\n", seconds > 0 ? r.total() / seconds : 0.0);
    std::printf("soak.bound_share: %.3f\n", r.largestBoundShare);
    std::printf("soak.simulated: %.1f s\n", static_cast<double>(r.virtualMs) / 1000.0);
    return r.passed() ? 0 : 1;
}
