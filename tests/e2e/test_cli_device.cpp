// vktflash's device command over a pseudo-terminal: connect as the window does and name the chip.

#include "DeviceCommandRun.h"
#include "sim/LoaderFiles.h"
#include "support/RunProgram.h"
#include "VktSimProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <memory>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

using vkt::test::VktSimProcess;

namespace {

int run(const std::vector<std::string>& words, std::string& out) { return vkt::test::runCapturingOutput(words, out); }

} // namespace

TEST(DeviceCommand, IdConnectsNamesTheChipAndSaysGoodbye)
{
    // The loaders are looked for beside the program, as the window does.
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    VktSimProcess sim({"--model", "vkr3010", "--power-on-after", "300", "--chip", "0x04:0x22D6"});
    std::string out;
    EXPECT_EQ(run({"--port", sim.device(), "--model", "vkr3010", "--baud", "57600", "--delay", "0", "id"}, out), 0);
    EXPECT_NE(out.find("READY>\nConnected OK.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Baud rate set to 57600.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Flash manufacturer code: 04 - FUJITSU\nFlash device code: 22D6 - MBM29F800TA\n"),
              std::string::npos)
        << out;
    // Exit's goodbye for a VKR3010 ends the exchange.
    std::string sent;
    for (const auto& b : sim.fromHost())
        sent += static_cast<char>(b.byte);
    EXPECT_EQ(sent.substr(sent.size() - 7), "0\r\r0\r0\n");
}

TEST(DeviceCommand, NoAnswerWithinTheWaitAndWrongUsage)
{
    VktSimProcess sim({"--model", "vkt6010", "--fault", "no-prompt"});
    std::string out;
    EXPECT_EQ(run({"--port", sim.device(), "--wait", "1", "id"}, out), 1);
    // Nothing but spaces reached the receiver: the goodbye is not sent while prompting.
    for (const auto& b : sim.fromHost())
        EXPECT_EQ(b.byte, ' ');

    EXPECT_EQ(run({"--baud", "9600", "id"}, out), 2);
    EXPECT_EQ(run({"--model", "vkt6010"}, out), 2);
    EXPECT_EQ(run({"--port", "COM1", "read"}, out), 2);
}

