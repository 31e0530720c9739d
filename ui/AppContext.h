#pragma once
// What every window needs from outside: the folders that hold vktflash.ini, language.ini, the
// loader files and the pack template; the dialog provider; the factory of the serial line and the
// list of the ports present.
// Tests hand the real windows a temporary folder, scripted dialogs and a simulated line.

#include "core/ApplicationTitle.h"
#include "core/ProgramFolder.h"
#include "link/SerialPorts.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace vkt {

class Dialogs;
class Line;

struct AppContext {
    QString folder;             // holds vktflash.ini; no trailing separator
    Dialogs* dialogs = nullptr;
    std::function<std::unique_ptr<Line>()> lineFactory;
    QString userFolder{};       // files only read are taken from here when present (empty: none)
    QString executableFolder{}; // ...else from here (empty: `folder`)
    PortLister portLister{};    // the serial ports present (empty: the system's)

    ProgramFolders folders() const { return {folder, userFolder, executableFolder.isEmpty() ? folder : executableFolder}; }
    // Where the program's file `name` is, by the rule of ProgramFolder.h.
    QString filePath(const QString& name) const { return programFilePath(folders(), name); }
    std::string filePathUtf8(const char* name) const { return filePath(QString::fromUtf8(name)).toStdString(); }
    QString folderHolding(const char* name) const { return vkt::folderHolding(folders(), QString::fromUtf8(name)); }
};

} // namespace vkt
