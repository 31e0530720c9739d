// Pack and unpack of a 16 MiB image against zlib's own one-call deflate and inflate of the same
// bytes at the same level, in memory, measured side by side in this run. zlib is the work; the
// file streaming, padding and CRC around it should cost little.
//
// Figures, after Google Benchmark's own table:
//   pack.image_size: MiB of the plain image (VKT_BENCH_MIB, default 16)
//   pack.pack.throughput, pack.unpack.throughput: plain image MB/s (10^6 bytes)
//   pack.ratio_pack_vs_zlib_deflate:   zlib deflate time / pack time (1.0: as fast as zlib alone)
//   pack.ratio_unpack_vs_zlib_inflate: zlib inflate time / unpack time
//   pack.image_write.time: writing the plain image to a file alone, the part of unpack that
//                          zlib's in-memory inflate does not pay
//   pack.ratio_unpack_vs_zlib_inflate_and_write: (zlib inflate + write) time / unpack time. The
//       same one-call zlib inflate of the same bytes, followed in the same timed iteration by
//       writing what it gave to a file the way unpack writes its output: in 128 KiB pieces, to a
//       file opened as unpack opens it (truncated, unbuffered). Unpack cannot help paying for its
//       output file, and that cost (pack.image_write.time, about an eighth of the inflate here)
//       alone keeps it under 0.9 of the in-memory inflate; this ratio charges zlib with it too.
//       Reading the packed file stays on unpack's side only.
// The files live in /dev/shm where there is one, else in the temp folder (or VKT_BENCH_DIR).

#include "tools/Packer.h"
#include "tools/PackTemplate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "bench/FigureReporter.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Like a firmware image: code-like noise, text, and fill, in turn.
QByteArray imageBytes(int64_t size)
{
    QByteArray bytes;
    bytes.reserve(size);
    std::mt19937_64 random(42);
    const QByteArray text = "VKT receiver firmware: menu, channel list, EPG, tuner table. ";
    for (int section = 0; bytes.size() < size; ++section) {
        const qsizetype length = std::min<qsizetype>(size - bytes.size(), 4096 + random() % 60000);
        const qsizetype start = bytes.size();
        bytes.resize(start + length);
        char* out = bytes.data() + start;
        switch (section % 4) {
        case 0: for (qsizetype i = 0; i < length; ++i) out[i] = static_cast<char>(random() >> 56); break;
        case 1: for (qsizetype i = 0; i < length; ++i) out[i] = text[i % text.size()]; break;
        case 2: for (qsizetype i = 0; i < length; ++i) out[i] = static_cast<char>((random() >> 60) & 3); break;
        default: std::fill_n(out, length, static_cast<char>(0xFF)); break;
        }
    }
    return bytes;
}

struct Setup {
    QTemporaryDir* dir = nullptr;
    QByteArray image;
    QByteArray compressed;

    QString path(const char* name) const { return dir->filePath(QString::fromLatin1(name)); }
};

void BM_Pack(benchmark::State& state, const Setup* setup)
{
    vkt::pack::PackRequest request;
    request.templatePath = setup->path("vktpack.bin");
    request.input = setup->path("image.bin");
    request.output = setup->path("packed.bin");
    vkt::pack::Observer quiet;
    for (auto _ : state)
        if (vkt::pack::packFile(request, quiet).result != 0) {
            state.SkipWithError("pack failed");
            return;
        }
    state.SetBytesProcessed(state.iterations() * setup->image.size());
}

void BM_Unpack(benchmark::State& state, const Setup* setup)
{
    const vkt::pack::UnpackRequest request{setup->path("packed.bin"), setup->path("unpacked.bin")};
    vkt::pack::Observer quiet;
    for (auto _ : state)
        if (vkt::pack::unpackFile(request, quiet).result != 0) {
            state.SkipWithError("unpack failed");
            return;
        }
    state.SetBytesProcessed(state.iterations() * setup->image.size());
}

