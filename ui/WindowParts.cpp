/*
 * Gives a control its object name and geometry in one step, and ties FormShow to non-spontaneous
 * show events.
 */
#include "ui/WindowParts.h"

#include <QShowEvent>
#include <QWidget>

namespace vkt {

void placeNamed(QWidget* control, const char* name, const QRect& place)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
}

void FormDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

} // namespace vkt
