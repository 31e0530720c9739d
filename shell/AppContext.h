#pragma once
// What every window needs from outside: the folder that holds vktflash.ini, language.ini, the
// loader files and the pack template; the dialog provider; and the factory of the serial line.
// Tests hand the real windows a temporary folder, scripted dialogs and a simulated line.

#include "shell/ApplicationTitle.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace vkt {

class Dialogs;
class Line;

struct AppContext {
    QString folder;                                  // no trailing separator
    Dialogs* dialogs = nullptr;
    std::function<std::unique_ptr<Line>()> lineFactory;

    QString filePath(const QString& name) const { return folder + QLatin1Char('/') + name; }
    std::string filePathUtf8(const char* name) const { return filePath(QString::fromUtf8(name)).toStdString(); }
};

} // namespace vkt