TEST(DeviceCommand, EraseWriteAndReadBackGiveTheSameBytes)
{
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    QTemporaryDir dir;
    const std::string chip = dir.filePath("chip.bin").toStdString();
    const std::string image = dir.filePath("image.bin").toStdString();
    const std::string back = dir.filePath("back.bin").toStdString();
    std::string bytes(3 * 1024 + 512, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    std::ofstream(image, std::ios::binary) << bytes;

    struct Step {
        std::vector<std::string> words;
    } steps[] = {
        {{"erase", "--yes", "--no-backup"}},
        {{"--length", "0xC00", "write", image, "--yes"}},
        {{"read", "0xB0000000", "0xC00", back}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.words.front());
        VktSimProcess sim({"--model", "vkt6010", "--power-on-after", "300", "--flash", QString::fromStdString(chip)});
        std::vector<std::string> words = {"--port", sim.device(), "--model", "vkt6010", "--baud", "115200", "--delay", "1"};
        words.insert(words.end(), step.words.begin(), step.words.end());
        std::string out;
        EXPECT_EQ(run(words, out), 0) << out;
    }
    std::ifstream in(back, std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(read.size(), 0xC00u);
    EXPECT_TRUE(read == bytes.substr(0, 0xC00)) << "the flash does not hold what was written";
}

// A whole MiB each way, on both models at once (each pair of programs mostly waits on the line),
// one of them with a bad read check byte on block 3 and an 'F' answer on block 5.
TEST(DeviceCommand, OneMegabyteRoundTripSurvivesABadCheckByteAndATransmissionError)
{
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    struct Case {
        const char* model;
        const char* address;
        QStringList faults;
        QTemporaryDir dir;
        std::string chip, image, back;
    } cases[] = {
        {"vkt6010", "0xB0000000", {"--fault", "read-bad-check=3", "--fault", "write-f=5"}, {}, {}, {}, {}},
        {"vkr3010", "0xA0800000", {}, {}, {}, {}, {}},
    };
    std::string bytes(1 << 20, '\0');
    uint32_t x = 777;
    for (char& ch : bytes) {
        x = x * 1664525u + 1013904223u;
        ch = static_cast<char>(x >> 24);
    }
    for (Case& c : cases) {
        c.chip = c.dir.filePath("chip.bin").toStdString();
        c.image = c.dir.filePath("image.bin").toStdString();
        c.back = c.dir.filePath("back.bin").toStdString();
        std::ofstream(c.image, std::ios::binary) << bytes;
    }
    enum Step { Erase, Write, Read };
    for (const Step step : {Erase, Write, Read}) {
        SCOPED_TRACE(step == Erase ? "erase" : step == Write ? "write" : "read");
        std::vector<std::unique_ptr<VktSimProcess>> sims;
        std::vector<std::unique_ptr<QProcess>> programs;
        for (const Case& c : cases) {
            QStringList simArgs = {"--model", c.model, "--power-on-after", "300", "--flash", QString::fromStdString(c.chip)};
            simArgs << c.faults;
            sims.push_back(std::make_unique<VktSimProcess>(simArgs));
            // Every choice given: a vktflash.ini beside the build must not change what is sent.
            QStringList args = {"--port", QString::fromStdString(sims.back()->device()), "--model", c.model,
                                "--baud", "115200", "--delay", "1", "--address", c.address};
            switch (step) {
            // The read back is the test's own step.
            case Erase: args << "erase" << "--yes" << "--no-backup"; break;
            case Write:
                args << "--length" << "0x100000" << "write" << QString::fromStdString(c.image) << "--yes" << "--no-verify";
                break;
            case Read: args << "read" << c.address << "0x100000" << QString::fromStdString(c.back); break;
            }
            programs.push_back(std::make_unique<QProcess>());
            programs.back()->setProcessChannelMode(QProcess::MergedChannels);
            programs.back()->start(vkt::test::vktflashPath(), args);
        }
        for (size_t i = 0; i < programs.size(); ++i) {
            QProcess& p = *programs[i];
            SCOPED_TRACE(cases[i].model);
            EXPECT_TRUE(p.waitForFinished(300'000)) << "vktflash did not end";
            const QString out = QString::fromUtf8(p.readAll());
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p.exitCode(), 0) << qPrintable(out);
            // The write's 'F' answers are the injected one and no other: a simulator that answers
            // late must not make the program's fillers look like a damaged block.
            if (step == Write) {
                EXPECT_EQ(out.count(QStringLiteral("Transmission error!!!")), cases[i].faults.isEmpty() ? 0 : 1)
                    << qPrintable(out);
            }
            if (cases[i].faults.isEmpty())
                continue;
            // The read's fault did happen: the command was ended ('X') and the rest asked for
            // afresh ('R'). (A busy machine may add more: a reply read too late.)
            if (step == Read) {
                const auto sent = sims[i]->fromHost();
                const auto count = [&sent](char byte) {
                    return std::count_if(sent.begin(), sent.end(), [byte](const vkt::test::LoggedByte& b) { return b.byte == byte; });
                };
                EXPECT_GE(count('X'), 1);
                EXPECT_EQ(count('N'), 0);
            }
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        std::ifstream in(c.back, std::ios::binary);
        const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(read.size(), bytes.size());
        const auto diff = std::mismatch(read.begin(), read.end(), bytes.begin(), bytes.end());
        EXPECT_TRUE(diff.first == read.end()) << "first difference at offset 0x" << std::hex << (diff.first - read.begin());
    }
}

// Two programs on one port: the second is told the port is in use, and the first, which had it
// open, goes on to name the chip.
TEST(DeviceCommand, ASecondProgramOnThePortIsToldItIsInUseAndTheFirstGoesOn)
{
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    VktSimProcess sim({"--model", "vkt6010", "--power-on-after", "1500"});
    const QStringList args = {"--port", QString::fromStdString(sim.device()), "--model", "vkt6010", "--baud", "115200",
                              "--wait", "20", "id"};
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(vkt::test::vktflashPath(), args);
    // It has the port once it asks for the receiver to be switched on.
    QByteArray firstOut;
    QElapsedTimer waited;
    waited.start();
    while (!firstOut.contains("Turn on receiver.") && waited.elapsed() < 20000 && first.state() != QProcess::NotRunning)
        if (first.waitForReadyRead(100))
            firstOut += first.readAll();
    ASSERT_TRUE(firstOut.contains("Turn on receiver.")) << firstOut.toStdString();

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(vkt::test::vktflashPath(), args);
    ASSERT_TRUE(second.waitForFinished(30000));
    const QByteArray secondOut = second.readAll();
    EXPECT_EQ(second.exitCode(), 1) << secondOut.toStdString();
    EXPECT_TRUE(secondOut.contains("Can't open specified device " + QByteArray::fromStdString(sim.device()) +
                                   " (Error 16, Device or resource busy). The port is in use by another program."))
        << secondOut.toStdString();

    ASSERT_TRUE(first.waitForFinished(60000));
    firstOut += first.readAll();
    EXPECT_EQ(first.exitCode(), 0) << firstOut.toStdString();
    EXPECT_TRUE(firstOut.contains("Flash device code: 2249 - 29LV160B (4 MB)")) << firstOut.toStdString();
}
