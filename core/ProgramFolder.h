#pragma once
// Where the program finds its files. vktflash.ini, the one file it writes, is kept in the folder
// of its own executable; installed where that folder cannot be written, in the user's own
// configuration folder instead, unless the program folder already holds the settings file or a
// loader file. The files it only reads (language.ini, the loader files, vktpack.bin) are taken
// from the user's configuration folder when they are there, else from the program folder.

#include <QString>

namespace vkt {

struct ProgramFolders {
    QString settings;     // holds vktflash.ini
    QString user;         // a file only read is taken from here when present (empty: no such folder)
    QString executable;   // ...else from here
};

// The rule itself, for a given executable folder and user folder (created when it is chosen).
ProgramFolders chooseProgramFolders(const QString& executableFolder, const QString& userFolder);
ProgramFolders programFolders();

// The folder that holds vktflash.ini.
QString chooseProgramFolder(const QString& executableFolder, const QString& userFolder);
QString programFolder();

// The path of the program's file `name`, and the folder it is in, by the rule above.
QString programFilePath(const ProgramFolders& folders, const QString& name);
QString folderHolding(const ProgramFolders& folders, const QString& name);

} // namespace vkt
