// Backup file names: what the backups folder holds and what a restore reads back out of a name.

#include "core/BackupName.h"

#include <gtest/gtest.h>

namespace {

using vkt::BackupName;

// Turns backup names into text and back, and checks that both directions agree on one strict form:
// model, chip, address, length, date and time, then an optional copy number. sample() supplies a
// valid name whose fields a test changes one at a time. The last test covers where the backups
// folder lies on each platform.
BackupName sample()
{
    BackupName n;
    n.model = "VKT6010";
    n.chip = "29LV160B";
    n.address = 0xB0000000;
    n.length = 0x400000;
    // Whole minutes only: the file name carries no seconds, so a time with seconds would not read
    // back equal.
    n.taken = QDateTime(QDate(2026, 12, 17), QTime(21, 30));
    return n;
}

TEST(BackupName, NamesCarryModelChipRangeAndTimeAndReadBack)
{
    EXPECT_EQ(vkt::backupFileName(sample()), "VKT6010-29LV160B-B0000000-00400000-20261217-2130.bin");
    BackupName third = sample();
    // Copy 3 adds "-3" before the extension, while the sample, with its copy number untouched,
    // gets no such part.
    third.copy = 3;
    third.address = 0xA0980000;
    third.length = 0x10000;
    EXPECT_EQ(vkt::backupFileName(third), "VKT6010-29LV160B-A0980000-00010000-20261217-2130-3.bin");
    for (const BackupName& n : {sample(), third}) {
        const auto back = vkt::parseBackupName(vkt::backupFileName(n));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->model, n.model);
        EXPECT_EQ(back->chip, n.chip);
        EXPECT_EQ(back->address, n.address);
        EXPECT_EQ(back->length, n.length);
        EXPECT_EQ(back->taken, n.taken);
        EXPECT_EQ(back->copy, n.copy);
    }
    // A name part that would split the fields or leave the folder is not written as it is.
    BackupName odd = sample();
    // The dash would make an extra field and "../" would lead out of the folder. Such a part is
    // replaced whole by the word "chip", and the empty model by "model", so the name keeps its
    // number of fields.
    odd.chip = "../29-LV";
    odd.model = "";
    EXPECT_EQ(vkt::backupFileName(odd), "model-chip-B0000000-00400000-20261217-2130.bin");
    EXPECT_EQ(vkt::backupTakenText(sample().taken), "2026-12-17 21:30");
}

TEST(BackupName, OnlyNamesOfExactlyThatFormAreBackups)
{
    // Each name is off in one point. For the range past the address space, 0xFFFFFC00 + 0x800 is
    // 0x100000400, which no longer fits in 32 bits.
    for (const char* name : {
             "VKT6010-29LV160B-B0000000-00400000-20261217-2130.bin.partial",
             "VKT6010-29LV160B-B0000000-00400000-20261217-2130.BIN",
             "VKT6010-29LV160B-B0000000-00400000-20261217.bin",
             "VKT6010-B0000000-00400000-20261217-2130.bin",
             "VKT6010-29LV160B-B000000-00400000-20261217-2130.bin",        // seven digits
             "VKT6010-29LV160B-B0000000-00000000-20261217-2130.bin",       // nothing in it
             "VKT6010-29LV160B-FFFFFC00-00000800-20261217-2130.bin",       // past the address space
             "VKT6010-29LV160B-B0000000-00400000-20261317-2130.bin",       // month 13
             "VKT6010-29LV160B-B0000000-00400000-20261217-2460.bin",       // minute 60
             "VKT6010-29LV160B-B0000000-00400000-20261217-2130-0.bin",
             "x VKT6010-29LV160B-B0000000-00400000-20261217-2130.bin",
             "image.bin",
         }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(vkt::parseBackupName(QString::fromLatin1(name)));
    }
    // Hex digits may be lower case, although the names written use upper case, and the copy number
    // may have more than one digit.
    const auto lower = vkt::parseBackupName(QStringLiteral("VKR3010-ID01abcd-a0800000-00400000-20260101-0000-12.bin"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->address, 0xA0800000u);
    EXPECT_EQ(lower->copy, 12);
}

TEST(BackupName, TheFolderIsTheUsersOwnOutsideWindows)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(vkt::backupsFolder("C:/VKT", "C:/Users/u/AppData/vktflasher"), "C:/VKT/backups");
#else
    EXPECT_EQ(vkt::backupsFolder("/opt/vkt", "/home/u/.config/vktflasher"), "/home/u/.config/vktflasher/backups");
    // With no folder of the user's own, the program's folder, the first argument, takes its place.
    EXPECT_EQ(vkt::backupsFolder("/tmp/t", ""), "/tmp/t/backups");
#endif
}

} // namespace
