// `vktflash check` of a 64 MiB firmware image: the peak memory of the program (it reads the file
// in pieces and never holds it whole) and its speed with the file in the page cache.
//
// Figures (peak memory is the child's maximum resident set as the kernel reports it):
//   check.file_size                   the image, in MiB
//   check.peak_rss                    vktflash check on it
//   check.peak_rss_without_file       vktflash --help: what the program takes before any file work
//   check.ratio_limit_to_peak_rss     16 MiB / check.peak_rss (at least 1 keeps under the limit)
//   check.throughput                  the median of the runs, MB/s (10^6 bytes)
// Linux only. The program is looked for beside this benchmark, or given as the first argument.
// VKT_BENCH_DIR sets the folder for the image (default: the temp folder).

#include "core/Crc32Mpeg2.h"
#include "core/FirmwareImage.h"
#include "link/ReceiverModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int64_t FileBytes = int64_t{64} << 20;
constexpr double LimitMiB = 16;
constexpr int Runs = 5;

// A sound image that fills the file but for its last block: header, random body, both CRCs.
bool writeImage(const QString& path)
{
    const uint32_t size = static_cast<uint32_t>(FileBytes - 2048);
    std::vector<uint8_t> piece(std::size_t{1} << 20);
    std::mt19937_64 random(7);
    auto fill = [&] {
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            const uint64_t word = random();
            for (int k = 0; k < 8; ++k)
                piece[i + k] = static_cast<uint8_t>(word >> (8 * k));
        }
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    uint32_t crc1 = vkt::Crc32Start;
    for (int64_t at = 0; at < FileBytes; at += int64_t(piece.size())) {
        fill();
        if (at == 0) {
            std::fill(piece.begin(), piece.begin() + vkt::image::HeaderLength, 0);
            vkt::image::writeBigEndian32(piece, vkt::image::SizeAt, size);
            piece[vkt::image::MarkerAt] = vkt::receiverModels()[0].imageMarker;
            piece[11] = static_cast<uint8_t>(vkt::image::HeaderLength);
            constexpr uint8_t versionAt = 0x40;
            const uint8_t offsetField[] = {0x90, 0x00, 0x00, versionAt};   // byte 40 as pack writes it
            std::copy(std::begin(offsetField), std::end(offsetField), piece.begin() + vkt::image::VersionOffsetAt - 1);
            std::copy_n("6010", vkt::image::VersionLength, piece.begin() + versionAt);
        }
        const int64_t bodyFrom = std::max<int64_t>(at, vkt::image::HeaderLength);
        const int64_t bodyTo = std::min<int64_t>(at + int64_t(piece.size()), vkt::image::HeaderLength + int64_t(size));
        if (bodyTo > bodyFrom)
            crc1 = vkt::crc32mpeg2(crc1, piece.data() + (bodyFrom - at), bodyTo - bodyFrom);
        if (file.write(reinterpret_cast<const char*>(piece.data()), qint64(piece.size())) != qint64(piece.size()))
            return false;
    }
    std::array<uint8_t, vkt::image::HeaderLength> header{};
    if (!file.seek(0) || file.read(reinterpret_cast<char*>(header.data()), qint64(header.size())) != qint64(header.size()))
        return false;
    vkt::image::storeCrcs(header, crc1);
    return file.seek(0) && file.write(reinterpret_cast<const char*>(header.data()), qint64(header.size())) == qint64(header.size());
}

struct ChildRun {
    int exitCode = -1;
    std::string out;
    double seconds = 0;
    double peakMiB = 0;
};

// Runs the program with its output in a pipe and takes its own resource use from wait4.
ChildRun runChild(const std::string& program, std::vector<std::string> words)
{
    ChildRun result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return result;
    }
    std::array<char, 4096> chunk;
    for (ssize_t n; (n = read(pipeEnds[0], chunk.data(), chunk.size())) > 0;)
        result.out.append(chunk.data(), std::size_t(n));
    close(pipeEnds[0]);

    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakMiB = double(usage.ru_maxrss) / 1024.0;   // kilobytes on Linux
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string program = argc > 1 ? std::string(argv[1])
                                          : (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "vktflash").string();
    if (access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_check: no vktflash at %s\n", program.c_str());
        return 1;
    }
    const char* folderVar = std::getenv("VKT_BENCH_DIR");
    QTemporaryDir dir((folderVar ? QString::fromLocal8Bit(folderVar) : QDir::tempPath()) + QStringLiteral("/vkt-bench-XXXXXX"));
    const QString image = dir.filePath(QStringLiteral("image64.bin"));
    if (!dir.isValid() || !writeImage(image)) {
        std::fprintf(stderr, "bench_check: cannot write the image\n");
        return 1;
    }

    const ChildRun bare = runChild(program, {"--help"});
    std::vector<ChildRun> runs;
    for (int i = 0; i < Runs; ++i) {
        runs.push_back(runChild(program, {"check", image.toStdString()}));
        const ChildRun& r = runs.back();
        std::printf("run %d: exit %d, %.3f s, peak %.1f MiB\n", i + 1, r.exitCode, r.seconds, r.peakMiB);
        if (r.exitCode != 0 || r.out.find("Status: OK\n") == std::string::npos) {
            std::fprintf(stderr, "bench_check: the image did not check sound:\n%s", r.out.c_str());
            return 1;
        }
    }
    std::printf("%s", runs.front().out.c_str());

    double peak = 0;
    std::vector<double> seconds;
    for (const ChildRun& r : runs) {
        peak = std::max(peak, r.peakMiB);
        seconds.push_back(r.seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("check.file_size: %lld MiB\n", static_cast<long long>(FileBytes >> 20));
    std::printf("check.peak_rss: %.1f MiB\n", peak);
    std::printf("check.peak_rss_without_file: %.1f MiB\n", bare.peakMiB);
    std::printf("check.ratio_limit_to_peak_rss: %.2f\n", LimitMiB / peak);
    std::printf("check.throughput: %.0f MB/s\n", double(FileBytes) / 1e6 / seconds[seconds.size() / 2]);
    return 0;
}
