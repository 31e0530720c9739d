/*
 * Probes the disk on each call: known files beside the executable come first, then write access,
 * then the user's folder.
 */
#include "shell/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace vkt {

QString chooseProgramFolder(const QString& executableFolder, const QString& userFolder)
{
    const QDir dir(executableFolder);
    // Tested before write access, so a read-only folder that holds one of these is still chosen.
    for (const char* name : {"vktflash.ini", "flsh6010.ldr", "flsh3010.ldr"})
        if (dir.exists(QString::fromLatin1(name)))
            return executableFolder;
    if (QFileInfo(executableFolder).isWritable())
        return executableFolder;
    QDir().mkpath(userFolder);
    return userFolder;
}

QString programFolder()
{
    return chooseProgramFolder(QCoreApplication::applicationDirPath(),
                               QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

} // namespace vkt
