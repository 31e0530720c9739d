// What keeps a user's flash safe around an erase: the backup read first and kept in the backups
// folder, the erase that waits for it, the write that erases only what it needs and puts the rest
// back, and the restore of a backup file.

#include "link/Backup.h"
#include "link/EraseAndWrite.h"
#include "link/EraseWithBackup.h"
#include "link/FlashRange.h"
#include "link/ReceiverModel.h"
#include "LoaderSession.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::faultsNamed;
using vkt::test::flashBytes;

namespace {

// The count is captured by value, so the returned reader stays valid after this call and gives the
// same number of polls each time it is asked.
PollLimitReader limit(int32_t polls)
{
    return [polls] { return polls; };
}

// Passed whole as a job's `limits`, since an erase-and-write asks for more than one kind of limit.
// Whatever is neither a block write nor a sector erase gets the 30000 that the chip erase tests
// use too.
int32_t limits(PollLimit which)
{
    return which == PollLimit::WriteBlock ? 10000 : which == PollLimit::SectorErase ? 3000 : 30000;
}

// The clock is frozen so that file names can be compared as literals: 21:30:42 shows up in them as
// 2130, without the seconds. The folder is only named here, not created, so a test in which no
// backup is kept sees an empty list.
BackupPlace placeIn(const LoaderSession& c)
{
    BackupPlace place;
    place.folder = c.dir.filePath("backups");
    place.model = "VKT6010";
    place.chip = "29LV160B";
    place.clock = [] { return QDateTime(QDate(2026, 12, 17), QTime(21, 30, 42)); };
    return place;
}

// Sorted by name, which for one model and chip means by address, because the address is
// fixed-width hex. Index 0 is therefore the lowest range.
QStringList backupFiles(const BackupPlace& place)
{
    return QDir(place.folder).entryList(QDir::Files, QDir::Name);
}

// A file that can't be opened gives a text of its own instead of an empty string, so it can't pass
// for an empty file in a comparison.
std::string fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
}

// Reads the simulated receiver's flash directly, with an offset from the start of the chip, not an
// address such as 0xB0008000.
std::string flashNow(const LoaderSession& c, uint32_t offset, uint32_t count) { return c.rx.flash().read(offset, count); }

