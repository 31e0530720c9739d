// vktflash's backup before an erase and its restore, over a pseudo-terminal with vktsim taking
// and sending its bytes at the pace of the line.

#include "DeviceCommandRun.h"
#include "VktSimProcess.h"
#include "sim/LoaderFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using vkt::test::VktSimProcess;

namespace {

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(CliBackup, SectorsErasedWithTheirBackupAtLinePaceComeBackWithRestore)
{
    std::string error;
    ASSERT_TRUE(vkt::sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    QTemporaryDir dir;
    const std::string chip = dir.filePath("chip.bin").toStdString();
    // 4 MiB of generated bytes, the same on each run, so a sector put back at the wrong offset or
    // left erased shows in the final comparison.
    std::string before(0x400000, '\0');
    uint32_t x = 4242;
    for (char& c : before) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the simulator starts on it.
    std::ofstream(chip, std::ios::binary) << before;
    const QStringList simArgs = {"--model", "vkt6010", "--power-on-after", "300", "--flash", QString::fromStdString(chip),
                                 "--pace", "--line-rate"};
    const std::vector<std::string> common = {"--model", "vkt6010", "--baud", "115200", "--delay", "1"};

    std::string out;
    {
        // The block's end destroys the simulator, which makes it save its flash file; reading the
        // chip before that could show old contents.
        const VktSimProcess sim(simArgs);
        std::vector<std::string> words = {"--port", sim.device()};
        words.insert(words.end(), common.begin(), common.end());
        words.insert(words.end(), {"erase-sectors", "1,2", "--yes"});
        // The backup must outlive this call: with no folder passed, it would go to a temporary one
        // deleted on return.
        ASSERT_EQ(vkt::test::runCapturingOutput(words, out, dir.path()), 0) << out;
    }
    const QStringList backups = QDir(dir.filePath("backups")).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1) << out;
    // Sectors 1 and 2 together start at 0xB0000000 + 0x8000 and span 0x8000 bytes, hence the two
    // numbers in the name.
    EXPECT_TRUE(backups[0].startsWith("VKT6010-29LV160B-B0008000-00008000-")) << backups[0].toStdString();
    const std::string backup = dir.filePath("backups/" + backups[0]).toStdString();
    EXPECT_TRUE(readAll(backup) == before.substr(0x8000, 0x8000)) << "the backup is not what the sectors held";
    EXPECT_TRUE(readAll(chip).substr(0x8000, 0x8000) == std::string(0x8000, '\xFF')) << "the sectors were not erased";
    EXPECT_NE(out.find("to put it back: vktflash restore '" + backup + "'"), std::string::npos) << out;

    {
        // A new simulator starts from the flash file the first one saved, with the two sectors
        // erased.
        const VktSimProcess sim(simArgs);
        std::vector<std::string> words = {"--port", sim.device()};
        words.insert(words.end(), common.begin(), common.end());
        words.insert(words.end(), {"restore", backup, "--yes"});
        ASSERT_EQ(vkt::test::runCapturingOutput(words, out, dir.path()), 0) << out;
        EXPECT_NE(out.find("Verify OK"), std::string::npos) << out;
    }
    // Comparing the whole chip also catches a restore that changes bytes outside the two sectors.
    EXPECT_TRUE(readAll(chip) == before) << "the flash is not what it was before the erase";
}
