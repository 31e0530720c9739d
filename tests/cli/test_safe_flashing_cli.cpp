// vktflash keeping the user's flash safe: the backup before an erase and its restore, the write
// that erases what it needs and keeps the rest of the chip, the verify that is on unless told
// otherwise, and the image of the other receiver that needs a word of its own.

#include "DeviceCommandFixture.h"
#include "link/VerifyFlash.h"
#include "support/SimBytes.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vkt::test::BytePattern;
using vkt::test::DeviceCommand;
using vkt::test::faultsNamed;

// Old fills the chip before a test and New is what a write brings. Their parameters differ, so a
// comparison can tell which of the two a range holds.
constexpr BytePattern Old{29u, 7u, 0x5Cu};
constexpr BytePattern New{11u, 3u, 0x81u};

const std::vector<std::string> Fast = {"--baud", "115200", "--wait", "10"};

// The first list is taken by value, so Fast or a finished command can be extended again and stays
// unchanged. Order is kept: with(a, with(Fast, b)) gives a, then Fast, then b.
std::vector<std::string> with(std::vector<std::string> words, const std::vector<std::string>& more)
{
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Adds a receiver whose flash starts with known bytes, and views of that flash and of the backups
// folder, so that a test can compare the chip before and after a command.
class SafeFlashing : public DeviceCommand {
protected:
    // The load follows plug so that the pattern lands in the receiver just plugged in. It covers
    // the whole chip, so a second call in the same test wipes out what an earlier command left
    // there.
    void plugWithOldFlash(vkt::sim::Model model, vkt::sim::Faults faults = {})
    {
        plug(model, 1, faults);
        rx->flash().load(Old.content(rx->flash().size()));
    }

    // The offset counts from the start of the chip, not from its address in the receiver:
    // 0xB0008000 on a VKT6010 is offset 0x8000.
    std::string flash(uint32_t offset, uint32_t count) const { return rx->flash().read(offset, count); }

    // Sorted by name, not by time of saving. A folder that was never created gives an empty list
    // too, so isEmpty() covers both cases.
    QStringList backups() const { return QDir(filePath("backups")).entryList(QDir::Files, QDir::Name); }
    std::string backupPath(const QString& name) const { return filePath("backups").toStdString() + "/" + name.toStdString(); }

    // A file that cannot be opened gives a marker text instead of an empty string, so it cannot
    // pass for an empty file.
    std::string fileBytes(const std::string& path) const
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    }
};

TEST_F(SafeFlashing, ErasedSectorsAreBackedUpAndRestoreBringsThemBack)
{
    plugWithOldFlash(vkt::sim::Model::VKT6010);
    const std::string before = flash(0, 0x400000);
    ASSERT_EQ(run(with({"--model", "vkt6010"}, with(Fast, {"erase-sectors", "1,2", "--yes"}))), 0) << out.str() << err.str();
    ASSERT_EQ(backups().size(), 1) << out.str();
    // The name carries model, chip, start address and length, here 0x8000 bytes from 0xB0008000
    // for sectors 1 and 2 together. The rest of the name is left open.
    EXPECT_TRUE(backups()[0].startsWith("VKT6010-29LV160B-B0008000-00008000-")) << backups()[0].toStdString();
    const std::string backup = backupPath(backups()[0]);
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole contents, which for a
    // full chip would be 4 MiB.
    EXPECT_TRUE(fileBytes(backup) == before.substr(0x8000, 0x8000));
#ifdef _WIN32   // the system's separators, and the quotes cmd.exe takes
    const std::string shown = QDir::toNativeSeparators(QString::fromStdString(backup)).toStdString();
    const std::string command = "vktflash restore \"" + shown + "\"";
#else
    const std::string shown = backup;
    const std::string command = "vktflash restore '" + backup + "'";
#endif
    EXPECT_NE(out.str().find("Backup saved as " + shown + "; to put it back: " + command + "\n"), std::string::npos)
        << out.str();
    // Erased flash reads as 0xFF. This must hold before the restore, or the comparison after it
    // would prove nothing.
    EXPECT_TRUE(flash(0x8000, 0x8000) == std::string(0x8000, '\xFF'));

    // The settings hold no model: the backup's name gives it.
    ASSERT_EQ(run(with(Fast, {"restore", backup, "--yes"})), 0) << out.str() << err.str();
    // The whole chip is compared, so a restore that disturbed anything outside the two sectors
    // would fail here as well.
    EXPECT_TRUE(flash(0, 0x400000) == before);
    EXPECT_NE(out.str().find("Verify OK"), std::string::npos) << out.str();
    // What the restore erased (the erased sectors) was backed up in turn.
    ASSERT_EQ(backups().size(), 2);
    // Either place in the sorted list may hold the second backup, so both are tried.
    EXPECT_TRUE(fileBytes(backupPath(backups()[1])) == std::string(0x8000, '\xFF') ||
                fileBytes(backupPath(backups()[0])) == std::string(0x8000, '\xFF'));
}

