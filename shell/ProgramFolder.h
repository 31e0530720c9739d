#pragma once
// Where the program keeps vktflash.ini and finds language.ini, the loader files and the pack
// template: the folder of its own executable. Installed where that folder cannot be written,
// the program uses the user's own configuration folder instead, unless the program folder
// already holds the settings file or a loader file.

#include <QString>

namespace vkt {

QString programFolder();

// The rule itself, for a given executable folder and fallback folder.
QString chooseProgramFolder(const QString& executableFolder, const QString& userFolder);

} // namespace vkt
