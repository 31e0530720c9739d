// The block comparison on two large files that the page cache holds, for block sizes 1, 64 and
// 1024, and `cmp -s` on the same pair in the same run as the yardstick.
//
// Figures, after Google Benchmark's own table:
//   compare.blockN.throughput: bytes of one file compared per second, in GB/s (10^9 bytes)
//   compare.cmp.throughput:    the same for cmp
//   compare.ratio_blockN_time_to_cmp: the comparison's time over cmp's (below 1: faster than cmp)
// VKT_BENCH_MIB sets the file size (default 256), VKT_BENCH_DIR the folder (default: the temp folder).

#include "tools/CompareFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "bench/FigureReporter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::array<int, 3> BlockSizes = {1, 64, 1024};

struct Pair {
    QString first, second;
    int64_t size = 0;
};

Pair& pair()
{
    static Pair p;
    return p;
}

// Two files alike but for their last byte, so cmp too reads them to the end.
bool makePair(const QString& folder, int64_t size)
{
    Pair& p = pair();
    p.first = folder + QStringLiteral("/first.bin");
    p.second = folder + QStringLiteral("/second.bin");
    p.size = size;
    QFile a(p.first), b(p.second);
    if (!a.open(QIODevice::WriteOnly) || !b.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(20240501);
    std::vector<uint64_t> chunk((int64_t{1} << 20) / sizeof(uint64_t));
    for (int64_t written = 0; written < size;) {
        for (uint64_t& word : chunk)
            word = random();
        const auto n = std::min<int64_t>(static_cast<int64_t>(chunk.size() * sizeof(uint64_t)), size - written);
        const char* bytes = reinterpret_cast<const char*>(chunk.data());
        if (a.write(bytes, n) != n || b.write(bytes, n) != n)
            return false;
        written += n;
    }
    char last = 0;
    b.seek(size - 1);
    b.getChar(&last);
    b.seek(size - 1);
    b.putChar(static_cast<char>(last ^ 0x01));
    return true;
}

void BM_Compare(benchmark::State& state)
{
    const Pair& p = pair();
    for (auto _ : state) {
        vkt::FileSource first(p.first), second(p.second);
        if (!first.open() || !second.open()) {
            state.SkipWithError("cannot open the files");
            return;
        }
        const vkt::CompareResult result = vkt::compareSources(first, second, static_cast<int>(state.range(0)));
        if (result.differingBlocks != 1) {
            state.SkipWithError("wrong result");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * p.size);
}

void BM_Cmp(benchmark::State& state)
{
    const Pair& p = pair();
    for (auto _ : state) {
        // cmp answers 1 for files that differ; anything else means it did not compare them.
        if (QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), p.first, p.second}) != 1) {
            state.SkipWithError("cmp did not run");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * p.size);
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const char* mib = std::getenv("VKT_BENCH_MIB");
    const int64_t size = (mib ? std::atoll(mib) : 256) << 20;
    const char* folderVar = std::getenv("VKT_BENCH_DIR");
    QTemporaryDir dir(folderVar ? QString::fromLocal8Bit(folderVar) + QStringLiteral("/vkt-bench-XXXXXX")
                                : QDir::tempPath() + QStringLiteral("/vkt-bench-XXXXXX"));
    if (size <= 0 || !dir.isValid() || !makePair(dir.path(), size)) {
        std::fprintf(stderr, "bench_compare: cannot write the two test files\n");
        return 1;
    }

    for (int blockSize : BlockSizes)
        benchmark::RegisterBenchmark("compare", BM_Compare)->Arg(blockSize)->Unit(benchmark::kMillisecond)->UseRealTime();
    const bool haveCmp = !QStandardPaths::findExecutable(QStringLiteral("cmp")).isEmpty();
    if (haveCmp)
        benchmark::RegisterBenchmark("cmp", BM_Cmp)->Unit(benchmark::kMillisecond)->UseRealTime();

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double gigabytes = static_cast<double>(size) / 1e9;
    const auto cmpTime = reporter.secondsPerRun.find("cmp");
    const bool cmpRan = cmpTime != reporter.secondsPerRun.end();
    std::printf("compare.file_size: %lld MiB\n", static_cast<long long>(size >> 20));
    for (int blockSize : BlockSizes) {
        const auto it = reporter.secondsPerRun.find("compare/" + std::to_string(blockSize));
        if (it == reporter.secondsPerRun.end())
            continue;
        std::printf("compare.block%d.throughput: %.2f GB/s\n", blockSize, gigabytes / it->second);
        if (cmpRan)
            std::printf("compare.ratio_block%d_time_to_cmp: %.2f\n", blockSize, it->second / cmpTime->second);
    }
    if (cmpRan)
        std::printf("compare.cmp.throughput: %.2f GB/s\n", gigabytes / cmpTime->second);
    else
        std::printf("compare.cmp.throughput: not measured (%s)\n", haveCmp ? "cmp failed" : "no cmp on the path");
    return 0;
}
