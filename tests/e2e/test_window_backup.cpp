// Erase sectors from the real main window against vktsim on a pseudo-terminal, both ends at the
// line's pace: with Backup ticked the sectors are read into the backups folder first, and the
// file holds what the flash held before the erase; vktflash restore then puts it back.

#include "DeviceCommandRun.h"
#include "core/BackupName.h"
#include "sim/LoaderFiles.h"
#include "support/Modal.h"
#include "support/RunProgram.h"
#include "support/WindowStall.h"
#include "ui/help.h"

#include <QCheckBox>
#include <QDir>
#include <gtest/gtest.h>

using namespace vkt;

namespace {

// The start of the flash as the simulator reads it from its flash file; the rest of the chip
// keeps the simulator's own pattern.
QByteArray flashStart()
{
    QByteArray bytes(0x20000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 13) ^ (i >> 9) ^ 0xA5);
    return bytes;
}

} // namespace

TEST(WindowBackup, SectorEraseAtLinePaceKeepsTheSectorsInTheBackupsFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto path = [&dir](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_EQ(test::runSpawned(VKTSIM_PATH, {"--write-loaders", dir.path().toStdString()}, 10000), 0);
    const QByteArray before = flashStart();
    ASSERT_TRUE(stall::writeBytes(path("flash.bin"), before));
    ASSERT_TRUE(stall::writeBytes(path("vktflash.ini"), "[Port]\nCom=1\nBaudRate=3\nDelay=1\n[RW]\nBackup=1\n"
                                                        "[General]\nTuner=0\n"));
    test::SpawnedProgram sim(VKTSIM_PATH, {"--model", "vkt6010", "--power-on-after", "300", "--line-rate", "--pace",
                                           "--flash", path("flash.bin").toStdString()});
    const std::optional<std::string> device = sim.readLine(10000);
    ASSERT_TRUE(sim.started() && device);

    stall::AnsweringDialogs dialogs;
    AppContext ctx;
    ctx.folder = dir.path();
    ctx.dialogs = &dialogs;
    ctx.lineFactory = [device = *device] { return std::make_unique<SerialLine>([device](int) { return device; }); };
    QString log;
    {
        WindowSet windows = createWindows(ctx);
        TForm1& f = *windows.main;
        f.show();
        QCoreApplication::processEvents();
        f.bConnect->click();
        ASSERT_TRUE(stall::serveUntil([&] { return f.bRead->isEnabled() && !f.link().busy(); }, 30000))
            << f.Memo1->toPlainText().toStdString();
        ASSERT_TRUE(f.chBackup->isChecked());

        // Sectors 1 and 2: 16 KiB each, side by side at 0x8000.
        TForm3* sectors = windows.tools.sectors;
        test::WhenModal tick([sectors](QWidget*) {
            sectors->sectorBox(1)->setChecked(true);
            sectors->sectorBox(2)->setChecked(true);
            sectors->Button1->click();
        });
        f.bEraseS->click();
        EXPECT_TRUE(tick.seen());
        EXPECT_TRUE(stall::serveUntil(
            [&] { return !f.link().busy() && QApplication::overrideCursor() == nullptr; }, 60000));
        log = f.Memo1->toPlainText();
        f.close();
        QCoreApplication::processEvents();
    }
    // The simulator saves its flash when its input closes.
    sim.closeInput();
    ASSERT_TRUE(sim.waitFinished(30000));

    EXPECT_TRUE(log.contains("Sector no. 1 erased.\nSector no. 2 erased.")) << log.toStdString();
    const QString backups = backupsFolder(ctx.folder, ctx.userFolder);
    const QStringList files = QDir(backups).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1) << log.toStdString();
    const std::optional<BackupName> name = parseBackupName(files[0]);
    ASSERT_TRUE(name) << files[0].toStdString();
    EXPECT_EQ(name->address, 0xB0008000u);
    EXPECT_EQ(name->length, 0x8000u);
    EXPECT_TRUE(stall::fileBytes(backups + "/" + files[0]) == before.mid(0x8000, 0x8000));

    const QByteArray after = stall::fileBytes(path("flash.bin"));
    ASSERT_GE(after.size(), before.size());
    EXPECT_TRUE(after.mid(0x8000, 0x8000) == QByteArray(0x8000, '\xFF'));
    EXPECT_TRUE(after.left(0x8000) == before.left(0x8000));
    EXPECT_TRUE(after.mid(0x10000, 0x10000) == before.mid(0x10000, 0x10000));

    // The command line puts the window's backup back.
    std::string error;
    ASSERT_TRUE(sim::writeLoaderFiles(QCoreApplication::applicationDirPath().toStdString(), error)) << error;
    test::SpawnedProgram again(VKTSIM_PATH, {"--model", "vkt6010", "--power-on-after", "300", "--line-rate", "--pace",
                                             "--flash", path("flash.bin").toStdString()});
    const std::optional<std::string> port = again.readLine(10000);
    ASSERT_TRUE(again.started() && port);
    std::string out;
    EXPECT_EQ(test::runCapturingOutput({"--port", *port, "--model", "vkt6010", "--baud", "115200", "restore",
                                        (backups + "/" + files[0]).toStdString(), "--yes"},
                                       out, dir.path()),
              0)
        << out;
    again.closeInput();
    ASSERT_TRUE(again.waitFinished(30000));
    QByteArray restored = after;
    restored.replace(0x8000, 0x8000, before.mid(0x8000, 0x8000));
    EXPECT_TRUE(stall::fileBytes(path("flash.bin")) == restored) << out;
}
