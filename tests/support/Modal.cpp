/*
 * Timer polls run inside the modal window's own event loop, so construct this before exec(); the
 * first modal window found goes to the callback once.
 */
#include "support/Modal.h"

#include <QApplication>
#include <QTimer>

namespace vkt::test {

WhenModal::WhenModal(std::function<void(QWidget*)> inside) : inside_(std::move(inside))
{
    QTimer::singleShot(0, &context_, [this] { poll(); });
}

WhenModal::~WhenModal() = default;

void WhenModal::poll()
{
    if (QWidget* w = QApplication::activeModalWidget()) {
        // Recorded before the callback, which may close or even delete w.
        seen_ = true;
        title_ = w->windowTitle();
        className_ = QString::fromLatin1(w->metaObject()->className());
        inside_(w);
        return;
    }
    if (++polls_ < 200)
        QTimer::singleShot(10, &context_, [this] { poll(); });
}

} // namespace vkt::test
