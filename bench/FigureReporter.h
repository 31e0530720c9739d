#pragma once
// The benchmarks' reporter: keeps Google Benchmark's table on the console and notes the seconds
// per iteration of every run, so a program can print its figures and ratios after the runs.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class FigureReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the figures are read from logs, where colour codes are noise.
    FigureReporter() : ConsoleReporter(OO_Tabular) {}

    // Keyed by "name" or "name/arg": the name without the timing suffixes the library adds.
    std::map<std::string, double> secondsPerRun;

    static std::string nameOf(const Run& run)
    {
        return run.run_name.args.empty() ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && run.iterations > 0)
                secondsPerRun[nameOf(run)] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
};
