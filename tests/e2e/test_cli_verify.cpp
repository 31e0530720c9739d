// vktflash's verify through the built programs: `write --verify` of a 256 KiB image against vktsim
// on a pseudo-terminal, clean and with a block the loader programs wrongly, and `verify` of a file
// against what the flash already holds.

#include "core/FirmwareImage.h"
#include "sim/LoaderFiles.h"
#include "support/RunProgram.h"
#include "TestBytes.h"
#include "VktSimProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using vkt::test::VktSimProcess;

namespace {

using vkt::test::randomBytes;

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The first `count` bytes of a file (vktsim writes back the whole chip).
std::string readBytes(const std::string& path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    return bytes.substr(0, count);
}

// One vktflash against its own vktsim; several run side by side, as each mostly waits on its line.
struct ProgramPair {
    QString name;
    QStringList simArgs;
    QStringList args;   // after --port
    std::unique_ptr<VktSimProcess> sim;
    QProcess program;
    QString out;   // the log: standard output, without the progress lines of standard error
    QString err;

    void start()
    {
        sim = std::make_unique<VktSimProcess>(simArgs);
        // Every choice given: a vktflash.ini beside the build must not change what is sent.
        program.start(vkt::test::vktflashPath(), QStringList{"--port", QString::fromStdString(sim->device()), "--model",
                                                             "vkt6010", "--baud", "115200", "--delay", "1",
                                                             "--address", "0xB0000000"} + args);
    }
    int finish()
    {
        EXPECT_TRUE(program.waitForFinished(300'000)) << "vktflash did not end: " << qPrintable(name);
        out = QString::fromUtf8(program.readAllStandardOutput());
        err = QString::fromUtf8(program.readAllStandardError());
        sim.reset();   // vktsim writes its flash file as it ends
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }
};

class CliVerify : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    }
    std::string path(const char* name) const { return dir.filePath(name).toStdString(); }
    QString qpath(const char* name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

QString hex2(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QChar('0')).toUpper(); }

} // namespace

TEST_F(CliVerify, WriteWithVerifyOfAQuarterMegabyteCleanAndWithABlockProgrammedWrongly)
{
    const std::string image = randomBytes(256 * 1024, 4242);
    writeBytes(path("image.bin"), image);
    // Erased flash under the write, so what it holds afterwards is what was programmed.
    writeBytes(path("clean.chip"), std::string(image.size(), '\xFF'));
    writeBytes(path("corrupt.chip"), std::string(image.size(), '\xFF'));
    ProgramPair runs[2];
    runs[0].name = "clean";
    runs[0].simArgs = {"--model", "vkt6010", "--power-on-after", "300", "--flash", qpath("clean.chip")};
    runs[1].name = "write-corrupt=3";
    runs[1].simArgs = {"--model", "vkt6010", "--power-on-after", "300", "--flash", qpath("corrupt.chip"),
                       "--fault", "write-corrupt=3"};
    for (ProgramPair& r : runs) {
        r.args = {"write", qpath("image.bin"), "--verify", "--yes"};
        r.start();
    }
    const int clean = runs[0].finish();
    const int corrupt = runs[1].finish();

    EXPECT_EQ(clean, 0) << qPrintable(runs[0].out) << qPrintable(runs[0].err);
    EXPECT_TRUE(runs[0].out.contains(QRegularExpression(
        "Writting finished OK  Time: \\d+ min \\d+ s\\.\nVerifying...\nVerify OK  Time: \\d+ min \\d+ s\\.\n")))
        << qPrintable(runs[0].out);
    EXPECT_TRUE(readBytes(path("clean.chip"), image.size()) == image) << "the flash does not hold the image";

    // The write reports success; the verify names block 3's address, and the run fails.
    EXPECT_EQ(corrupt, 1) << qPrintable(runs[1].out) << qPrintable(runs[1].err);
    const std::string chip = readBytes(path("corrupt.chip"), image.size());
    ASSERT_EQ(chip.size(), image.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < image.size(); ++i)
        differing += chip[i] != image[i];
    EXPECT_GT(differing, 0u);
    EXPECT_EQ(chip.substr(3 * 1024, 1024), image.substr(3 * 1024 + 4, 1020) + image.substr(3 * 1024, 4));
    const QString line = QStringLiteral("Verify failed at address 0xB0000C00: flash 0x%1 file 0x%2 (%3 bytes differ)")
                             .arg(hex2(static_cast<uint8_t>(chip[0xC00])), hex2(static_cast<uint8_t>(image[0xC00])))
                             .arg(differing);
    EXPECT_TRUE(runs[1].out.contains(QRegularExpression("Writting finished OK  Time: \\d+ min \\d+ s\\.\nVerifying...\n")))
        << qPrintable(runs[1].out);
    EXPECT_TRUE(runs[1].out.contains(line + "\n")) << qPrintable(runs[1].out) << "\nwanted: " << qPrintable(line);
}

TEST_F(CliVerify, VerifyComparesTheFlashWithAFileWithoutWriting)
{
    // What the flash holds from 0xB0000000 on; the image header says 0x800 bytes of VKT6010 image.
    std::string chip = randomBytes(16 * 1024, 99);
    chip[vkt::image::MarkerAt] = static_cast<char>(0xB0);
    chip[vkt::image::SizeAt] = 0;
    chip[vkt::image::SizeAt + 1] = 0;
    chip[vkt::image::SizeAt + 2] = 0x07;
    chip[vkt::image::SizeAt + 3] = static_cast<char>(0xE0);   // image length 0x800
    std::string differs = chip;
    differs[0x1234] = static_cast<char>(~differs[0x1234]);
    differs[0x3FFF] = static_cast<char>(differs[0x3FFF] ^ 0x40);
    std::string tailDiffers = chip.substr(0, 0x1000);
    tailDiffers[0x900] = static_cast<char>(~tailDiffers[0x900]);
    writeBytes(path("same.bin"), chip);
    writeBytes(path("differs.bin"), differs);
    writeBytes(path("tail.bin"), tailDiffers);
    writeBytes(path("part.bin"), chip.substr(0x400, 0x400));

    struct Case {
        const char* name;
        QStringList args;
        int exit;
        QString line;
    } cases[] = {
        {"same", {"verify", qpath("same.bin")}, 0, "Verify OK  Time: 0 min "},
        {"two bytes differ", {"verify", qpath("differs.bin")}, 1,
         QStringLiteral("Verify failed at address 0xB0001234: flash 0x%1 file 0x%2 (2 bytes differ)\n")
             .arg(hex2(static_cast<uint8_t>(chip[0x1234])), hex2(static_cast<uint8_t>(differs[0x1234])))},
        {"address and length", {"--address", "0xB0000400", "verify", qpath("part.bin"), "--length", "0x100"}, 0,
         "Verify OK  Time: 0 min "},
        {"difference past the image, auto size", {"verify", qpath("tail.bin"), "--auto-size"}, 0, "Verify OK  Time: 0 min "},
        {"difference past the image, whole file", {"verify", qpath("tail.bin")}, 1,
         "Verify failed at address 0xB0000900: "},
    };
    std::vector<std::unique_ptr<ProgramPair>> runs;
    for (const Case& c : cases) {
        // Each receiver has a copy of the flash of its own.
        const std::string chipPath = path(c.name) + ".chip";
        writeBytes(chipPath, chip);
        auto r = std::make_unique<ProgramPair>();
        r->name = c.name;
        r->simArgs = {"--model", "vkt6010", "--power-on-after", "300", "--flash", QString::fromStdString(chipPath)};
        r->args = c.args;
        r->start();
        runs.push_back(std::move(r));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runs[i]->finish(), c.exit) << qPrintable(runs[i]->out) << qPrintable(runs[i]->err);
        EXPECT_TRUE(runs[i]->out.contains("\nVerifying...\n" + c.line)) << qPrintable(runs[i]->out);
        EXPECT_FALSE(runs[i]->out.contains("Writting")) << qPrintable(runs[i]->out);
        // Nothing was written: the flash is as it was.
        EXPECT_TRUE(readBytes(path(c.name) + ".chip", chip.size()) == chip);
    }
}

TEST_F(CliVerify, VerifyGoesWithWriteOnly)
{
    EXPECT_EQ(vkt::test::runProgram(vkt::test::vktflashPath(), {"--port", "/dev/null", "--verify", "id"}).exitCode, 2);
    EXPECT_EQ(vkt::test::runProgram(vkt::test::vktflashPath(), {"--port", "/dev/null", "verify"}).exitCode, 2);
}
