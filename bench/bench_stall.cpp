// The longest time the main window's thread goes without serving its events while the program
// works: a write of 256 KiB with its read-back and a read of 256 KiB against vktsim at 115200 baud
// and line pace through the real serial line, a chip erase waiting out a 1500-poll EraseTimeout
// against a silent erase, and the hex editor finding a text at the end of a 1 GiB sparse file.
//
//   stall.NAME.longest_gap   ms between two ticks of a 1 ms timer on the window's thread
//   stall.NAME.ran           1 when the work really happened (bytes moved, the find found)
//
// Each gap is checked against 50 ms: the exit status is 1 when one is longer or a phase did not
// run, 0 otherwise.

#include "tests/support/WindowStall.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    constexpr double LimitMs = 50;
    const vkt::stall::Outcome out = vkt::stall::run(QCoreApplication::applicationDirPath() + QStringLiteral("/vktsim"));
    if (!out.error.empty()) {
        std::fprintf(stderr, "bench_stall: %s\n", out.error.c_str());
        return 1;
    }
    bool ok = true;
    for (const vkt::stall::Phase& p : out.phases) {
        std::printf("stall.%s.longest_gap: %.1f ms (limit %.0f ms; it ended %.0f ms into the phase)\n", p.name.c_str(),
                    p.longestGapMs, LimitMs, p.gapEndsAtMs);
        std::printf("stall.%s.ran: %d\n", p.name.c_str(), p.ran ? 1 : 0);
        if (!p.ran)
            std::fprintf(stderr, "bench_stall: %s did not run: %s\n", p.name.c_str(), p.detail.c_str());
        ok = ok && p.ran && p.longestGapMs <= LimitMs;
    }
    return ok ? 0 : 1;
}