TEST_F(SafeFlashing, WriteEraseOnAVkr3010KeepsTheWholeChipAroundTheRange)
{
    plugWithOldFlash(vkt::sim::Model::VKR3010);
    const std::string before = flash(0, 0x400000);
    // 64 KiB across the middle of the chip.
    const std::string image = New.bytes(0, 0x10000);
    write("image.bin", QByteArray::fromStdString(image));
    const std::string file = filePath("image.bin").toStdString();
    ASSERT_EQ(run(with({"--model", "vkr3010", "--address", "0xA09F8000"}, with(Fast, {"write", file, "--erase", "--yes"}))),
              0)
        << out.str() << err.str();
    std::string expected = before;
    // The chip starts at 0xA0800000, so address 0xA09F8000 is offset 0x1F8000. The image ends at
    // 0x208000, past the middle at 0x200000.
    expected.replace(0x1F8000, 0x10000, image);
    EXPECT_TRUE(flash(0, 0x400000) == expected);
    // The whole chip was read first and is kept; it was erased, written and compared whole.
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(backups()[0].startsWith("VKR3010-29LV160B-A0800000-00400000-")) << backups()[0].toStdString();
    EXPECT_TRUE(fileBytes(backupPath(backups()[0])) == before);
    const std::string log = out.str();
    // Positions in the log stand for the order of the steps: a backup read after the erase would
    // hold nothing but 0xFF. If the backup line is missing, find gives npos, the largest value,
    // and the check fails.
    EXPECT_LT(log.find("Backup saved as"), log.find("Flash erased successfully"));
    EXPECT_LT(log.find("Flash erased successfully"), log.find("Writting finished OK"));
    EXPECT_NE(log.find("Verify OK"), std::string::npos) << log;
}

// Programming flash can clear bits but not set them, so new bytes over old ones come out wrong
// unless the sector is erased first. The three runs each start from a chip freshly filled with
// Old.
TEST_F(SafeFlashing, AWriteOverUnerasedFlashFailsItsVerifyUnlessItErasesFirst)
{
    const std::string image = New.bytes(0, 0x2000);
    write("image.bin", QByteArray::fromStdString(image));
    const std::string file = filePath("image.bin").toStdString();
    const std::vector<std::string> writing = with({"--model", "vkt6010"}, with(Fast, {"write", file, "--yes"}));

    // The loader says every block is written; only the read back shows the flash did not take it.
    plugWithOldFlash(vkt::sim::Model::VKT6010);
    EXPECT_EQ(run(writing), 1);
    EXPECT_NE(out.str().find("Writting finished OK"), std::string::npos);
    EXPECT_NE(err.str().find("Verify failed at address 0xB0000000"), std::string::npos) << err.str();

    plugWithOldFlash(vkt::sim::Model::VKT6010);
    EXPECT_EQ(run(with(writing, {"--no-verify"})), 0);
    // Cuts out the last line. The search starts at size - 2 to pass over the final newline: in
    // "a\nb\n" it finds index 1, and the text from index 2 is "b\n".
    EXPECT_EQ(out.str().substr(out.str().rfind('\n', out.str().size() - 2) + 1),
              std::string(vkt::NotReadBackLine) + "\n");

    plugWithOldFlash(vkt::sim::Model::VKT6010);
    const std::string before = flash(0, 0x400000);
    EXPECT_EQ(run(with(writing, {"--erase"})), 0) << out.str() << err.str();
    std::string expected = before;
    // The image covers just 0x2000 bytes while flash is erased by whole sectors, so the old bytes
    // behind it must have been put back.
    expected.replace(0, image.size(), image);
    EXPECT_TRUE(flash(0, 0x400000) == expected);
}

TEST_F(SafeFlashing, ABackupThatFailsErasesNothing)
{
    for (const std::vector<std::string>& operation :
         {std::vector<std::string>{"erase-sectors", "1"}, std::vector<std::string>{"erase"}}) {
        SCOPED_TRACE(operation[0]);
        // Plugged anew for both operations, with a fault that makes the read for the backup fail.
        plugWithOldFlash(vkt::sim::Model::VKT6010, faultsNamed({"read-bad-check-always=2"}));
        const std::string before = flash(0, 0x400000);
        EXPECT_EQ(run(with({"--model", "vkt6010"}, with(Fast, with(operation, {"--yes"})))), 1);
        EXPECT_TRUE(flash(0, 0x400000) == before);
        EXPECT_TRUE(backups().isEmpty());
        EXPECT_NE(err.str().find(" failed: the flash could not be read; the erase did not happen."), std::string::npos)
            << err.str();
        const std::string sent = sentByProgram();
        // Looks for an erase command after the first 0xB0000000 sent: E for the whole chip, or C
        // with the address of sector 1. The explicit lengths 5 and 4 are needed because the texts
        // contain zero bytes.
        EXPECT_EQ(sent.find(operation[0] == "erase" ? std::string("E") : std::string("C\xB0\x00\x80\x00", 5),
                            sent.find(std::string("\xB0\0\0\0", 4)) + 4),
                  std::string::npos);
    }
}