bool logHas(const LoaderSession& c, const std::string& part)
{
    return std::any_of(c.host.logLines.begin(), c.host.logLines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// Gives the first line holding the text, or the number of lines if there is none. In an "earlier
// than" check a missing first line therefore fails, but a missing second line passes as long as
// the first is there, so the second needs its own check.
std::size_t logIndex(const LoaderSession& c, const std::string& part)
{
    for (std::size_t i = 0; i < c.host.logLines.size(); ++i)
        if (c.host.logLines[i].find(part) != std::string::npos)
            return i;
    return c.host.logLines.size();
}

} // namespace

// Walks one series of backups through a moving clock. The order of the calls matters: what counts
// as the newest file of the range depends on the calls before it.
TEST(Backup, KeptFilesAreNamedNumberedAndNotKeptTwice)
{
    QTemporaryDir dir;
    BackupPlace place;
    place.folder = dir.filePath("new/backups");   // made when the first backup comes
    place.model = "VKT6010";
    place.chip = "29LV160B";
    QTime time(21, 30, 5);
    // `time` is captured by reference, so assigning to it below moves the clock that `place`
    // already holds.
    place.clock = [&time] { return QDateTime(QDate(2026, 12, 17), time); };
    const std::vector<uint8_t> a(0x4000, 0x11), b(0x4000, 0x22);
    std::string why;

    const auto first = keepBackup(place, 0xB0008000, a, why);
    ASSERT_TRUE(first) << why;
    EXPECT_FALSE(first->earlier);
    EXPECT_TRUE(first->path.endsWith("/VKT6010-29LV160B-B0008000-00004000-20261217-2130.bin")) << first->path.toStdString();
    // Other bytes in the same minute: a number of their own, the first file untouched.
    time = QTime(21, 30, 50);
    const auto second = keepBackup(place, 0xB0008000, b, why);
    ASSERT_TRUE(second) << why;
    EXPECT_TRUE(second->path.endsWith("-20261217-2130-2.bin")) << second->path.toStdString();
    EXPECT_EQ(fileBytes(first->path), std::string(a.begin(), a.end()));
    // The same bytes as the newest of the range: that one is named, nothing is added.
    time = QTime(22, 1);
    const auto again = keepBackup(place, 0xB0008000, b, why);
    ASSERT_TRUE(again) << why;
    EXPECT_TRUE(again->earlier);
    EXPECT_EQ(again->path, second->path);
    // The same bytes as an older one only: a new file, since the flash has changed in between.
    const auto back = keepBackup(place, 0xB0008000, a, why);
    // The newest file of the range now holds `b`, so `a` matches only the first one. The minute
    // 22:01 is not yet taken, hence no trailing number in the name.
    ASSERT_TRUE(back) << why;
    EXPECT_FALSE(back->earlier);
    EXPECT_TRUE(back->path.endsWith("-20261217-2201.bin"));
    // Another range or chip is another series.
    place.chip = "29LV800B";
    // The newest file for the 29LV160B holds these very bytes at this address, yet it doesn't
    // count, because the chip is part of what is matched.
    EXPECT_FALSE(keepBackup(place, 0xB0008000, a, why)->earlier);
    // Two files from 21:30, one from 22:01 and one for the other chip; the repeated `b` added
    // none.
    EXPECT_EQ(backupFiles(place).size(), 4);
}

TEST(Backup, TimesAndCommandsTheUserIsShown)
{
    // The figures fit ten bits on the line for each byte, rounded up to whole seconds: 4194304
    // bytes at 3840 a second take 1092.3 s, shown as 18 min 13 s, and 16384 bytes at 11520 a
    // second take 1.4 s, shown as 2 s.
    EXPECT_EQ(transferTimeText(0x400000, 38400), "18 min 13 s");
    EXPECT_EQ(transferTimeText(0x4000, 115200), "0 min 2 s");
    EXPECT_EQ(backupNoteText(0xB0000000, 0x400000, 115200),
              "A backup of 0xB0000000-0xB03FFFFF (4 MB) is read first into the backups folder: about 6 min 5 s at "
              "115200 baud.");
#ifndef Q_OS_WIN
    // A POSIX shell allows no escape inside single quotes, so the quote is closed, an escaped
    // apostrophe is added and the quote is opened again. The expectation holds for such shells
    // only, hence the platform check.
    EXPECT_EQ(restoreCommand(QStringLiteral("/home/u/it's/X.bin")), "vktflash restore '/home/u/it'\\''s/X.bin'");
#endif
}

TEST(EraseWithBackup, EachRunOfSectorsIsReadIntoItsOwnFileBeforeAnythingIsErased)
{
    LoaderSession c;
    const BackupPlace place = placeIn(c);
    SectorFlags flags{};
    // Sectors 1 and 2 adjoin and form one run, 0x8000 to 0xFFFF. Sector 3 is left out, so sector 4
    // is a run of its own and two files are expected.
    flags[1] = flags[2] = flags[4] = 1;
    const std::string before1 = flashBytes(0x8000, 0x8000), before4 = flashBytes(0x20000, 0x20000);
    ASSERT_EQ(EraseSectorsWithBackup(c.session, flags, limit(3000), FourMegabyteChip, &place), EraseResult::Done);

    EXPECT_EQ(backupFiles(place), QStringList({"VKT6010-29LV160B-B0008000-00008000-20261217-2130.bin",
                                               "VKT6010-29LV160B-B0020000-00020000-20261217-2130.bin"}));
    // Stops the test here if a file is missing, since the next lines index the list.
    ASSERT_EQ(backupFiles(place).size(), 2);
    EXPECT_TRUE(fileBytes(place.folder + "/" + backupFiles(place)[0]) == before1);
    EXPECT_TRUE(fileBytes(place.folder + "/" + backupFiles(place)[1]) == before4);
    // Erased flash reads as 0xFF. The two checks after these cover sectors 0 and 3, the unticked
    // neighbours, which must still hold their first contents.
    EXPECT_TRUE(flashNow(c, 0x8000, 0x8000) == std::string(0x8000, '\xFF'));
    EXPECT_TRUE(flashNow(c, 0x20000, 0x20000) == std::string(0x20000, '\xFF'));
    EXPECT_TRUE(flashNow(c, 0, 0x8000) == flashBytes(0, 0x8000));
    EXPECT_TRUE(flashNow(c, 0x10000, 0x10000) == flashBytes(0x10000, 0x10000));
    // Both backups are saved, and named with the way back, before the first sector goes.
    const std::size_t firstErased = logIndex(c, "Sector no. 1 erased.");
    EXPECT_LT(logIndex(c, "Backup saved as " + QDir::toNativeSeparators(place.folder).toStdString()), firstErased);
    EXPECT_LT(logIndex(c, "B0020000-00020000-20261217-2130.bin; to put it back: vktflash restore "), firstErased);
    // Proves that the erase line exists at all. Without it the two checks above would also pass on
    // a log with no erase, because `logIndex` then gives the number of lines.
    EXPECT_LT(firstErased, c.host.logLines.size());
}

TEST(EraseWithBackup, ABackupThatFailsErasesNothing)
{
    // The letter C followed by the address 0xB0008000, high byte first. The length is given
    // because the text contains zero bytes, and a string built without it would end at the first
    // one.
    const std::string sectorCommand("C\xB0\x00\x80\x00", 5);
    {
        SCOPED_TRACE("sectors");
        LoaderSession c(faultsNamed({"read-bad-check-always=0"}));
        const BackupPlace place = placeIn(c);
        SectorFlags flags{};
        flags[1] = 1;
        EXPECT_EQ(EraseSectorsWithBackup(c.session, flags, limit(3000), FourMegabyteChip, &place),
                  EraseResult::NoBackup);
        // The log could claim that nothing happened; the bytes sent to the receiver show that no
        // erase command for sector 1 went out.
        EXPECT_EQ(c.sent().find(sectorCommand), std::string::npos);
        EXPECT_TRUE(flashNow(c, 0, 0x40000) == flashBytes(0, 0x40000));
        EXPECT_TRUE(backupFiles(place).isEmpty());
        EXPECT_TRUE(logHas(c, "Backup of 0xB0008000-0xB000BFFF failed: the flash could not be read; the erase did not "
                              "happen."));
        // `rfind` from position 0 is a starts-with test: the last thing shown is a message, not a
        // question.
        EXPECT_EQ(c.boxes().back().rfind("box:", 0), 0u) << c.boxes().back();
    }
    {
        SCOPED_TRACE("chip");
        LoaderSession c(faultsNamed({"read-bad-check-always=3"}));
        const BackupPlace place = placeIn(c);
        EXPECT_EQ(EraseChipWithBackup(c.session, limit(30000), "The whole flash.", &place, receiverModel(0),
                                      FourMegabyteChip),
                  EraseResult::NoBackup);
        // Looks for the bare letter anywhere in the bytes sent, so the backup's read commands must
        // not contain it either.
        EXPECT_EQ(c.sent().find('E'), std::string::npos);
        EXPECT_TRUE(flashNow(c, 0, 0x10000) == flashBytes(0, 0x10000));
        // The question said what the backup costs before anything was read.
        EXPECT_EQ(c.boxes().front(),
                  "question:Question...|Do you want to clear flash?\n\nThe whole flash.\n\nA backup of "
                  "0xB0000000-0xB03FFFFF (4 MB) is read first into the backups folder: about 6 min 5 s at 115200 baud.");
    }
}

TEST(EraseWithBackup, ANoToTheChipQuestionReadsNothing)
{
    LoaderSession c;
    const BackupPlace place = placeIn(c);
    c.host.answers = {false};
    EXPECT_EQ(EraseChipWithBackup(c.session, limit(30000), "The whole flash.", &place, receiverModel(0),
                                  FourMegabyteChip),
              EraseResult::NotConfirmed);
    // Even the backup's read must wait for the answer: with a no, not one byte goes out.
    EXPECT_EQ(c.sent(), "");
}

TEST(EraseAndWrite, TheRegionIsWholeSectorsOrTheWholeChip)
{
    const ReceiverModel& vkt6010 = receiverModel(0);
    const ReceiverModel& vkr3010 = receiverModel(1);
    // `write` is what the caller wants to program and `region` what has to be erased for it. For
    // example, 0x800 bytes at 0xB0007C00 end at 0xB00083FF, so they touch sector 0 (0x8000 bytes)
    // and sector 1 (0x4000 bytes), and the region is 0xC000 bytes from 0xB0000000. The row past
    // the chip is refused because its end, 0xB0200400, lies beyond 2 MB.
    struct Case {
        const char* what;
        const ReceiverModel& model;
        uint32_t chip;
        FlashSpan write;
        FlashSpan region;      // length 0: refused
        bool wholeChip;
    } cases[] = {
        {"inside sector 4", vkt6010, FourMegabyteChip, {0xB0021000, 0x2000}, {0xB0020000, 0x20000}, false},
        {"across sectors 0 and 1", vkt6010, FourMegabyteChip, {0xB0007C00, 0x800}, {0xB0000000, 0xC000}, false},
        {"exactly sector 34", vkt6010, FourMegabyteChip, {0xB03E0000, 0x20000}, {0xB03E0000, 0x20000}, false},
        {"through the boot window", vkt6010, FourMegabyteChip, {0xBFC08000, 0x400}, {0xBFC08000, 0x4000}, false},
        {"a VKR3010 erases its chip", vkr3010, FourMegabyteChip, {0xA0980000, 0x10000}, {0xA0800000, 0x400000}, true},
        {"a 2 MB VKR3010", vkr3010, TwoMegabyteChip, {0xA0980000, 0x10000}, {0xA0800000, 0x200000}, true},
        {"past the chip", vkt6010, TwoMegabyteChip, {0xB01FFC00, 0x800}, {0, 0}, false},
        {"nothing to write", vkt6010, FourMegabyteChip, {0xB0000000, 0}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const auto region = eraseRegionFor(c.model, c.chip, c.write, why);
        // Checks both directions: a row with a region must get one, and a row of length 0 must be
        // refused.
        ASSERT_EQ(region.has_value(), c.region.length != 0) << why;
        if (!region)
            continue;
        EXPECT_EQ(region->span, c.region);
        EXPECT_EQ(region->wholeChip, c.wholeChip);
        // The sectors ticked are exactly those of the region.
        uint32_t covered = 0;
        for (std::size_t i = 0; i < SectorCount; ++i)
            covered += region->sectors[i] ? SectorTable[i].size : 0;
        // A whole-chip erase ticks no sectors, so its sum is 0 although its region has a length.
        EXPECT_EQ(covered, c.wholeChip ? 0 : c.region.length);
    }
}

TEST(EraseAndWrite, TheRestOfTheErasedSectorsComesBackAroundTheFile)
{
    LoaderSession c;
    const std::string file(0x2000, '\x3C');
    c.writeFile("part.bin", file);
    EraseAndWriteJob job;
    job.plan = {c.path("part.bin"), static_cast<int32_t>(0xB0021000), 0x2000, {}};
    std::string why;
    // Dereferenced without a check because this range is known to fit; the table test above has
    // the same row.
    job.region = *eraseRegionFor(receiverModel(0), FourMegabyteChip, {0xB0021000, 0x2000}, why);
    job.backup = placeIn(c);
    job.backup.keep = false;   // the rest of sector 5 is kept all the same
    job.limits = limits;

    const WriteVerifyResult r = EraseAndWrite(c.session, job);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.erase, EraseResult::Done);
    // The expected image covers all 4 MB, so it proves that 0x20000-0x20FFF and 0x23000-0x3FFFF
    // were put back, and also that no other sector changed.
    std::string expected = flashBytes(0, 0x400000);
    expected.replace(0x21000, 0x2000, file);
    EXPECT_TRUE(c.rx.flash().read(0, 0x400000) == expected);
    ASSERT_EQ(backupFiles(job.backup).size(), 1);
    // The file holds the whole of sector 4 as it was before the erase, including the 0x2000 bytes
    // the new data replaces.
    EXPECT_TRUE(fileBytes(job.backup.folder + "/" + backupFiles(job.backup)[0]) == flashBytes(0x20000, 0x20000));
    // Read, erased, written and compared in that order: only sector 4 is erased.
    EXPECT_LT(logIndex(c, "Backup saved as"), logIndex(c, "Sector no. 4 erased."));
    EXPECT_LT(logIndex(c, "Sector no. 4 erased."), logIndex(c, "Writting finished OK"));
    EXPECT_EQ(c.host.logLines.back().rfind("Verify OK", 0), 0u);
    EXPECT_FALSE(logHas(c, "Sector no. 3 erased."));
    EXPECT_FALSE(logHas(c, "Sector no. 5 erased."));
}

TEST(EraseAndWrite, WhatFailsAfterTheEraseNamesTheBackup)
{
    LoaderSession c(faultsNamed({"sector-erase-silent"}));
    c.writeFile("part.bin", std::string(0x2000, '\x3C'));
    EraseAndWriteJob job;
    job.plan = {c.path("part.bin"), static_cast<int32_t>(0xB0021000), 0x2000, {}};
    std::string why;
    job.region = *eraseRegionFor(receiverModel(0), FourMegabyteChip, {0xB0021000, 0x2000}, why);
    job.backup = placeIn(c);
    job.limits = limits;
    const WriteVerifyResult r = EraseAndWrite(c.session, job);
    // The write counts as failed although it never began: after the erase times out no W is sent,
    // as checked below.
    EXPECT_EQ(r.write, WriteResult::Failed);
    EXPECT_EQ(r.erase, EraseResult::TimedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(c.sent().find('W'), std::string::npos);
    ASSERT_EQ(backupFiles(job.backup).size(), 1);
    const QString backup = job.backup.folder + "/" + backupFiles(job.backup)[0];
    EXPECT_TRUE(fileBytes(backup) == flashBytes(0x20000, 0x20000));
    // This has to be the very last line of the log, so that the way back is what the user sees
    // after the failure.
    EXPECT_EQ(c.host.logLines.back(), "What the flash held before is in " +
                                          QDir::toNativeSeparators(backup).toStdString() +
                                          "; to put it back: " + restoreCommand(backup));
}

TEST(Restore, ABackupFileIsTakenOnlyForItsOwnModelRangeAndChip)
{
    QTemporaryDir dir;
    // Makes a file of the given size under the given name and returns its full path. Name and size
    // are independent, so a case can make them disagree.
    const auto make = [&](const char* name, qsizetype size) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\x42'));
        return dir.filePath(QString::fromLatin1(name)).toStdString();
    };
    const ReceiverModel& vkt6010 = receiverModel(0);
    std::string why;
    const std::string good = make("VKT6010-29LV160B-B0008000-00008000-20261217-2130.bin", 0x8000);
    const auto plan = restorePlanOf(good, vkt6010, FourMegabyteChip, why);
    ASSERT_TRUE(plan) << why;
    // Address and size come out as the name states them: B0008000 and 00008000. The last address
    // in the question below follows from them, 0xB0008000 + 0x8000 - 1 = 0xB000FFFF.
    EXPECT_EQ(plan->plan.address, static_cast<int32_t>(0xB0008000));
    EXPECT_EQ(plan->plan.size, 0x8000);
    EXPECT_TRUE(plan->plan.input);
    EXPECT_EQ(restoreQuestionText(plan->name),
              "This is a backup of 0xB0008000\u20130xB000FFFF taken on 2026-12-17 21:30: restore it?");
    // The chip's name is compared in a step of its own, because `restorePlanOf` is given only the
    // chip's size. An empty result means there is no objection.
    EXPECT_FALSE(restoreChipRefusal(plan->name, "29LV160B"));
    EXPECT_EQ(restoreChipRefusal(plan->name, "29LV800B"),
              "The backup was taken of a 29LV160B flash chip; this receiver has a 29LV800B: nothing was erased");

    // Each row breaks one rule and looks for a piece of its own message. The short file has 0x7000
    // = 28672 bytes against the 32768 in its name; the one outside the flash would end at
    // 0xB0404000, past the 4 MB end at 0xB0400000; the missing one gets a well-formed path but is
    // never made.
    struct Case {
        const char* what;
        std::string path;
        const char* says;
    } cases[] = {
        {"another model", make("VKR3010-29LV160B-A0800000-00008000-20261217-2130.bin", 0x8000), "taken of a VKR3010"},
        {"a length not its name's", make("VKT6010-29LV160B-B0008000-00008000-20261217-2131.bin", 0x7000),
         "holds 28672 bytes; its name says 32768"},
        {"not whole blocks", make("VKT6010-29LV160B-B0008000-00000100-20261217-2130.bin", 0x100), "1024-byte blocks"},
        {"outside the flash", make("VKT6010-29LV160B-B03FC000-00008000-20261217-2130.bin", 0x8000),
         "lies outside the 4 MB flash"},
        {"no backup's name", make("firmware.bin", 0x8000), "is not a backup's"},
        {"no file", dir.filePath("VKT6010-29LV160B-B0000000-00008000-20261217-2130.bin").toStdString(),
         "It does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so that a message left by the row before can't satisfy the search.
        why.clear();
        EXPECT_FALSE(restorePlanOf(c.path, vkt6010, FourMegabyteChip, why));
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
}
