// The hex document on large files, each figure beside its yardstick in the same run.
//
//   hex.open_4gib.time / hex.open_1mib.time (ms) and the resident memory after each (MiB):
//       opening is a stat and one piece, so the two must be alike
//   hex.find_hex.throughput, hex.find_text_nocase.throughput (GB/s): an absent 4-byte pattern
//       through a file the page cache holds
//   hex.insert_save.time vs hex.cp.time (s): one byte inserted at the start, saved under a new
//       name, against `cp` of the same file
//   hex.edits_undo.time (ms): 10 000 one-byte edits spread over the file, then all undone
// VKT_BENCH_MIB sets the large file's size (default 1024), VKT_BENCH_DIR the folder.

#include "tools/HexDocument.h"
#include "tools/HexSearch.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vkt::hex::HexDocument;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

bool sparseFile(const QString& path, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(size);
}

// Random bytes without the pattern anywhere, so every search reads to the end.
bool randomFile(const QString& path, qint64 size, const std::string& absent)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937_64 random(20240601);
    std::vector<uint64_t> words((1 << 20) / sizeof(uint64_t));
    auto* bytes = reinterpret_cast<char*>(words.data());
    const std::size_t chunk = words.size() * sizeof(uint64_t);
    for (qint64 written = 0; written < size;) {
        for (uint64_t& w : words)
            w = random();
        // Also clear the seam with the previous chunk: its first bytes never start the pattern.
        bytes[0] = bytes[1] = bytes[2] = 0;
        for (char* at; (at = static_cast<char*>(memmem(bytes, chunk, absent.data(), absent.size())));)
            *at = 0;
        const qint64 n = std::min<qint64>(static_cast<qint64>(chunk), size - written);
        if (f.write(bytes, n) != n)
            return false;
        written += n;
    }
    return true;
}

// The operation's time: the best of `runs`, since the machine is shared.
template <class F>
double best(int runs, F&& f)
{
    double t = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t = std::min(t, secondsSince(start));
    }
    return t;
}

void readWhole(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    std::vector<char> buffer(4 << 20);
    while (f.read(buffer.data(), static_cast<qint64>(buffer.size())) > 0) {
    }
}

} // namespace

