#include "core/ProgramFolder.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace vkt {

namespace {

// Whether this user may make files in the folder, found by making one: on Windows the folder's
// rights are access lists that QFileInfo::isWritable does not read (a folder under Program Files
// looks writable and takes no file).
bool takesNewFiles(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.vktflasher-XXXXXX"));
    return probe.open();
}

} // namespace

ProgramFolders chooseProgramFolders(const QString& executableFolder, const QString& userFolder)
{
    return {chooseProgramFolder(executableFolder, userFolder), userFolder, executableFolder};
}

QString chooseProgramFolder(const QString& executableFolder, const QString& userFolder)
{
    const QDir dir(executableFolder);
    for (const char* name : {SettingsFileName, "flsh6010.ldr", "flsh3010.ldr"})
        if (dir.exists(QString::fromLatin1(name)))
            return executableFolder;
    if (takesNewFiles(executableFolder))
        return executableFolder;
    QDir().mkpath(userFolder);
    return userFolder;
}

ProgramFolders programFolders()
{
    // One user folder for the window, vktflash and vktsim alike, whatever the running program
    // is called: ~/.config/vktflasher on Linux.
    return chooseProgramFolders(QCoreApplication::applicationDirPath(),
                                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                    + QStringLiteral("/vktflasher"));
}

QString programFolder()
{
    return programFolders().settings;
}

QString folderHolding(const ProgramFolders& folders, const QString& name)
{
    if (name == QLatin1String(SettingsFileName))
        return folders.settings;
    if (!folders.user.isEmpty() && QFileInfo::exists(folders.user + QLatin1Char('/') + name))
        return folders.user;
    return folders.executable;
}

QString programFilePath(const ProgramFolders& folders, const QString& name)
{
    return folderHolding(folders, name) + QLatin1Char('/') + name;
}

} // namespace vkt