TEST_F(SafeFlashing, AnImageForTheOtherReceiverNeedsAWordOfItsOwn)
{
    QByteArray image(0x2000, '\x33');
    // This one byte sets the image apart from plain 0x33 filling. The VKR3010's flash addresses
    // begin with A0, the VKT6010's with B0.
    image[8] = static_cast<char>(0xA0);
    write("other.bin", image);
    const std::vector<std::string> writing =
        with({"--model", "vkt6010"}, with(Fast, {"write", filePath("other.bin").toStdString(), "--yes"}));
    plug(vkt::sim::Model::VKT6010);
    // The chip is blank, so the second run can write without --erase and still pass its verify.
    rx->flash().load(std::vector<uint8_t>(rx->flash().size(), 0xFF));
    linesMade = 0;
    EXPECT_EQ(run(writing), 1);
    EXPECT_EQ(linesMade, 0);
    EXPECT_NE(err.str().find("is an image for the VKR3010, not for the VKT6010: nothing was sent (give "
                             "--other-model as well to write it anyway)"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(run(with(writing, {"--other-model"})), 0) << out.str() << err.str();
    EXPECT_TRUE(flash(0, 0x2000) == image.toStdString());
}

// The two files differ in the chip their names give, and their size matches the length in the
// name. A wrong chip shows only once the receiver is asked; a model that contradicts the name is
// refused before that, hence the linesMade check there.
TEST_F(SafeFlashing, ARestoreIsRefusedForAnotherChipOrModel)
{
    plugWithOldFlash(vkt::sim::Model::VKT6010);
    const std::string before = flash(0, 0x400000);
    write("VKT6010-29LV800B-B0008000-00004000-20261217-2130.bin", QByteArray(0x4000, '\x11'));
    write("VKT6010-29LV160B-B0008000-00004000-20261217-2130.bin", QByteArray(0x4000, '\x11'));
    const std::string otherChip = filePath("VKT6010-29LV800B-B0008000-00004000-20261217-2130.bin").toStdString();
    const std::string ours = filePath("VKT6010-29LV160B-B0008000-00004000-20261217-2130.bin").toStdString();

    EXPECT_EQ(run(with(Fast, {"restore", otherChip, "--yes"})), 1);
    EXPECT_NE(err.str().find("The backup was taken of a 29LV800B flash chip; this receiver has a 29LV160B: nothing "
                             "was erased"),
              std::string::npos)
        << err.str();
    EXPECT_TRUE(flash(0, 0x400000) == before);
    EXPECT_TRUE(backups().isEmpty());

    linesMade = 0;
    EXPECT_EQ(run(with({"--model", "vkr3010"}, with(Fast, {"restore", ours, "--yes"}))), 1);
    EXPECT_EQ(linesMade, 0);
    EXPECT_NE(err.str().find("was taken of a VKT6010, not of the VKR3010"), std::string::npos) << err.str();
}

TEST_F(SafeFlashing, OptionsThatDoNotGoWithTheOperationAreWrongUse)
{
    // The file exists, so a missing file cannot be the cause of a refusal. Its name is not that of
    // a backup, yet the restore case must still complain about the option.
    write("image.bin", QByteArray(0x400, '\x01'));
    const std::string file = filePath("image.bin").toStdString();
    struct Case {
        std::vector<std::string> words;
        const char* says;
    } cases[] = {
        {{"read", "0xB0000000", "0x400", filePath("r.bin").toStdString(), "--no-backup"}, "--no-backup goes with"},
        {{"write", file, "--no-backup"}, "--no-backup goes with"},
        {{"erase", "--erase"}, "go with write"},
        {{"restore", file, "--other-model"}, "go with write"},
        {{"write", file, "--erase", "--no-verify"}, "always compares"},
        {{"write", file, "--verify", "--no-verify"}, "exclude each other"},
    };
    // A receiver is ready, so linesMade staying 0 comes from the refusal and not from having
    // nothing to talk to.
    plug(vkt::sim::Model::VKT6010);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        linesMade = 0;
        // Wrong use exits with 2, unlike the 1 of a command that was understood but refused or
        // failed.
        EXPECT_EQ(run(with({"--model", "vkt6010"}, c.words)), 2);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(linesMade, 0);
    }
}

} // namespace
