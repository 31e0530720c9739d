#pragma once
// vktsim started for one test: the receiver on a pseudo-terminal, its device path, and the
// trace it logs of every byte. Closing its standard input ends it.

#include "support/SpawnedProgram.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vkt::test {

struct LoggedByte {
    uint8_t byte;
    int rate;
    std::string fate;   // "ok", "lost", "garbled..."
};

class VktSimProcess {
public:
    explicit VktSimProcess(QStringList args)
    {
        logPath_ = dir_.filePath("vktsim.log");
        args << "--log" << logPath_;
        std::vector<std::string> words;
        for (const QString& a : args)
            words.push_back(a.toStdString());
        process_ = std::make_unique<SpawnedProgram>(VKTSIM_PATH, words);
        const std::optional<std::string> device = process_->readLine(10000);
        if (!process_->started() || !device) {
            ADD_FAILURE() << "vktsim did not start";
            return;
        }
        device_ = *device;
        // The simulator judges each byte by the line speed in force when it reads it: let it
        // read promptly even on a busy machine (allowed for root; harmless when refused).
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(process_->pid()), -10);
    }

    ~VktSimProcess() { end(); }

    // Closing its input ends it; it then saves its flash file and finishes its log (written by a
    // thread of its own, which may lag on a busy machine).
    void end() const
    {
        if (!process_->running())
            return;
        process_->closeInput();
        if (!process_->waitFinished(30000)) {
            process_->kill();
            process_->waitFinished(3000);
        }
    }

    const std::string& device() const { return device_; }

    // The bytes the program sent, as the receiver logged them. Ends the simulator first, so the
    // log is complete.
    std::vector<LoggedByte> fromHost() const
    {
        end();
        std::vector<LoggedByte> bytes;
        std::ifstream in(logPath_.toStdString());
        static const QRegularExpression line(QStringLiteral("host->rx  0x([0-9A-F]{2}) .*  at (\\d+)  (\\S+)"));
        for (std::string text; std::getline(in, text);) {
            const auto m = line.match(QString::fromStdString(text));
            if (m.hasMatch())
                bytes.push_back({static_cast<uint8_t>(m.captured(1).toUInt(nullptr, 16)), m.captured(2).toInt(),
                                 m.captured(3).toStdString()});
        }
        return bytes;
    }

private:
    QTemporaryDir dir_;
    QString logPath_;
    std::unique_ptr<SpawnedProgram> process_;   // ended by a look at its log
    std::string device_;
};

} // namespace vkt::test
