#pragma once
// Every message box and file dialog of the program goes through this interface, so that the
// windows can be driven by tests that answer from a script and record what was shown.

#include <QString>
#include <QStringList>

class QWidget;

namespace vkt {

enum class BoxIcon { None, Information, Warning, Critical, Question };

// YesNoDefaultNo asks before something that cannot be undone (an erase, a write): Enter and
// Escape both answer No, so only a deliberate Yes goes ahead.
enum class BoxButtons { Ok, YesNo, YesNoDefaultNo, OkCancel, YesNoCancel };

enum class BoxAnswer { Ok, Cancel, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual BoxAnswer messageBox(QWidget* parent, const QString& title, const QString& text,
                                 BoxIcon icon, BoxButtons buttons) = 0;
    // Empty when the user cancels.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& directory,
                                 const QString& filter, const QString& defaultSuffix) = 0;

    // The plain box with an OK button, titled with the application title.
    void showMessage(QWidget* parent, const QString& text);

    // The file dialogs as the windows use them: they start in the folder a file was last chosen
    // in (the current folder until then) and remember the folder of the file chosen now.
    QString openFile(QWidget* parent, const QString& title, const QString& filter);
    // `suggested` is the name offered: a bare name goes into the last folder, a full path (the
    // file being saved again under another name) is offered as it is.
    QString saveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix,
                     const QString& suggested);

    // Empty: none yet. The main window keeps it between runs.
    QString lastFolder() const { return lastFolder_; }
    void setLastFolder(const QString& folder) { lastFolder_ = folder; }

private:
    QString remember(const QString& chosen);
    QString lastFolder_;
};

// The real dialogs: QMessageBox and QFileDialog.
class QtDialogs : public Dialogs {
public:
    BoxAnswer messageBox(QWidget* parent, const QString& title, const QString& text,
                         BoxIcon icon, BoxButtons buttons) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& directory,
                         const QString& filter, const QString& defaultSuffix) override;
};

} // namespace vkt
