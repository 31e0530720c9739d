#pragma once
// Qt carries no exception through its event loop: every handler that may fail runs inside
// this guard, which shows the error in a critical box titled with the application title and
// ends only that handler. It says whether the handler ran to its end.

#include "ui/AppContext.h"
#include "ui/Dialogs.h"

#include <QString>
#include <exception>
#include <utility>

namespace vkt {

template <class Handler>
bool guarded(QWidget* parent, Dialogs& dialogs, Handler&& handler)
{
    QString message;
    try {
        std::forward<Handler>(handler)();
        return true;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        // Something that is no error object at all still gets a box, with nothing to say.
    }
    dialogs.messageBox(parent, QString::fromLatin1(ApplicationTitle), message, BoxIcon::Critical,
                       BoxButtons::Ok);
    return false;
}

} // namespace vkt
