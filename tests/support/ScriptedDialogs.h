#pragma once
// Dialogs for tests: records every box and answers boxes and file dialogs from a script.

#include "ui/Dialogs.h"
#include <deque>
#include <vector>

namespace vkt::test {

struct ShownBox {
    QString title;
    QString text;
    BoxIcon icon;
    BoxButtons buttons;
};

class ScriptedDialogs : public Dialogs {
public:
    std::vector<ShownBox> boxes;
    std::deque<BoxAnswer> answers;   // taken in order; when empty a box answers Ok / Yes
    std::deque<QString> fileNames;   // taken in order by open and save dialogs; empty = cancel
    QStringList fileDialogTitles;
    QStringList fileDialogStarts;    // the folder (or folder and name) each file dialog started at

    BoxAnswer messageBox(QWidget*, const QString& title, const QString& text, BoxIcon icon,
                         BoxButtons buttons) override;
    QString openFileName(QWidget*, const QString& title, const QString&, const QString&) override;
    QString saveFileName(QWidget*, const QString& title, const QString&, const QString&,
                         const QString&) override;
};

} // namespace vkt::test
