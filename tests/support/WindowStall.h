#pragma once
// How long the main window's thread goes without serving its events while the program works:
// a write of 256 KiB with its read-back and a read of 256 KiB against vktsim at line rate through
// the real serial line, a chip erase waiting out a short EraseTimeout against a silent erase, and
// the hex editor finding a text at the end of a 1 GiB sparse file. A timer on the window's thread
// ticks every millisecond; the longest gap between two ticks is what a user would see as a stall.
// Shared by the test (which asks for a bound only a real block breaks) and bench/run stall
// (which prints the figures). Header only: the benchmarks do not link the test support library.

#include "link/SerialLine.h"
#include "link/Worker.h"
#include "SpawnedProgram.h"
#include "ui/AppContext.h"
#include "ui/Dialogs.h"
#include "ui/flasher.h"
#include "ui/HexEditor.h"
#include "ui/HexFind.h"
#include "ui/HexView.h"
#include "ui/WindowSet.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vkt::stall {

// Answers file dialogs from a queue and every box with Yes (or OK).
class AnsweringDialogs : public Dialogs {
public:
    std::deque<QString> fileNames;
    QStringList boxes;
    BoxAnswer messageBox(QWidget*, const QString& title, const QString& text, BoxIcon, BoxButtons buttons) override
    {
        boxes << title + "|" + text;
        return buttons == BoxButtons::Ok || buttons == BoxButtons::OkCancel ? BoxAnswer::Ok : BoxAnswer::Yes;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return next(); }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return next();
    }

private:
    QString next()
    {
        if (fileNames.empty())
            return {};
        QString name = fileNames.front();
        fileNames.pop_front();
        return name;
    }
};

// The longest gap between the ticks of a 1 ms timer on the calling thread, while it runs.
class GapMeter {
public:
    GapMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        longest_ = 0;
        longestEnd_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    // The gap up to now counts too: a block that lasts to the end is still a block.
    double stop()
    {
        tick();
        timer_.stop();
        return longest_;
    }
    // When the longest gap ended, in ms from start().
    double longestEnd() const { return longestEnd_; }

private:
    void tick()
    {
        const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
        if (now - last_ > longest_) {
            longest_ = now - last_;
            longestEnd_ = now;
        }
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    double last_ = 0;
    double longest_ = 0;
    double longestEnd_ = 0;
};

struct Phase {
    std::string name;     // "write", "read", "erase", "find"
    double longestGapMs = 0;
    double gapEndsAtMs = 0;   // when the longest gap ended, from the start of the phase
    bool ran = false;     // the work really happened: bytes moved, the find reached its match
    std::string detail;   // what was seen when it did not
};

struct Outcome {
    std::string error;    // set when the run could not be set up
    std::vector<Phase> phases;
};

// Serves the window's events in a real event loop until `done` or `ms` pass.
inline bool serveUntil(const std::function<bool()>& done, int ms)
{
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) {
            ok = true;
            loop.quit();
        } else if (clock.elapsed() > ms) {
            loop.quit();
        }
    });
    poll.start(10);
    loop.exec();
    return ok;
}

inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline constexpr int Kib256 = 256 * 1024;
inline constexpr qint64 FindFileSize = qint64{1} << 30;
inline const QByteArray FindText = QByteArrayLiteral("NEEDLE-IN-A-SPARSE-GIGABYTE");

inline QString fileIn(const QTemporaryDir& dir, const char* name) { return dir.filePath(QString::fromLatin1(name)); }

// The 256 KiB the write phase sends and the read phase must bring back.
inline QByteArray stallImage()
{
    QByteArray image(Kib256, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 31) ^ (i >> 10) ^ 0x5A);
    return image;
}

// The settings, the image to write and the sparse gigabyte to search; what failed, or empty.
// The chip erase goes without its backup: reading 4 MB at the line's pace would take minutes.
inline std::string writeWorkFiles(const QTemporaryDir& dir, const QByteArray& image)
{
    writeBytes(fileIn(dir, "vktflash.ini"),
               QByteArrayLiteral("[Port]\nCom=1\nBaudRate=3\nDelay=1\n"
                                 "[RW]\nAddress=0xB0000000\nWrLen=0x40000\nRdLen=0x40000\n"
                                 "Verify=1\nBackup=0\nEraseTimeout=1500\n[General]\nTuner=0\n"));
    writeBytes(fileIn(dir, "image.bin"), image);
    // A gigabyte that takes no disk: only its last page holds data.
    QFile big(fileIn(dir, "big.bin"));
    if (!big.open(QIODevice::WriteOnly) || !big.resize(FindFileSize) || !big.seek(FindFileSize - 4096) ||
        big.write(FindText) != FindText.size())
        return "cannot make the sparse file";
    return {};
}

