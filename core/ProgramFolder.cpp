#include "core/ProgramFolder.h"

#include "core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vkt {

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
    if (QFileInfo(executableFolder).isWritable())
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
