// VKT Flasher: builds the application object and the nine windows, then runs the message loop.

#include "ui/AppStyle.h"
#include "ui/Dialogs.h"
#include "ui/ProgramContext.h"
#include "ui/WindowSet.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>

// Dialogs, context and windows are built in that order, each from the one before; an exception
// ends in a message box, and the exit code is still 0.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VKT Flasher"));
    QApplication::setFont(vkt::dialogFont());

    vkt::QtDialogs dialogs;
    vkt::AppContext ctx = vkt::programContext(dialogs);

    // The window set is local to this block, so it is destroyed before a handler shows its box.
    try {
        vkt::WindowSet windows = vkt::createWindows(ctx);
        windows.main->show();
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("VKT Flasher"), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("VKT Flasher"), QString());
    }
    return 0;
}