void BM_ZlibDeflate(benchmark::State& state, const Setup* setup)
{
    std::vector<Bytef> out(compressBound(setup->image.size()));
    for (auto _ : state) {
        uLongf length = out.size();
        compress2(out.data(), &length, reinterpret_cast<const Bytef*>(setup->image.constData()), setup->image.size(),
                  Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * setup->image.size());
}

void BM_ZlibInflate(benchmark::State& state, const Setup* setup)
{
    std::vector<Bytef> out(setup->image.size());
    for (auto _ : state) {
        uLongf length = out.size();
        uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(setup->compressed.constData()),
                   setup->compressed.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * setup->image.size());
}

// zlib's one-call inflate as in BM_ZlibInflate, then its output written to a file as unpack writes
// its own: the part of unpack that zlib alone leaves out, put back on zlib's side.
void BM_ZlibInflateAndWrite(benchmark::State& state, const Setup* setup)
{
    constexpr qsizetype Piece = 131072;
    std::vector<Bytef> out(setup->image.size());
    for (auto _ : state) {
        uLongf length = out.size();
        if (uncompress(out.data(), &length, reinterpret_cast<const Bytef*>(setup->compressed.constData()),
                       setup->compressed.size()) != Z_OK) {
            state.SkipWithError("inflate failed");
            return;
        }
        QFile file(setup->path("inflated.bin"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            state.SkipWithError("cannot write");
            return;
        }
        const char* bytes = reinterpret_cast<const char*>(out.data());
        const qsizetype size = static_cast<qsizetype>(length);
        for (qsizetype at = 0; at < size; at += Piece)
            if (file.write(bytes + at, std::min(Piece, size - at)) < 0) {
                state.SkipWithError("cannot write");
                return;
            }
    }
    state.SetBytesProcessed(state.iterations() * setup->image.size());
}

// The floor under unpack that zlib alone does not pay: writing the plain image to a file.
void BM_WriteImage(benchmark::State& state, const Setup* setup)
{
    constexpr qsizetype Piece = 131072;
    for (auto _ : state) {
        QFile file(setup->path("written.bin"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot write");
            return;
        }
        for (qsizetype at = 0; at < setup->image.size(); at += Piece)
            file.write(setup->image.constData() + at, std::min(Piece, setup->image.size() - at));
    }
    state.SetBytesProcessed(state.iterations() * setup->image.size());
}


bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const char* mib = std::getenv("VKT_BENCH_MIB");
    const int64_t size = (mib ? std::atoll(mib) : 16) << 20;
    const char* folderVar = std::getenv("VKT_BENCH_DIR");
    QString parent = folderVar ? QString::fromLocal8Bit(folderVar) : QDir::tempPath();
    if (!folderVar && QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        parent = QStringLiteral("/dev/shm");

    QTemporaryDir dir(parent + QStringLiteral("/vkt-bench-XXXXXX"));
    Setup setup{&dir, imageBytes(size), {}};
    std::vector<Bytef> compressed(compressBound(setup.image.size()));
    uLongf length = compressed.size();
    compress2(compressed.data(), &length, reinterpret_cast<const Bytef*>(setup.image.constData()), setup.image.size(),
              Z_DEFAULT_COMPRESSION);
    setup.compressed = QByteArray(reinterpret_cast<const char*>(compressed.data()), static_cast<qsizetype>(length));
    if (!dir.isValid() || !writeFile(setup.path("image.bin"), setup.image) ||
        !writeFile(setup.path("vktpack.bin"), vkt::pack::makeTemplate())) {
        std::fprintf(stderr, "bench_pack: cannot write the input files in %s\n", parent.toLocal8Bit().constData());
        return 1;
    }

    // Pack first: unpack reads what it wrote.
    benchmark::RegisterBenchmark("pack", BM_Pack, &setup)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("zlib_deflate", BM_ZlibDeflate, &setup)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("unpack", BM_Unpack, &setup)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("zlib_inflate", BM_ZlibInflate, &setup)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("zlib_inflate_and_write", BM_ZlibInflateAndWrite, &setup)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("write_image", BM_WriteImage, &setup)->Unit(benchmark::kMillisecond)->UseRealTime();

    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    auto& s = reporter.secondsPerRun;
    std::printf("pack.image_size: %lld MiB\n", static_cast<long long>(size >> 20));
    for (const char* name : {"pack", "unpack"})
        if (s.count(name))
            std::printf("pack.%s.throughput: %.0f MB/s\n", name, static_cast<double>(size) / 1e6 / s[name]);
    if (s.count("pack") && s.count("zlib_deflate"))
        std::printf("pack.ratio_pack_vs_zlib_deflate: %.3f\n", s["zlib_deflate"] / s["pack"]);
    if (s.count("unpack") && s.count("zlib_inflate"))
        std::printf("pack.ratio_unpack_vs_zlib_inflate: %.3f\n", s["zlib_inflate"] / s["unpack"]);
    if (s.count("unpack") && s.count("zlib_inflate_and_write"))
        std::printf("pack.ratio_unpack_vs_zlib_inflate_and_write: %.3f\n", s["zlib_inflate_and_write"] / s["unpack"]);
    if (s.count("write_image"))
        std::printf("pack.image_write.time: %.1f ms\n", s["write_image"] * 1e3);
    return 0;
}
