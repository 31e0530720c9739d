// Read and write of 256 KiB at 115200 baud through the program's own serial line, against vktsim
// on a pseudo-terminal with real line timing (--line-rate: the program's bytes are taken at line
// pace; --pace: the receiver's leave at line pace), each beside what the line allows:
//
//   link.read.line_ratio    (bytes on the wire both ways x 10 bits / baud) / time the read took;
//                           the loader waits for each block's '+', so the two ways add up
//   link.write.line_ratio   what the protocol allows (each block's 1028 bytes, its 'A' and 'W' on
//                           the wire, and the loader's programming time) / time the write took
//   link.*.cpu              CPU time the program used (user + system), and its share of the
//                           time: the waits must sleep, not spin
//
// The connection (handshake, loader upload, rate switch) is not part of the timed work.
// VKT_BENCH_KIB sets the size (default 256), VKT_BENCH_PROGRAM_MS the programming time per block
// (default 2).

#include "core/MessageCatalogue.h"
#include "link/Connect.h"
#include "link/ExitSequence.h"
#include "link/ReadFlash.h"
#include "link/SerialLine.h"
#include "link/WriteFlash.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int Baud = 115200;
constexpr uint32_t Address = 0xB0000000;

// A host nobody watches: the routines' log lines are kept for a failure report.
class QuietHost : public vkt::UnseenHost {
public:
    std::vector<std::string> lines;
    void log(const std::string& line) override { lines.push_back(line); }
    void messageBox(const std::string& title, const std::string& text) override { lines.push_back(title + ": " + text); }
    bool question(const std::string&, const std::string&) override { return true; }
    void errorBox(const std::string& text) override { lines.push_back("error: " + text); }
};

class NeverStop : public vkt::CheckPoint {
public:
    bool mustStop() override { return false; }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QString vktsimPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/vktsim"); }

struct Measured {
    bool ok = false;
    double seconds = 0;
    double cpu = 0;
};

enum class Operation { Read, Write };

Measured run(Operation op, const QString& loaders, const std::string& file, int32_t size, int programMs)
{
    QProcess sim;
    sim.start(vktsimPath(), {"--model", "vkt6010", "--power-on-after", "300", "--line-rate", "--pace",
                             "--program-ms", QString::number(programMs)});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "bench_link: vktsim did not start (%s)\n", qPrintable(vktsimPath()));
        return {};
    }
    while (!sim.canReadLine() && sim.waitForReadyRead(5000)) {
    }
    const std::string device = QString::fromUtf8(sim.readLine()).trimmed().toStdString();
    // The simulator judges each byte by the line speed in force when it reads it: let it read
    // promptly on a busy machine (allowed for root; harmless when refused).
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(sim.processId()), -10);

    vkt::SerialLine line([&device](int) { return device; });
    QuietHost host;
    NeverStop check;
    const vkt::MessageTable msg = vkt::englishMessages();
    vkt::LinkSession session{line, host, check, msg};
    vkt::ConnectOptions options;
    options.baudIndex = 3;
    options.address = "0xB0000000";
    options.folder = loaders.toStdString();

    Measured m;
    if (vkt::Connect(session, vkt::receiverModels()[0], options) != vkt::ConnectResult::Ready) {
        std::fprintf(stderr, "bench_link: no connection\n");
    } else {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        if (op == Operation::Read) {
            vkt::ReadOptions o;
            o.address = static_cast<int32_t>(Address);
            o.length = size;
            o.delay = 1;
            m.ok = vkt::ReadFlash(session, o, file) == vkt::ReadResult::Complete;
        } else {
            const vkt::WritePlan plan{file, static_cast<int32_t>(Address), size, {}};
            m.ok = vkt::WriteFlash(session, plan, [] { return 10000; }) == vkt::WriteResult::Complete;
        }
        m.cpu = cpuSeconds() - cpuStart;
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        vkt::ExitSequence(line, 1, vkt::receiverModels()[0]);
    }
    line.close();
    if (!m.ok)
        for (const std::string& l : host.lines)
            std::fprintf(stderr, "  %s\n", l.c_str());
    sim.closeWriteChannel();
    if (!sim.waitForFinished(5000))
        sim.kill();
    return m;
}

void report(const char* name, const Measured& m, double allowed, const char* what)
{
    std::printf("link.%s.time: %.3f s (the line allows %.3f s: %s)\n", name, m.seconds, allowed, what);
    std::printf("link.%s.line_ratio: %.4f\n", name, allowed / m.seconds);
    std::printf("link.%s.cpu: %.3f s, %.2f%% of the time\n", name, m.cpu, 100.0 * m.cpu / m.seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* kibVar = std::getenv("VKT_BENCH_KIB");
    const char* programVar = std::getenv("VKT_BENCH_PROGRAM_MS");
    const int32_t size = (kibVar ? std::atoi(kibVar) : 256) * 1024;
    const int programMs = programVar ? std::atoi(programVar) : 2;
    if (size <= 0 || size > 4 * 1024 * 1024 || programMs < 0) {
        std::fprintf(stderr, "bench_link: VKT_BENCH_KIB 1..4096, VKT_BENCH_PROGRAM_MS 0 or more\n");
        return 2;
    }

    QTemporaryDir dir;
    QProcess writer;
    writer.start(vktsimPath(), {"--write-loaders", dir.path()});
    if (!dir.isValid() || !writer.waitForFinished(10000) || writer.exitCode() != 0) {
        std::fprintf(stderr, "bench_link: cannot write the loader files with %s\n", qPrintable(vktsimPath()));
        return 1;
    }
    const std::string image = dir.filePath("image.bin").toStdString();
    {
        std::string bytes(static_cast<size_t>(size), '\0');
        uint32_t x = 99;
        for (char& c : bytes) {
            x = x * 1664525u + 1013904223u;
            c = static_cast<char>(x >> 24);
        }
        std::ofstream(image, std::ios::binary) << bytes;
    }
    const int32_t blocks = (size + 1023) / 1024;
    const double byteTime = 10.0 / Baud;

    const Measured read = run(Operation::Read, dir.path(), dir.filePath("back.bin").toStdString(), size, programMs);
    if (!read.ok) {
        std::fprintf(stderr, "bench_link: the read failed\n");
        return 1;
    }
    // 'R', address and length, a '+' per block; each block with its check byte (a last, short
    // block goes without).
    const double readBytes = 9.0 + blocks + size + (size / 1024);
    std::printf("link.size: %d KiB at %d baud, %d ms programming per block\n", size / 1024, Baud, programMs);
    report("read", read, readBytes * byteTime, "bytes on the wire");

    const Measured write = run(Operation::Write, dir.path(), image, size, programMs);
    if (!write.ok) {
        std::fprintf(stderr, "bench_link: the write failed\n");
        return 1;
    }
    const double writeAllowed = 9.0 * byteTime + blocks * ((1028 + 2) * byteTime + programMs / 1000.0);
    report("write", write, writeAllowed, "blocks, answers and programming");
    return 0;
}
