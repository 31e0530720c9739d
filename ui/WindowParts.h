#pragma once
// What the windows are built from: a control placed at its design pixels under its member name
// (the name the language apply and the tests find it by), and the tool window that runs its
// FormShow on each showing.

#include <QDialog>
#include <QRect>
#include <QString>

class QShowEvent;

namespace vkt {

// Names the control and puts it at its place in its parent.
void placeNamed(QWidget* control, const char* name, const QRect& place);

// A new control of type W in `parent`, named and placed.
template <class W>
W* placeWidget(QWidget* parent, const char* name, const QRect& place)
{
    auto* control = new W(parent);
    placeNamed(control, name, place);
    return control;
}

// The same for a control that is made with its text (a caption, a group's title).
template <class W>
W* placeWidget(QWidget* parent, const char* name, const QString& text, const QRect& place)
{
    auto* control = new W(text, parent);
    placeNamed(control, name, place);
    return control;
}

// A tool window whose FormShow runs each time the program shows it, after the dialog has done its
// own showing. A window the system brings back from the task bar is the same showing, not a new one.
class FormDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    virtual void FormShow() = 0;

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace vkt
