// The settings that are not fields of the main window: the poll limits read at the moment they
// are needed, and the choice of the program's folder.

#include "shell/ProfileFile.h"
#include "shell/ProgramFolder.h"
#include "shell/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vkt;

namespace {
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

TEST(PollLimits, DefaultsAndValuesReadAfreshEachTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vktflash.ini");
    const ProfileFile file(path.toStdString());
    EXPECT_EQ(readPollLimit(file, PollLimit::ChipErase), 30000);
    EXPECT_EQ(readPollLimit(file, PollLimit::SectorErase), 3000);
    EXPECT_EQ(readPollLimit(file, PollLimit::WriteBlock), 10000);

    // Added by hand while the program runs: the next read sees it.
    write(path, "[RW]\nEraseTimeout=60000\nErSectTimeout=0x10\nWriteTimeout=lots\n");
    EXPECT_EQ(readPollLimit(file, PollLimit::ChipErase), 60000);
    EXPECT_EQ(readPollLimit(file, PollLimit::SectorErase), 16);
    EXPECT_EQ(readPollLimit(file, PollLimit::WriteBlock), 10000);
}

TEST(ProgramFolder, UsesTheExecutableFolderUnlessItCannotBeWritten)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("bin");
    const QString user = dir.filePath("user/vktflasher");
    ASSERT_TRUE(QDir().mkpath(exe));
    EXPECT_EQ(chooseProgramFolder(exe, user), exe);
    EXPECT_FALSE(QDir(user).exists());

    // A folder that is not there (or not writable) gives way to the user's own one...
    const QString missing = dir.filePath("nowhere");
    EXPECT_EQ(chooseProgramFolder(missing, user), user);
    EXPECT_TRUE(QDir(user).exists());

    // ...unless it holds the program's own files.
    const QString installed = dir.filePath("installed");
    ASSERT_TRUE(QDir().mkpath(installed));
    write(installed + "/flsh6010.ldr", "x");
    ASSERT_TRUE(QFile::setPermissions(installed, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(chooseProgramFolder(installed, user), installed);
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
