// The fault soak: random device operations (connect, read, erase, write, exit) through the
// program's routines against both simulated receivers, with the simulator's named faults switched
// on at random, on virtual time (the line modelled as a UART both ways).
//
//   bench/run soak [SEED] [--operations N] [--verbose]
//
// Without SEED it takes one from the clock. It prints the seed first, so a failing run can be
// repeated, then one line per broken promise, then the summary line and the figures:
//   soak.problems         broken promises (0 when the soak passes)
//   soak.bound_share      the longest run of any routine as a share of its time bound
//   soak.simulated        simulated seconds
// Exit status 0 when the soak passed, 1 when it found a problem, 2 on wrong usage.

#include "sim/FaultSoak.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    vkt::sim::SoakOptions o;
    o.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) % 1'000'000'000;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--operations" && i + 1 < argc) {
            o.operations = static_cast<int>(std::strtol(argv[++i], &end, 10));
            if (*end || o.operations < 1) {
                std::fprintf(stderr, "bench_soak: --operations takes a count of 1 or more\n");
                return 2;
            }
        } else {
            o.seed = std::strtoull(arg.c_str(), &end, 10);
            if (arg.empty() || *end) {
                std::fprintf(stderr, "usage: bench_soak [SEED] [--operations N] [--verbose]\n");
                return 2;
            }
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
    for (const std::string& p : r.problems)
        std::printf("problem %s\n", p.c_str());
    std::printf("%s\n", r.summary().c_str());
    std::printf("soak.problems: %zu\n", r.problems.size());
    std::printf("soak.bound_share: %.3f\n", r.largestBoundShare);
    std::printf("soak.simulated: %.1f s (in %.2f s)\n", static_cast<double>(r.virtualMs) / 1000.0, seconds);
    return r.passed() ? 0 : 1;
}
