#pragma once
// What the host of the device routines may ask of the main window, and nothing more: the
// window's side of each Host call, and the dialogs and the window that the boxes and questions
// belong to. The main window hands itself over to its WindowHost.

#include "link/Host.h"

#include <QString>
#include <QtGlobal>

class QColor;
class QWidget;

namespace vkt {

class Dialogs;

class DeviceWindow {
public:
    virtual void log(const QString& line) = 0;
    virtual void setInfo(const QString& caption) = 0;
    virtual void setInfoColor(const QColor& colour) = 0;
    virtual void showProgress() = 0;
    virtual void setProgressMax(qint64 bytes) = 0;
    virtual void setProgressPosition(qint64 bytes) = 0;
    virtual void showAddress(bool visible) = 0;
    virtual void setAddress(quint32 offset) = 0;
    virtual void enableDeviceButton(DeviceButton which, bool enabled) = 0;
    virtual void setTwoMegabyteMark() = 0;
    // The chip the identification named, and its short name for backup file names.
    virtual void setChip(const QString& name, const QString& token) = 0;
    // Boxes and questions are shown by these dialogs over this window, on its thread.
    virtual Dialogs& dialogs() = 0;
    virtual QWidget* boxParent() = 0;

protected:
    ~DeviceWindow() = default;
};

} // namespace vkt
