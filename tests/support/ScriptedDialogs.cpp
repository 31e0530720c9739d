/*
 * Each call is recorded before its reply is chosen, so a test also sees the boxes and dialogs it
 * left unscripted. Scripted answers are returned as they are, without a check against the buttons
 * shown.
 */
#include "support/ScriptedDialogs.h"

namespace vkt::test {

BoxAnswer ScriptedDialogs::messageBox(QWidget*, const QString& title, const QString& text,
                                      BoxIcon icon, BoxButtons buttons)
{
    boxes.push_back({title, text, icon, buttons});
    if (!answers.empty()) {
        BoxAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // Yes is given even where No is the default button; OkCancel gets Ok.
    const bool yesNo = buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoDefaultNo;
    return yesNo ? BoxAnswer::Yes : BoxAnswer::Ok;
}

static QString takeName(std::deque<QString>& names)
{
    if (names.empty())
        return {};
    QString n = names.front();
    names.pop_front();
    return n;
}

QString ScriptedDialogs::openFileName(QWidget*, const QString& title, const QString& directory, const QString&)
{
    fileDialogTitles << title;
    fileDialogStarts << directory;
    // Open and save dialogs draw on the same queue, so names must be queued in the order the
    // dialogs appear.
    return takeName(fileNames);
}

QString ScriptedDialogs::saveFileName(QWidget*, const QString& title, const QString& directory, const QString&,
                                      const QString&)
{
    fileDialogTitles << title;
    fileDialogStarts << directory;
    return takeName(fileNames);
}

} // namespace vkt::test