// One routine of the main window: `start` it, serve the window's events until its end has reached
// the window, and keep the longest gap; `ran` says whether the work really happened.
inline Phase measureRoutine(GapMeter& meter, TForm1& f, const char* name, const std::function<void()>& start,
                            const std::function<bool()>& ran)
{
    const auto log = [&f] { return f.Memo1->toPlainText(); };
    // The routine has ended and its end has reached the window (the cursor comes back last).
    const auto idle = [&f] { return !f.link().busy() && QApplication::overrideCursor() == nullptr; };
    Phase p;
    p.name = name;
    serveUntil([] { return true; }, 0);
    meter.start();
    start();
    const bool ended = serveUntil(idle, 60000);
    p.longestGapMs = meter.stop();
    p.gapEndsAtMs = meter.longestEnd();
    p.ran = ended && ran();
    if (!p.ran)
        p.detail = (ended ? "" : "did not end; ") + log().right(400).toStdString();
    return p;
}

// The hex editor opens the sparse gigabyte and finds the text on its last page.
inline Phase measureFind(GapMeter& meter, TFHexEdit& hex, AnsweringDialogs& dialogs, const QTemporaryDir& dir)
{
    dialogs.fileNames = {fileIn(dir, "big.bin")};
    hex.OpenExecute();
    hex.findDialog()->Edit1->setText(QString::fromLatin1(FindText));
    hex.findDialog()->chText->setChecked(true);
    Phase p;
    p.name = "find";
    serveUntil([] { return true; }, 0);
    meter.start();
    // Started from the event loop, as a click would start it.
    bool found = false;
    QTimer::singleShot(0, [&] {
        hex.FindnextExecute();
        found = true;
    });
    serveUntil([&] { return found; }, 120000);
    p.longestGapMs = meter.stop();
    p.gapEndsAtMs = meter.longestEnd();
    const uint64_t at = static_cast<uint64_t>(FindFileSize - 4096);
    p.ran = found && hex.Hex1->selectionStart() == at &&
            hex.Hex1->selectionLength() == static_cast<uint64_t>(FindText.size());
    if (!p.ran)
        p.detail = "selection at " + std::to_string(hex.Hex1->selectionStart()) + ", boxes: " +
                   dialogs.boxes.join(QStringLiteral("; ")).toStdString();
    return p;
}

// Write, read and erase from the connected main window, then the find in the hex editor.
inline void measurePhases(WindowSet& windows, AnsweringDialogs& dialogs, const QTemporaryDir& dir,
                          const QByteArray& image, Outcome& out)
{
    TForm1& f = *windows.main;
    const auto log = [&f] { return f.Memo1->toPlainText(); };
    GapMeter meter;
    out.phases.push_back(measureRoutine(meter, f, "write", [&] {
        dialogs.fileNames = {fileIn(dir, "image.bin")};
        f.bWrite->click();
    }, [&] { return log().contains("Writting finished OK") && log().contains("Verify OK"); }));
    out.phases.push_back(measureRoutine(meter, f, "read", [&] {
        dialogs.fileNames = {fileIn(dir, "back.bin")};
        f.bRead->click();
    }, [&] { return fileBytes(fileIn(dir, "back.bin")) == image; }));
    out.phases.push_back(measureRoutine(meter, f, "erase", [&] { f.bErase->click(); },
                                        [&] { return log().contains("Flash erase timeout!!!"); }));
    out.phases.push_back(measureFind(meter, *windows.tools.hexEdit, dialogs, dir));
}

// Runs the four phases; `vktsim` is the simulator program.
inline Outcome run(const QString& vktsim)
{
    Outcome out;
    QTemporaryDir dir;
    const auto path = [&dir](const char* name) { return fileIn(dir, name); };
    if (!dir.isValid() || test::runSpawned(vktsim.toStdString(), {"--write-loaders", dir.path().toStdString()}, 10000) != 0) {
        out.error = "cannot write the loader files with " + vktsim.toStdString();
        return out;
    }
    // The first 256 KiB are erased, the write's range; the rest keeps the chip's pattern.
    writeBytes(path("flash.bin"), QByteArray(Kib256, '\xFF'));
    test::SpawnedProgram sim(vktsim.toStdString(), {"--model", "vkt6010", "--power-on-after", "300", "--line-rate",
                                                    "--pace", "--fault", "erase-silent", "--flash",
                                                    path("flash.bin").toStdString()});
    const std::optional<std::string> simDevice = sim.readLine(10000);
    if (!sim.started() || !simDevice) {
        out.error = "vktsim did not start";
        return out;
    }
    const std::string device = *simDevice;
    const auto endSim = [&sim] {
        sim.closeInput();
        if (!sim.waitFinished(5000))
            sim.kill();
    };

    const QByteArray image = stallImage();
    out.error = writeWorkFiles(dir, image);
    if (!out.error.empty()) {
        endSim();
        return out;
    }

    AnsweringDialogs dialogs;
    AppContext ctx;
    ctx.folder = dir.path();
    ctx.dialogs = &dialogs;
    ctx.lineFactory = [device] { return std::make_unique<SerialLine>([device](int) { return device; }); };
    {
        WindowSet windows = createWindows(ctx);
        TForm1& f = *windows.main;
        f.show();
        QCoreApplication::processEvents();
        f.bConnect->click();
        if (!serveUntil([&] { return f.bRead->isEnabled() && !f.link().busy(); }, 30000))
            out.error = "no connection: " + f.Memo1->toPlainText().toStdString();
        else
            measurePhases(windows, dialogs, dir, image, out);
        f.close();
        QCoreApplication::processEvents();
    }
    endSim();
    return out;
}

} // namespace vkt::stall
