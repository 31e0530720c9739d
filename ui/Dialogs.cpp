/*
 * Keeps one remembered folder for the file dialogs and turns the program's box and dialog requests
 * into Qt ones. openFile and saveFile pick a start path, pass it to the virtual openFileName or
 * saveFileName, and send the answer through remember. The folder is therefore shared by opening
 * and saving, and is kept the same way whichever derived class shows the dialog.
 */
#include "ui/Dialogs.h"

#include "ui/AppContext.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace vkt {

void Dialogs::showMessage(QWidget* parent, const QString& text)
{
    messageBox(parent, QString::fromLatin1(ApplicationTitle), text, BoxIcon::None, BoxButtons::Ok);
}

QString Dialogs::openFile(QWidget* parent, const QString& title, const QString& filter)
{
    return remember(openFileName(parent, title, lastFolder_, filter));
}

QString Dialogs::saveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix,
                          const QString& suggested)
{
    // With the last folder "/work", "a.bin" becomes "/work/a.bin" and "/old/a.bin" stays as it is.
    // With no last folder yet, a bare name is passed on unchanged.
    QString start = suggested;
    if (suggested.isEmpty())
        start = lastFolder_;
    else if (QFileInfo(suggested).isRelative() && !lastFolder_.isEmpty())
        start = QDir(lastFolder_).filePath(suggested);
    return remember(saveFileName(parent, title, start, filter, defaultSuffix));
}

QString Dialogs::remember(const QString& chosen)
{
    // A cancelled dialog returns an empty string, which must not replace the folder remembered
    // from an earlier choice.
    if (!chosen.isEmpty())
        lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen;
}

BoxAnswer QtDialogs::messageBox(QWidget* parent, const QString& title, const QString& text,
                                BoxIcon icon, BoxButtons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    // Texts are shown as they are, never interpreted as markup.
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (buttons) {
    case BoxButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case BoxButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case BoxButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        // Closing the box by its title bar counts as the escape button too, so that also answers
        // No.
        box.setEscapeButton(QMessageBox::No);
        break;
    case BoxButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case BoxButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // exec() returns the standard button pressed. Ok has no case of its own and comes out through
    // the default.
    switch (box.exec()) {
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    case QMessageBox::Cancel: return BoxAnswer::Cancel;
    default: return BoxAnswer::Ok;
    }
}

QString QtDialogs::openFileName(QWidget* parent, const QString& title, const QString& directory,
                                const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, directory, filter);
}

QString QtDialogs::saveFileName(QWidget* parent, const QString& title, const QString& directory,
                                const QString& filter, const QString& defaultSuffix)
{
    // The static getSaveFileName takes no default suffix, so a dialog object is built. Its
    // directory argument may end in a file name, which is then offered as the selection. With the
    // suffix "bin", a typed "dump" comes back as "dump.bin".
    QFileDialog dialog(parent, title, directory, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    // The second test keeps constFirst() from being called on an empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace vkt
