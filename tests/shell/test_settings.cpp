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

// Files only read come from the user's folder when there, else from the program's; the settings
// file always lives in the folder the rule chose.
TEST(ProgramFolder, FilesOnlyReadComeFromTheUserFolderFirst)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("bin");
    const QString user = dir.filePath("user");
    ASSERT_TRUE(QDir().mkpath(exe));
    ASSERT_TRUE(QDir().mkpath(user));
    for (const char* name : {"language.ini", "flsh6010.ldr", "vktpack.bin", "vktflash.ini"})
        write(exe + "/" + name, "x");
    write(user + "/language.ini", "x");
    write(user + "/flsh3010.ldr", "x");
    write(user + "/vktflash.ini", "x");

    // As installed system-wide (settings in the user folder), and with a writable program folder.
    for (const QString& settings : {user, exe}) {
        SCOPED_TRACE(settings.toStdString());
        const ProgramFolders folders{settings, user, exe};
        const struct {
            const char* name;
            QString folder;
        } cases[] = {
            {"language.ini", user},
            {"flsh3010.ldr", user},
            {"flsh6010.ldr", exe},
            {"vktpack.bin", exe},
            {"missing.bin", exe},
            {"vktflash.ini", settings},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(folderHolding(folders, c.name), c.folder) << c.name;
            EXPECT_EQ(programFilePath(folders, c.name), c.folder + "/" + c.name) << c.name;
        }
    }
    // No user folder at all: everything but the settings from the program folder.
    EXPECT_EQ(programFilePath({user, QString(), exe}, "language.ini"), exe + "/language.ini");
}
