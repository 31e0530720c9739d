// The CRC routine against the plain one-byte table loop of the same CRC, on one 16 MiB buffer,
// side by side in one run: both are repeated and their runs interleaved at random, so a busy
// neighbour on the machine slows both alike.
//
// Figures, after Google Benchmark's own table (medians of the repetitions, MB = 10^6 bytes):
//   crc32.buffer_size            the buffer, in MiB
//   crc32.method                 what the routine uses on this processor
//   crc32.bytewise.throughput    the one-byte table loop
//   crc32.routine.throughput     the routine every caller uses
//   crc32.sliced.throughput      the routine's fallback where the processor has no carry-less multiply
//   crc32.ratio_routine_to_bytewise   routine throughput / one-byte loop throughput
// The program fails when the methods do not give the same CRC.

#include "core/Crc32Mpeg2.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t BufferBytes = std::size_t{16} << 20;

const std::vector<uint8_t>& buffer()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(BufferBytes);
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i < b.size(); i += 8) {
            const uint64_t word = random();
            for (int k = 0; k < 8; ++k)
                b[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
        return b;
    }();
    return bytes;
}

using Method = uint32_t (*)(uint32_t, const uint8_t*, std::size_t);

uint32_t routine(uint32_t running, const uint8_t* data, std::size_t count)
{
    return vkt::crc32mpeg2(running, data, static_cast<std::ptrdiff_t>(count));
}

struct Row {
    const char* name;
    Method method;
};
constexpr Row Methods[] = {
    {"bytewise", vkt::crc32detail::byteTable},
    {"routine", routine},
    {"sliced", vkt::crc32detail::slicedBy8},
};

void run(benchmark::State& state, Method method)
{
    const std::vector<uint8_t>& bytes = buffer();
    for (auto _ : state) {
        uint32_t crc = method(vkt::Crc32Start, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// Keeps Google Benchmark's table and collects each repetition's throughput.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    FigureReporter() : ConsoleReporter(OO_Tabular) {}

    std::map<std::string, std::vector<double>> bytesPerSecond;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            const auto rate = r.counters.find("bytes_per_second");
            if (!r.error_occurred && r.run_type == Run::RT_Iteration && rate != r.counters.end())
                bytesPerSecond[r.run_name.function_name].push_back(rate->second.value);
        }
    }

    double median(const std::string& name) const
    {
        const auto it = bytesPerSecond.find(name);
        if (it == bytesPerSecond.end() || it->second.empty())
            return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Interleaved repetitions unless the caller says otherwise; later flags win.
    std::vector<char*> args{argv[0]};
    std::string repetitions = "--benchmark_repetitions=7";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string minTime = "--benchmark_min_time=0.3";
    args.insert(args.end(), {repetitions.data(), interleave.data(), minTime.data()});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    const std::vector<uint8_t>& bytes = buffer();
    const uint32_t expected = vkt::crc32detail::byteTable(vkt::Crc32Start, bytes.data(), bytes.size());
    bool same = true;
    for (const Row& row : Methods) {
        const uint32_t crc = row.method(vkt::Crc32Start, bytes.data(), bytes.size());
        if (crc != expected) {
            std::fprintf(stderr, "crc32: %s gives %08X where the one-byte loop gives %08X\n", row.name, crc, expected);
            same = false;
        }
        benchmark::RegisterBenchmark(row.name, run, row.method)->Unit(benchmark::kMillisecond);
    }
    if (!same)
        return 1;

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double bytewise = reporter.median("bytewise");
    const double fast = reporter.median("routine");
    std::printf("crc32.buffer_size: %zu MiB\n", BufferBytes >> 20);
    std::printf("crc32.method: %s\n", vkt::crc32detail::foldingAvailable() ? "carry-less multiply folding" : "slicing by 8");
    std::printf("crc32.crc: %08X (all methods)\n", expected);
    for (const Row& row : Methods)
        std::printf("crc32.%s.throughput: %.0f MB/s\n", row.name, reporter.median(row.name) / 1e6);
    if (bytewise > 0)
        std::printf("crc32.ratio_routine_to_bytewise: %.1f\n", fast / bytewise);
    return 0;
}
