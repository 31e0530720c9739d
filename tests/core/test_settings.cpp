// The settings that are not fields of the main window: the poll limits read at the moment they
// are needed, and the choice of the program's folder.

#include "core/ProfileFile.h"
#include "core/ProgramFolder.h"
#include "core/Settings.h"
#include "support/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

using namespace vkt;

namespace {
void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
#ifndef _WIN32
// Root may write into every folder, so a test of a folder the user cannot write takes the rights
// of an ordinary user (nobody) while it lives, and gives root's back at its end.
class AsOrdinaryUser {
public:
    AsOrdinaryUser()
    {
        if (getuid() == 0)
            switched_ = setresuid(Nobody, Nobody, 0) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (switched_ && setresuid(0, 0, 0) != 0)
            std::abort();  // the saved root id always lets it back
    }
    bool ok() const { return getuid() != 0; }

private:
    static constexpr uid_t Nobody = 65534;
    bool switched_ = false;
};
#endif

class ScopedApplicationName {
public:
    ScopedApplicationName() : saved_(QCoreApplication::applicationName()) {}
    ~ScopedApplicationName() { QCoreApplication::setApplicationName(saved_); }

private:
    QString saved_;
};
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

// As installed in /usr/bin: the program folder is there but the user cannot write it, so the
// settings go to the user's folder, which is made. A folder everyone may write stays the choice.
TEST(ProgramFolder, AFolderTheUserCannotWriteGivesWayToTheUserFolder)
{
#ifdef _WIN32
    VKT_SKIP_ON_WINDOWS("no POSIX folder modes or ordinary user to take on");
#else
    QTemporaryDir dir;
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString installed = dir.filePath("usr/bin");
    const QString shared = dir.filePath("shared");
    const QString config = dir.filePath("config");
    for (const QString& folder : {installed, shared, config})
        ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(dir.path(), readOnly | QFile::WriteOwner));
    const QFile::Permissions everyone = readOnly | QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("usr"), readOnly | QFile::WriteOwner));
    ASSERT_TRUE(QFile::setPermissions(installed, readOnly));
    ASSERT_TRUE(QFile::setPermissions(shared, everyone));
    ASSERT_TRUE(QFile::setPermissions(config, everyone));
    const QString user = config + "/vktflasher";

    ProgramFolders chosen, writable;
    {
        AsOrdinaryUser user_;
        ASSERT_TRUE(user_.ok());
        chosen = chooseProgramFolders(installed, user);
        writable = chooseProgramFolders(shared, user + "-unused");
    }
    EXPECT_EQ(chosen.settings.toStdString(), user.toStdString());
    EXPECT_EQ(chosen.user.toStdString(), user.toStdString());
    EXPECT_EQ(chosen.executable.toStdString(), installed.toStdString());
    EXPECT_TRUE(QDir(user).exists());
    EXPECT_EQ(writable.settings.toStdString(), shared.toStdString());
    EXPECT_FALSE(QDir(user + "-unused").exists());
#endif
}

// The window and vktflash find one user folder, whatever the running program is called, so the
// command line sees the [Ports] lines and the loaders the window's user put there.
TEST(ProgramFolder, OneUserFolderForEveryProgram)
{
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    ScopedApplicationName restore;
    QStringList seen;
    for (const char* name : {"VKT Flasher", "vktflash", "vktsim"}) {
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        seen << programFolders().user;
    }
    if (savedHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedHome);
#ifdef _WIN32
    // No XDG folders on Windows: the user's local application data folder, AppData\Local.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vktflasher";
    EXPECT_TRUE(expected.endsWith("/AppData/Local/vktflasher", Qt::CaseInsensitive)) << expected.toStdString();
#else
    const QString expected = home.path() + "/vktflasher";
#endif
    EXPECT_EQ(seen.join('|').toStdString(), QStringList({expected, expected, expected}).join('|').toStdString());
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
