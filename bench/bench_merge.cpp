// The two merges on large files: the VKT6010 interleave of two files and the VKR3010 append of
// three, each in two places measured side by side:
//   - a folder in memory (/dev/shm where there is one): the streaming alone, all in the page cache;
//   - the temp folder (or VKT_BENCH_DIR): the same plus the flush to disk that the safe replace of
//     the output does before the output takes its name, so it follows the speed of the disk.
//
// Figures, after Google Benchmark's own table:
//   merge.vkt6010.throughput, merge.vkr3010.throughput: in memory
//   merge.vkt6010_disk.throughput, merge.vkr3010_disk.throughput: in the temp folder
// all as output bytes written per second in MB/s (10^6 bytes); the output is as large as all
// inputs together. VKT_BENCH_MIB sets the output size (default 256).

#include "tools/MergeFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "bench/FigureReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One folder with the inputs: two halves for the interleave; one half, a quarter and the rest
// for the append.
struct Place {
    std::string suffix;
    std::unique_ptr<QTemporaryDir> dir;
    int64_t outputSize = 0;

    QString path(const char* name) const { return dir->filePath(QString::fromLatin1(name)); }
};

bool writeRandomFile(const QString& path, int64_t size, uint64_t seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::mt19937_64 random(seed);
    std::vector<uint64_t> chunk((int64_t{1} << 20) / sizeof(uint64_t));
    for (int64_t written = 0; written < size;) {
        for (uint64_t& word : chunk)
            word = random();
        const auto n = std::min<int64_t>(static_cast<int64_t>(chunk.size() * sizeof(uint64_t)), size - written);
        if (file.write(reinterpret_cast<const char*>(chunk.data()), n) != n)
            return false;
        written += n;
    }
    return true;
}

bool prepare(Place& place, const QString& parent, int64_t size)
{
    place.dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/vkt-bench-XXXXXX"));
    place.outputSize = size;
    const int64_t half = size / 2, quarter = size / 4;
    return place.dir->isValid() && writeRandomFile(place.path("half1.bin"), half, 1) &&
           writeRandomFile(place.path("half2.bin"), half, 2) && writeRandomFile(place.path("third.bin"), quarter, 3) &&
           writeRandomFile(place.path("rest.bin"), size - half - quarter, 4);
}

void BM_Interleave(benchmark::State& state, const Place* place)
{
    for (auto _ : state) {
        try {
            if (vkt::interleaveFiles(place->path("half1.bin"), place->path("half2.bin"), place->path("out.bin")) !=
                vkt::MergeOutcome::Merged) {
                state.SkipWithError("sizes differ");
                return;
            }
        } catch (const vkt::FileStreamError& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * place->outputSize);
}

void BM_Append(benchmark::State& state, const Place* place)
{
    for (auto _ : state) {
        try {
            vkt::appendFiles(place->path("half1.bin"), place->path("third.bin"), place->path("rest.bin"),
                             place->path("out.bin"));
        } catch (const vkt::FileStreamError& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * place->outputSize);
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const char* mib = std::getenv("VKT_BENCH_MIB");
    const int64_t size = (mib ? std::atoll(mib) : 256) << 20;
    const char* folderVar = std::getenv("VKT_BENCH_DIR");
    const QString diskFolder = folderVar ? QString::fromLocal8Bit(folderVar) : QDir::tempPath();
    const QString memoryFolder = QStringLiteral("/dev/shm");

    std::vector<Place> places;
    if (QFileInfo(memoryFolder).isDir() && QFileInfo(memoryFolder).isWritable())
        places.push_back({"", nullptr, 0});
    places.push_back({"_disk", nullptr, 0});
    for (Place& place : places) {
        const QString& parent = place.suffix.empty() ? memoryFolder : diskFolder;
        if (size <= 0 || !prepare(place, parent, size)) {
            std::fprintf(stderr, "bench_merge: cannot write the input files in %s\n", parent.toLocal8Bit().constData());
            return 1;
        }
        benchmark::RegisterBenchmark(("vkt6010" + place.suffix).c_str(), BM_Interleave, &place)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("vkr3010" + place.suffix).c_str(), BM_Append, &place)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    }

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("merge.output_size: %lld MiB\n", static_cast<long long>(size >> 20));
    for (const auto& [name, seconds] : reporter.secondsPerRun)
        std::printf("merge.%s.throughput: %.0f MB/s\n", name.c_str(), static_cast<double>(size) / 1e6 / seconds);
    return 0;
}
