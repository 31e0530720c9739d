// The hex document on large files, each figure beside its yardstick in the same run.
//
//   hex.open_4gib.time / hex.open_1mib.time (ms) and the resident memory after each (MiB):
//       opening is a stat and one piece, so the two must be alike
//   hex.find_hex.throughput, hex.find_text_nocase.throughput (GB/s): an absent 4-byte pattern
//       through a file the page cache holds
//   hex.insert_save.time vs hex.cp_sync.time and hex.cp.time (s): one byte inserted at the
//       start and saved under a new name, against `cp` of the same file followed by an fdatasync
//       of the copy, and against `cp` alone. The save syncs its file to disk before it takes the
//       name (an atomic replace without that can leave an empty file after a power cut, and the
//       editor is used on firmware), which cp alone does not: on a 1 GiB file that sync is the
//       disk writing the whole file, most of the save's time and none of cp's, so a ratio to cp
//       alone mostly measures the disk. The target, the save within 1.5 times the copy, is
//       judged on cp + sync, the same work: hex.ratio_cp_sync_to_insert_save >= 0.67.
//       The ratio to cp alone is printed beside it. Each of the three starts after a sync, so
//       none pays for the writing left behind by another, and the three take turns in going
//       first.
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
#include <functional>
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

// Clears every case of the text pattern ("vktf" without case) in the file of `size` bytes, so a
// search for it reads to the end too.
void clearTextPattern(const QString& path, qint64 size)
{
    QFile f(path);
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

void benchOpen(const QString& small, const QString& huge)
{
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
}

void benchFind(const QString& big, qint64 size, qint64 mib, const std::string& absentText)
{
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
}

void benchSave(const QTemporaryDir& dir, const QString& big, qint64 mib)
{
    std::printf("# the save writes the new byte and the file's bytes, shifted by one, in aligned 8 MiB blocks\n"
                "# (the kernel copies only file bytes that keep their place in a page) to a file beside the\n"
                "# target, syncs it to disk (fdatasync) and gives it the name; cp copies in the kernel\n"
                "# (copy_file_range) and does not sync; cp + sync is cp followed by an fdatasync of the copy\n");
    const QString copy = dir.filePath("copy.bin"), saved = dir.filePath("saved.bin");
    auto dataSync = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) && ::fdatasync(f.handle()) == 0;
    };
    double cpTime = 1e30, cpSyncTime = 1e30, saveTime = 1e30;
    uint64_t kernelBytes = 0;
    // Each run starts after its file from before is removed and a sync; the order turns round
    // each time, so none always follows the freeing of the same file.
    const std::function<bool()> runs[] = {
        [&] { return QProcess::execute("cp", {big, copy}) == 0; },
        [&] { return QProcess::execute("cp", {big, copy}) == 0 && dataSync(copy); },
        [&] {
            HexDocument editing;
            editing.open(big.toStdString());
            const uint8_t byte = 0x5A;
            editing.insert(0, &byte, 1);
            editing.saveAs(saved.toStdString());
            kernelBytes = editing.lastSaveCopiedInKernel();
            return true;
        },
    };
    double* times[] = {&cpTime, &cpSyncTime, &saveTime};
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int which = (round + k) % 3;
            QFile::remove(copy);
            QFile::remove(saved);
            ::sync();
            const auto start = Clock::now();
            if (runs[which]())
                *times[which] = std::min(*times[which], secondsSince(start));
        }
    }
    QFile::remove(copy);
    QFile::remove(saved);
    if (cpTime > 1e29 || cpSyncTime > 1e29)
        std::printf("# warning: cp failed\n");
    std::printf("# the save copied %.1f MiB of %lld MiB in the kernel\n", static_cast<double>(kernelBytes) / (1 << 20),
                static_cast<long long>(mib));
    std::printf("hex.insert_save.time: %.3f s\n", saveTime);
    std::printf("hex.cp_sync.time: %.3f s\n", cpSyncTime);
    std::printf("hex.cp.time: %.3f s\n", cpTime);
    std::printf("hex.ratio_cp_sync_to_insert_save: %.2f\n", cpSyncTime / saveTime);
    std::printf("hex.ratio_cp_to_insert_save: %.2f\n", cpTime / saveTime);
}

void benchEdits(const QString& big, qint64 size)
{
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
    clearTextPattern(big, size);

    benchOpen(small, huge);
    benchFind(big, size, mib, absentText);
    benchSave(dir, big, mib);
    benchEdits(big, size);
    return 0;
}
