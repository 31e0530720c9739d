#pragma once
// The hex editor window: a tool bar over the byte view of one file. The document, its undo
// history and the file name live as long as the window, across closing and reopening it.
//
// A file opens in overwrite mode, so its size stays as it is; the Insert key switches to insert
// mode and back. Cut and Delete remove bytes in insert mode only. An empty document without a
// file starts in insert mode, where typing adds bytes.
//
// A search reads the document on a worker thread while the window keeps repainting; the window
// takes no edits meanwhile. Cancel, closing or destroying the window stop the worker and wait
// for it.
//
// Another program may change the file while it is open. Before every save, and whenever the
// window becomes active again, the editor looks: a changed file is never written over; the user
// is told and may reload it (losing the edits) or save the edits under another name.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

class QAction;
class QInputDialog;
class QLabel;
class QStatusBar;
class QToolBar;
class QToolButton;
class HexView;
class TFFind;

namespace vkt {
struct AppContext;
namespace hex {
class HexDocument;
struct SearchPattern;
}
}

class TFHexEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFHexEdit(vkt::AppContext& ctx, QWidget* parent = nullptr);
    ~TFHexEdit() override;

    // The most that goes to the system clipboard in one copy or cut.
    static constexpr uint64_t ClipboardLimit = 16u << 20;

    QToolBar* ToolBar1 = nullptr;  // holds the buttons below
    QToolButton* bOpen = nullptr;
    QToolButton* bSave = nullptr;
    QToolButton* bSaveas = nullptr;
    QToolButton* bUndo = nullptr;
    QToolButton* bRedo = nullptr;
    QToolButton* bCut = nullptr;
    QToolButton* bCopy = nullptr;
    QToolButton* bPaste = nullptr;
    QToolButton* bFind = nullptr;
    QToolButton* bFindnext = nullptr;
    QToolButton* bGoto = nullptr;
    QToolButton* bExit = nullptr;

    QAction* Open = nullptr;
    QAction* Save = nullptr;
    QAction* Undo = nullptr;
    QAction* Redo = nullptr;
    QAction* Cut = nullptr;
    QAction* Copy = nullptr;
    QAction* Paste = nullptr;
    QAction* Find = nullptr;
    QAction* Findnext = nullptr;
    QAction* GoTo = nullptr;         // Ctrl+G: moves the cursor to an offset the user types

    HexView* Hex1 = nullptr;       // the byte view of the document
    QStatusBar* StatusBar1 = nullptr;
    QLabel* Position = nullptr;    // the cursor's offset and the selection's length
    QLabel* EditState = nullptr;   // INS or OVR, and the data's size
    QInputDialog* GotoDialog = nullptr;
    QString CurrentFile;

    vkt::hex::HexDocument& document() { return *doc_; }
    // Hands over the program's find dialog, which keeps its input between the editor's showings.
    void useFindDialog(TFFind* dialog);
    // The find dialog: the one handed over, else one of the editor's own made on first use.
    TFFind* findDialog();

    void OpenExecute();
    void SaveExecute();
    void bSaveasClick();
    void UndoExecute();
    void RedoExecute();
    void CutExecute();
    void CopyExecute();
    void PasteExecute();
    void FindExecute();
    void FindnextExecute();
    void GoToExecute();
    void bExitClick();
    // Whether the window may close: asks about unsaved changes.
    bool FormClose();
    // The thread the last search's work ran on: never the window's.
    std::thread::id lastFindThread() const { return lastFindThread_; }
    // A search's worker is reading the document.
    bool searching() const;

    // The window became active again: asks about a file another program changed meanwhile,
    // once for each change it sees.
    void FormActivate();

    void SaveUpdate();
    void UndoUpdate();
    void RedoUpdate();
    void CutUpdate();
    void CopyUpdate();
    void PasteUpdate();
    void FindnextUpdate();

public slots:
    void reject() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateActions();
    // "HexEdit  [ name ]", with "*" before the name while there are unsaved changes.
    void setCaption();
    void showPosition();
    void search(uint64_t start);
    // The find dialog's input as bytes to search for; nothing after a box (over `boxParent`)
    // has said what is wrong with it.
    std::optional<vkt::hex::SearchPattern> findPattern(QWidget* boxParent);
    // Asks a running search to stop and waits for its thread.
    void stopFind();
    // The window's editing, closed while a search reads the document on its worker.
    void setFinding(bool on);
    bool copySelection();
    // Says that the file changed on disk and offers to reload it or to save the edits elsewhere.
    void fileChangedElsewhere();
    void reload();

    vkt::AppContext& ctx_;
    std::unique_ptr<vkt::hex::HexDocument> doc_;
    TFFind* find_ = nullptr;
    struct FindJob;
    std::unique_ptr<FindJob> job_;
    std::thread::id lastFindThread_;
    bool closing_ = false;
    bool changeTold_ = false;   // the user knows the file changed on disk; activation asks no more
    bool asking_ = false;
};