int main()
{
    const qint64 mib = std::getenv("VKT_BENCH_MIB") ? std::atoll(std::getenv("VKT_BENCH_MIB")) : 1024;
    const qint64 size = mib << 20;
    QTemporaryDir dir(std::getenv("VKT_BENCH_DIR") ? QString::fromLocal8Bit(std::getenv("VKT_BENCH_DIR")) + "/hexXXXXXX"
                                                   : QString());
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_hex: no temporary folder\n");
        return 1;
    }
    const QString huge = dir.filePath("huge.bin"), small = dir.filePath("small.bin"), big = dir.filePath("big.bin");
    const std::string absentHex = "\xDE\xAD\xBE\xEF";
    const std::string absentText = "vKtF";   // searched without case: vktf, VKTF, ... are all absent
    if (!sparseFile(huge, qint64{4} << 30) || !sparseFile(small, 1 << 20) || !randomFile(big, size, absentHex)) {
        std::fprintf(stderr, "bench_hex: cannot write the test files in %s\n", qPrintable(dir.path()));
        return 1;
    }
    // The text pattern must be absent in every case too.
    {
        QFile f(big);
        f.open(QIODevice::ReadWrite);
        std::vector<char> buffer(1 << 20);
        for (qint64 pos = 0; pos < size; pos += static_cast<qint64>(buffer.size()) - 3) {
            f.seek(pos);
            const qint64 n = f.read(buffer.data(), static_cast<qint64>(buffer.size()));
            bool changed = false;
            for (qint64 i = 0; i + 3 < n; ++i) {
                if ((buffer[i] | 0x20) == 'v' && (buffer[i + 1] | 0x20) == 'k' && (buffer[i + 2] | 0x20) == 't' &&
                    (buffer[i + 3] | 0x20) == 'f') {
                    buffer[i] = 0;
                    changed = true;
                }
            }
            if (changed) {
                f.seek(pos);
                f.write(buffer.data(), n);
            }
        }
    }

    std::printf("# opening is a stat and one piece; the view then reads one 64 KiB block for a screenful\n");
    auto openAndShow = [](const QString& path, double& rss) {
        HexDocument doc;
        doc.open(path.toStdString());
        std::vector<uint8_t> screen(40 * 16);
        doc.read(doc.size() / 2, screen.size(), screen.data());
        rss = residentMiB();
    };
    double rssSmall = 0, rssHuge = 0;
    const double openSmall = best(20, [&] { openAndShow(small, rssSmall); });
    const double openHuge = best(20, [&] { openAndShow(huge, rssHuge); });
    std::printf("hex.open_1mib.time: %.3f ms\n", openSmall * 1e3);
    std::printf("hex.open_4gib.time: %.3f ms\n", openHuge * 1e3);
    std::printf("hex.open_1mib.resident: %.1f MiB\n", rssSmall);
    std::printf("hex.open_4gib.resident: %.1f MiB\n", rssHuge);
    std::printf("hex.ratio_open_1mib_to_4gib: %.2f\n", openSmall / openHuge);

    std::printf("# find reads 1 MiB chunks straight from the file (no block cache), searches each with the\n"
                "# C library's memmem, and only the m-1 bytes across each chunk edge separately\n");
    readWhole(big);
    HexDocument doc;
    doc.open(big.toStdString());
    const vkt::hex::SearchPattern hex = *vkt::hex::makePattern("deadbeef", false, false);
    const vkt::hex::SearchPattern text = *vkt::hex::makePattern(absentText, true, true);
    int64_t foundHex = 0, foundText = 0;
    const double findHex = best(3, [&] { foundHex = vkt::hex::find(doc, hex, 0, doc.size()); });
    const double findText = best(3, [&] { foundText = vkt::hex::find(doc, text, 0, doc.size()); });
    if (foundHex != -1 || foundText != -1)
        std::printf("# warning: a pattern was found (%lld, %lld)\n", static_cast<long long>(foundHex),
                    static_cast<long long>(foundText));
    std::printf("hex.file_size: %lld MiB\n", static_cast<long long>(mib));
    std::printf("hex.find_hex.throughput: %.2f GB/s\n", static_cast<double>(size) / findHex / 1e9);
    std::printf("hex.find_text_nocase.throughput: %.2f GB/s\n", static_cast<double>(size) / findText / 1e9);
    std::printf("hex.ratio_find_hex_to_2gbs: %.2f\n", static_cast<double>(size) / findHex / 2e9);
    std::printf("hex.ratio_find_text_nocase_to_1gbs: %.2f\n", static_cast<double>(size) / findText / 1e9);

    std::printf("# the save writes the new byte, copies the file piece in the kernel (copy_file_range, as cp\n"
                "# does) to a file beside the target, syncs it to disk and renames it; cp does not sync\n");
    const QString copy = dir.filePath("copy.bin"), saved = dir.filePath("saved.bin");
    double cpTime = 1e30, saveTime = 1e30;
    for (int i = 0; i < 3; ++i) {
        QFile::remove(copy);
        QFile::remove(saved);
        auto start = Clock::now();
        const int rc = QProcess::execute("cp", {big, copy});
        if (rc == 0)
            cpTime = std::min(cpTime, secondsSince(start));
        QFile::remove(copy);
        start = Clock::now();
        HexDocument editing;
        editing.open(big.toStdString());
        const uint8_t byte = 0x5A;
        editing.insert(0, &byte, 1);
        editing.saveAs(saved.toStdString());
        saveTime = std::min(saveTime, secondsSince(start));
    }
    QFile::remove(saved);
    std::printf("hex.insert_save.time: %.3f s\n", saveTime);
    std::printf("hex.cp.time: %.3f s\n", cpTime);
    std::printf("hex.ratio_cp_to_insert_save: %.2f\n", cpTime / saveTime);

    std::printf("# an edit copies only the tree path to its piece; an undo step is the previous root\n");
    double editTime = 0;
    {
        HexDocument editing;
        editing.open(big.toStdString());
        std::mt19937_64 random(7);
        const auto start = Clock::now();
        for (int i = 0; i < 10000; ++i) {
            const uint8_t byte = static_cast<uint8_t>(i);
            editing.overwrite(random() % static_cast<uint64_t>(size), &byte, 1);
        }
        while (editing.canUndo())
            editing.undo();
        editTime = secondsSince(start);
        if (editing.modified())
            std::printf("# warning: not back at the saved state\n");
    }
    std::printf("hex.edits_undo.time: %.1f ms\n", editTime * 1e3);
    std::printf("hex.ratio_edits_undo_to_100ms: %.2f\n", 0.1 / editTime);
    return 0;
}
