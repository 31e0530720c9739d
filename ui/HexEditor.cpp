/*
 * Runs the hex editor window, in which toolbar buttons and shortcuts act on one document shown in
 * one view. Handlers change the document directly or through the view; after a direct change
 * documentReset brings the view in line, and updateActions recomputes caption, status line and
 * buttons from the current state. A search reads the document on a worker thread while a local
 * event loop keeps the window alive, so the handlers that change the document turn back while
 * searching() holds. The worker is joined before its job or the document goes away. File work runs
 * inside guarded, and closing goes through FormClose, which stops a search and asks about unsaved
 * changes.
 */
#include "ui/HexEditor.h"

#include "link/QueuedCall.h"
#include "tools/HexDocument.h"
#include "tools/HexPosition.h"
#include "tools/HexSearch.h"
#include "ui/AppContext.h"
#include "ui/AppStyle.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/ErrorGuard.h"
#include "ui/HexFind.h"
#include "ui/HexView.h"
#include "ui/ToolIcons.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <string>

namespace {

using vkt::BoxAnswer;
using vkt::BoxButtons;
using vkt::BoxIcon;

const QString FileFilter = QStringLiteral("BIN files (*.bin);;All files (*.*)");
// Raw bytes travel under this type, so copying and pasting inside the editor does not depend on a
// text conversion. Programs that do not know it use the text put beside it.
const QString RawBytesMime = QStringLiteral("application/octet-stream");
const QString CloseTitle = QStringLiteral("VKTFlash HexEdit");

// Below this size long work ends before anyone could want to cancel it.
constexpr uint64_t ProgressFrom = 32u << 20;

// A progress box with Cancel for work on a large document; nothing for a small one. The box
// is window-modal, so the window repaints but takes no input while the work runs.
class LongWork {
public:
    LongWork(QWidget* parent, const QString& label, uint64_t size)
    {
        // A small document leaves dialog_ null, and progress() and show() take that to mean there
        // is nothing to report and no way to cancel.
        if (size < ProgressFrom)
            return;
        // The range is in thousandths of the work, because byte counts may not fit the int that
        // the box counts with.
        dialog_ = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 1000, parent);
        dialog_->setWindowTitle(parent->windowTitle());   // the system's "Untitled" otherwise
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(300);
        // Reaching the maximum would otherwise reset and hide the box by itself. Here it stays
        // until this object is destroyed.
        dialog_->setAutoReset(false);
        dialog_->setAutoClose(false);
    }

    vkt::hex::Progress progress()
    {
        if (!dialog_)
            return {};
        // The callback holds this object's address, so the LongWork must outlive the call it is
        // passed to.
        return [this](uint64_t done, uint64_t total) {
            show(done, total);
            // Saving runs on the window's own thread, so a click on Cancel is noticed only if
            // events are processed between reports.
            QCoreApplication::processEvents();
            return !dialog_->wasCanceled();
        };
    }

    // Shows how far the work is; false once the user cancelled.
    bool show(uint64_t done, uint64_t total)
    {
        if (!dialog_)
            return true;
        // 16 MB done of 64 MB gives 250. A total of zero, before the first report, shows 0 instead
        // of dividing by it.
        dialog_->setValue(total ? static_cast<int>(done * 1000 / total) : 0);
        return !dialog_->wasCanceled();
    }

    // The box goes with the work, unless its window took it along already.
    ~LongWork() { delete dialog_.data(); }
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

private:
    QPointer<QProgressDialog> dialog_;
};

// Pasted text in the hex pane: pairs of hex digits, blanks between them allowed.
std::optional<QByteArray> hexText(const QString& text)
{
    QString digits = text;
    digits.remove(QRegularExpression(QStringLiteral("\\s")));
    // "0A 1b" shrinks to four digits and gives two bytes, while "ABC" is refused for its odd
    // length. Refused text is not lost: PasteExecute then takes its characters as bytes.
    if (digits.isEmpty() || digits.size() % 2)
        return std::nullopt;
    auto bytes = vkt::hex::parseHexPattern(digits.toStdString());
    if (!bytes)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

} // namespace

// The order of construction matters: the actions exist before the buttons that trigger them, and
// updateActions comes last because it reads the view, the labels and the buttons.
TFHexEdit::TFHexEdit(vkt::AppContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ctx_(ctx), doc_(std::make_unique<vkt::hex::HexDocument>())
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("HexEdit"));
    setMinimumSize(280, 260);
    resize(696, 507);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    // Pictures with their names under them: the names are the tool tips, readable at a glance.
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->setIconSize(QSize(20, 20));

    // The lambda hides the member function of the same name, hence the qualified call inside.
    // Adding the action to the window makes its shortcut work there and puts it in the list that
    // setFinding walks through.
    auto addAction = [this](const char* name, const QString& text, const QKeySequence& key, void (TFHexEdit::*run)()) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, run);
        QDialog::addAction(action);
        return action;
    };
    Open = addAction("Open", QStringLiteral("Open file"), QKeySequence(Qt::CTRL | Qt::Key_O), &TFHexEdit::OpenExecute);
    Save = addAction("Save", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), &TFHexEdit::SaveExecute);
    Undo = addAction("Undo", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z), &TFHexEdit::UndoExecute);
    Redo = addAction("Redo", QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z), &TFHexEdit::RedoExecute);
    Cut = addAction("Cut", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X), &TFHexEdit::CutExecute);
    Copy = addAction("Copy", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C), &TFHexEdit::CopyExecute);
    Paste = addAction("Paste", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V), &TFHexEdit::PasteExecute);
    Find = addAction("Find", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F), &TFHexEdit::FindExecute);
    Findnext = addAction("Findnext", QStringLiteral("Find next"), QKeySequence(Qt::Key_F3), &TFHexEdit::FindnextExecute);
    GoTo = addAction("GoTo", QStringLiteral("Go to offset"), QKeySequence(Qt::CTRL | Qt::Key_G), &TFHexEdit::GoToExecute);

    QStyle* st = style();
    auto addButton = [this](const char* name, const QString& tip, const QIcon& icon, QAction* action) {
        auto* button = new QToolButton(ToolBar1);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(tip);
        button->setText(tip);
        button->setIcon(icon);
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Button and shortcut reach the same handler through the shared action. bSaveas and bExit
        // have no action and are connected to their handlers below.
        if (action)
            connect(button, &QToolButton::clicked, action, &QAction::trigger);
        ToolBar1->addWidget(button);
        return button;
    };
    bOpen = addButton("bOpen", QStringLiteral("Open file"), st->standardIcon(QStyle::SP_DialogOpenButton), Open);
    bSave = addButton("bSave", QStringLiteral("Save"), st->standardIcon(QStyle::SP_DialogSaveButton), Save);
    bSaveas = addButton("bSaveas", QStringLiteral("Save as..."), st->standardIcon(QStyle::SP_DriveFDIcon), nullptr);
    ToolBar1->addSeparator();
    bUndo = addButton("bUndo", QStringLiteral("Undo"), st->standardIcon(QStyle::SP_ArrowBack), Undo);
    bRedo = addButton("bRedo", QStringLiteral("Redo"), st->standardIcon(QStyle::SP_ArrowForward), Redo);
    ToolBar1->addSeparator();
    using vkt::ToolIcon;
    bCut = addButton("bCut", QStringLiteral("Cut"), vkt::toolIcon(ToolIcon::Cut), Cut);
    bCopy = addButton("bCopy", QStringLiteral("Copy"), vkt::toolIcon(ToolIcon::Copy), Copy);
    bPaste = addButton("bPaste", QStringLiteral("Paste"), vkt::toolIcon(ToolIcon::Paste), Paste);
    ToolBar1->addSeparator();
    bFind = addButton("bFind", QStringLiteral("Find"), vkt::toolIcon(ToolIcon::Find), Find);
    bFindnext = addButton("bFindnext", QStringLiteral("Find next"), vkt::toolIcon(ToolIcon::FindNext), Findnext);
    bGoto = addButton("bGoto", QStringLiteral("Go to"), vkt::toolIcon(ToolIcon::GoTo), GoTo);
    // Replaces only the tip; the text under the picture stays "Go to".
    bGoto->setToolTip(QStringLiteral("Go to offset (Ctrl+G)"));
    ToolBar1->addSeparator();
    bExit = addButton("bExit", QStringLiteral("Exit"), st->standardIcon(QStyle::SP_DialogCloseButton), nullptr);
    connect(bSaveas, &QToolButton::clicked, this, &TFHexEdit::bSaveasClick);
    connect(bExit, &QToolButton::clicked, this, &TFHexEdit::bExitClick);

    Hex1 = new HexView(this);
    Hex1->setObjectName(QStringLiteral("Hex1"));
    Hex1->setDocument(doc_.get());
    Hex1->setInsertMode(true);   // nothing to overwrite yet
    // Undo, Redo, Cut and Paste do not call updateActions themselves, so their refresh depends on
    // this signal.
    connect(Hex1, &HexView::stateChanged, this, &TFHexEdit::updateActions);
    // What another program puts on the clipboard decides whether Paste is enabled, so its changes
    // are followed as well.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TFHexEdit::updateActions);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Position = new QLabel(StatusBar1);
    Position->setObjectName(QStringLiteral("Position"));
    StatusBar1->addWidget(Position, 1);
    EditState = new QLabel(StatusBar1);
    EditState->setObjectName(QStringLiteral("EditState"));
    StatusBar1->addPermanentWidget(EditState);

    GotoDialog = new QInputDialog(this);
    GotoDialog->setObjectName(QStringLiteral("GotoDialog"));
    GotoDialog->setWindowTitle(QStringLiteral("Go to offset"));
    GotoDialog->setLabelText(QStringLiteral("Offset (0x1A2B, $1A2B or 1A2Bh in hex, else decimal):"));
    GotoDialog->setInputMode(QInputDialog::TextInput);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Hex1, 1);
    layout->addWidget(StatusBar1);
    updateActions();
}

// One search on its worker. The worker touches only the document's reads and the atomics here;
// the window's thread starts it, watches it, and always joins it before the document may change.
struct TFHexEdit::FindJob {
    std::thread worker;
    // Set by the window's thread and read by the worker at each progress report, so a cancel takes
    // effect at the next report.
    std::atomic<bool> cancel{false};
    // Set once the worker has stored its result, and what searching() goes by.
    std::atomic<bool> ended{false};
    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    int64_t at = vkt::hex::NotFound;   // read after the join
    // Set by the worker when find() was cancelled, or by FormClose after the join.
    bool cancelled = false;
    // What the worker threw, kept so that the window's thread can show it.
    std::exception_ptr error;
    // Stored by the worker itself, because a std::thread no longer has its id after the join.
    std::thread::id thread;
};

TFHexEdit::~TFHexEdit()
{
    // The worker uses the job and the document, both owned by this window, so it must end before
    // the members are destroyed. Destroying a std::thread that is still joinable would also
    // terminate the program.
    stopFind();
}

bool TFHexEdit::searching() const
{
    // Turns false as soon as the worker has ended, while job_ stays until search() has collected
    // the result. search() therefore tests job_ itself before starting another.
    return job_ && !job_->ended;
}

void TFHexEdit::stopFind()
{
    // May be called twice for one search: when FormClose has already joined the worker, search()
    // calls this again on its way out and nothing happens.
    if (!job_ || !job_->worker.joinable())
        return;
    job_->cancel = true;
    job_->worker.join();
}

void TFHexEdit::setFinding(bool on)
{
    // The view, the toolbar and the actions are switched off, but not the window itself, so the
    // search can still be ended by closing it.
    Hex1->setEnabled(!on);
    ToolBar1->setEnabled(!on);
    for (QAction* action : QDialog::actions())
        action->setEnabled(!on);
    // The loop has just enabled each action regardless of state; this puts right those that depend
    // on it. The toolbar must be enabled by now, because the updates read the buttons' effective
    // state.
    if (!on)
        updateActions();
}

void TFHexEdit::useFindDialog(TFFind* dialog)
{
    find_ = dialog;
    // Input that is no search closes nothing: the box, and the dialog stays for a mend.
    find_->checkInput = [this] { return findPattern(find_).has_value(); };
    // Find next is enabled by the text in this field, so a change of the text refreshes it.
    connect(find_->Edit1, &QLineEdit::textChanged, this, &TFHexEdit::updateActions);
    updateActions();
}

TFFind* TFHexEdit::findDialog()
{
    // Made at the first request and then kept, so the text and options of the last search are
    // still there for Find next.
    if (!find_)
        useFindDialog(new TFFind(ctx_, this));
    return find_;
}

void TFHexEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    updateActions();
}

void TFHexEdit::setCaption()
{
    // An unsaved change shows as "*HexEdit" without a file and as "HexEdit  [ *a.bin ]" with one.
    const QString mark = doc_->modified() ? QStringLiteral("*") : QString();
    if (CurrentFile.isEmpty())
        setWindowTitle(mark + QStringLiteral("HexEdit"));
    else
        setWindowTitle(QStringLiteral("HexEdit  [ ") + mark + QFileInfo(CurrentFile).fileName() + QStringLiteral(" ]"));
}

void TFHexEdit::showPosition()
{
    const uint64_t selected = Hex1->hasSelection() ? Hex1->selectionLength() : 0;
    Position->setText(QString::fromStdString(vkt::hex::positionText(Hex1->cursorPos(), selected)));
    EditState->setText(QString::fromStdString(vkt::hex::editStateText(Hex1->insertMode(), doc_->size())));
}

void TFHexEdit::GoToExecute()
{
    if (searching())
        return;
    GotoDialog->setTextValue(QString());
    if (GotoDialog->exec() != QDialog::Accepted)
        return;
    const auto offset = vkt::hex::parseOffset(GotoDialog->textValue().toStdString());
    if (!offset) {
        ctx_.dialogs->messageBox(this, QStringLiteral("Error"),
                                 QStringLiteral("\"%1\" is not an offset.").arg(GotoDialog->textValue()),
                                 BoxIcon::Critical, BoxButtons::Ok);
        return;
    }
    // An offset past the end goes to the last byte, as the search's cursor does.
    Hex1->seek(*offset);
    // The position is read back from the view, since seek may have stopped short of the offset
    // typed.
    Hex1->setSelStart(Hex1->cursorPos());
    Hex1->setFocus();
}

// Derives everything from the document, the view, the clipboard and the find field instead of
// tracking single changes, so a handler need not know which controls its work affects.
void TFHexEdit::updateActions()
{
    // The caption's mark and the status line follow every edit and every move of the cursor.
    setCaption();
    showPosition();
    SaveUpdate();
    UndoUpdate();
    RedoUpdate();
    CutUpdate();
    CopyUpdate();
    PasteUpdate();
    FindnextUpdate();
}

void TFHexEdit::OpenExecute()
{
    if (searching())
        return;
    const QString name = ctx_.dialogs->openFile(this, QStringLiteral("Open"), FileFilter);
    if (name.isEmpty())
        return;
    vkt::guarded(this, *ctx_.dialogs, [&] {
        BusyCursor busy;
        // Comes first on purpose: if it throws, the lines below are skipped and CurrentFile, the
        // edit mode and changeTold_ keep their values.
        doc_->open(name.toStdString());
        Hex1->documentReset(0);
        // A loaded file starts in overwrite mode, where typing replaces bytes and does not shift
        // those behind them.
        Hex1->setInsertMode(false);
        CurrentFile = name;
        changeTold_ = false;
        setCaption();
    });
    updateActions();
}

void TFHexEdit::SaveExecute()
{
    if (searching())
        return;
    // Only noted inside the guard; the question is asked after it, when the progress box and the
    // busy cursor are gone.
    bool changedElsewhere = false;
    vkt::guarded(this, *ctx_.dialogs, [&] {
        BusyCursor busy;
        LongWork work(this, QStringLiteral("Saving..."), doc_->size());
        // Cancelling and a change from outside are not failures to report, so they are caught
        // before guarded would show them. The view is reset after either; any other exception
        // skips that and ends in the error box.
        try {
            doc_->save(work.progress());
        } catch (const vkt::hex::Cancelled&) {
        } catch (const vkt::hex::FileChanged&) {
            changedElsewhere = true;
        }
        Hex1->documentReset(Hex1->cursorPos());
    });
    updateActions();
    if (changedElsewhere)
        fileChangedElsewhere();
}

bool TFHexEdit::event(QEvent* event)
{
    // After the activation has run its course: a box shown inside it would take the activation
    // away again.
    if (event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, &TFHexEdit::FormActivate, Qt::QueuedConnection);
    return QDialog::event(event);
}

void TFHexEdit::FormActivate()
{
    // asking_ stops a second question when activation comes back from the first one's box, and
    // changeTold_ stops a repeat of one already answered. The file is checked last, so that
    // happens only when a question could follow.
    if (asking_ || changeTold_ || !isVisible() || searching() || !doc_->fileChanged())
        return;
    fileChangedElsewhere();
}

void TFHexEdit::fileChangedElsewhere()
{
    // changeTold_ is set before the answer is known, so declining is remembered until a file is
    // opened, reloaded or saved under a name. A plain save that meets the change asks again
    // regardless.
    asking_ = true;
    changeTold_ = true;
    // The exception is built for its text alone, which keeps the wording in one place.
    const QString changed = QString::fromStdString(vkt::hex::FileChanged(doc_->fileName()).what()) + QLatin1Char('.');
    if (!doc_->modified()) {
        if (ctx_.dialogs->messageBox(this, CloseTitle, changed + QStringLiteral("\n\nReload it?"), BoxIcon::Warning,
                                     BoxButtons::YesNo) == BoxAnswer::Yes)
            reload();
    } else {
        switch (ctx_.dialogs->messageBox(this, CloseTitle,
                                         changed + QStringLiteral("\n\nYes: reload it, and lose your changes."
                                                                  "\nNo: save your changes under another name."
                                                                  "\nCancel: go on editing."),
                                         BoxIcon::Warning, BoxButtons::YesNoCancel)) {
        case BoxAnswer::Yes:
            reload();
            break;
        case BoxAnswer::No:
            bSaveasClick();
            break;
        default:
            break;
        }
    }
    asking_ = false;
}

void TFHexEdit::reload()
{
    if (searching())
        return;
    vkt::guarded(this, *ctx_.dialogs, [&] {
        BusyCursor busy;
        // A separate copy, so the name given to open() does not depend on the document that open()
        // is changing.
        const std::string name = doc_->fileName();
        doc_->open(name);
        // Reloading keeps the cursor where it was, unlike opening, which goes to the start.
        Hex1->documentReset(Hex1->cursorPos());
        changeTold_ = false;
    });
    updateActions();
}

void TFHexEdit::bSaveasClick()
{
    if (searching())
        return;
    // The file's own name and folder are offered: "save as" is most often a copy beside it.
    const QString name = ctx_.dialogs->saveFile(this, QStringLiteral("Save as"), FileFilter, QStringLiteral("bin"), CurrentFile);
    if (name.isEmpty())
        return;
    // The name is taken only once the file is written: a failed save changes nothing.
    vkt::guarded(this, *ctx_.dialogs, [&] {
        BusyCursor busy;
        LongWork work(this, QStringLiteral("Saving..."), doc_->size());
        try {
            doc_->saveAs(name.toStdString(), work.progress());
        } catch (const vkt::hex::Cancelled&) {
            // Leaves only the lambda, so CurrentFile keeps the old name while updateActions below
            // still runs.
            return;
        }
        CurrentFile = name;
        changeTold_ = false;
        setCaption();
        Hex1->documentReset(Hex1->cursorPos());
    });
    updateActions();
}

void TFHexEdit::UndoExecute()
{
    if (searching())
        return;
    // undo() returns the position that the view then goes to; redo() below works the same way.
    if (doc_->canUndo())
        Hex1->documentReset(doc_->undo());
}

void TFHexEdit::RedoExecute()
{
    if (searching())
        return;
    if (doc_->canRedo())
        Hex1->documentReset(doc_->redo());
}

// True only when the clipboard has been filled. Cut relies on this before it deletes anything.
bool TFHexEdit::copySelection()
{
    const uint64_t length = Hex1->selectionLength();
    if (length == 0)
        return false;
    // Checked before the buffer is allocated, since the selection may span a very large document.
    if (length > ClipboardLimit) {
        ctx_.dialogs->messageBox(this, CloseTitle,
                                 QStringLiteral("The selection is too large for the clipboard: %1 bytes, at most %2.")
                                     .arg(length)
                                     .arg(ClipboardLimit),
                                 BoxIcon::Warning, BoxButtons::Ok);
        return false;
    }
    QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
    doc_->read(Hex1->selectionStart(), static_cast<std::size_t>(length), reinterpret_cast<uint8_t*>(bytes.data()));
    auto mime = std::make_unique<QMimeData>();
    mime->setData(RawBytesMime, bytes);
    // The text follows the pane in use: the bytes 41 42 are copied as "AB" from the character pane
    // and as "41 42" from the hex pane.
    mime->setText(Hex1->inCharPane() ? QString::fromLatin1(bytes) : QString::fromLatin1(bytes.toHex(' ').toUpper()));
    // The clipboard takes ownership of the data, hence release().
    QApplication::clipboard()->setMimeData(mime.release());
    return true;
}

// The copy has to succeed before the deletion: a selection too large for the clipboard stays in
// the document.
void TFHexEdit::CutExecute()
{
    if (searching())
        return;
    // Overwrite mode keeps the size: Cut is refused there (Copy still copies).
    if (Hex1->insertMode() && copySelection())
        Hex1->deleteSelection();
}

void TFHexEdit::CopyExecute()
{
    copySelection();
}

void TFHexEdit::PasteExecute()
{
    if (searching())
        return;
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    // Raw bytes win over text, and text is read as hex only in the hex pane. The text "41 42"
    // gives two bytes there, but five in the character pane: 34 31 20 34 32.
    QByteArray bytes;
    if (mime->hasFormat(RawBytesMime))
        bytes = mime->data(RawBytesMime);
    else if (!mime->hasText())
        return;
    else if (auto hex = Hex1->inCharPane() ? std::nullopt : hexText(mime->text()))
        bytes = *hex;
    else
        bytes = mime->text().toLatin1();
    // Without this test, empty clipboard data would replace the selection with nothing.
    if (!bytes.isEmpty())
        Hex1->replaceSelection(bytes);
}

void TFHexEdit::FindExecute()
{
    if (searching())
        return;
    TFFind* dialog = findDialog();
    dialog->Edit1->setFocus();
    dialog->Edit1->selectAll();
    if (dialog->exec() != QDialog::Accepted)
        return;
    // Find starts at the beginning of the document wherever the cursor is; Find next goes on from
    // the cursor.
    search(0);
}

void TFHexEdit::FindnextExecute()
{
    if (searching())
        return;
    if (findDialog()->Edit1->text().isEmpty())
        return;
    // One byte further, so that a match beginning at the cursor is not found again.
    search(Hex1->cursorPos() + 1);
}

// Runs twice for a search from the dialog: first as the dialog's check, with the box over the
// dialog, then in search(), with the box over this window. An empty result means the user has
// already been told why, so callers just return.
std::optional<vkt::hex::SearchPattern> TFHexEdit::findPattern(QWidget* boxParent)
{
    TFFind* dialog = findDialog();
    // The input's bytes in the code page whose case folding the search uses; a character that
    // code page lacks would otherwise be searched for as some other byte.
    const vkt::hex::AnsiText input = vkt::hex::toWindows1252(dialog->Edit1->text().toStdU32String());
    if (input.missing) {
        const char32_t missing = *input.missing;
        ctx_.dialogs->messageBox(boxParent, QStringLiteral("Error"),
                                 QStringLiteral("The character \"%1\" is not in the Windows-1252 code page and "
                                                "cannot be searched for.")
                                     .arg(QString::fromUcs4(&missing, 1)),
                                 BoxIcon::Critical, BoxButtons::Ok);
        return std::nullopt;
    }
    auto pattern = vkt::hex::makePattern(input.bytes, dialog->chText->isChecked(), dialog->chCase->isChecked());
    if (!pattern)
        ctx_.dialogs->messageBox(boxParent, QStringLiteral("Error"), QStringLiteral("Not a HEX value!!"),
                                 BoxIcon::Critical, BoxButtons::Ok);
    return pattern;
}

// Starts the worker, waits in a local event loop until it ends, then joins it and shows the
// result. The call returns only after the search, yet the window goes on handling events
// meanwhile, so it may be closed or even destroyed before the wait is over.
void TFHexEdit::search(uint64_t start)
{
    const auto pattern = findPattern(this);
    if (!pattern)
        return;
    if (job_)
        return;   // one search at a time
    int64_t at = vkt::hex::NotFound;
    {
        BusyCursor busy;
        const uint64_t size = doc_->size();
        // The sizes are unsigned, so start is capped first: with 100 bytes and a start of 101 the
        // rest is 0, not a huge number that would bring up the progress box.
        LongWork work(this, QStringLiteral("Searching..."), size - std::min(start, size));
        job_ = std::make_unique<FindJob>();
        FindJob& job = *job_;
        // Turns null if the window is destroyed during the wait, which a plain this could not
        // show.
        QPointer<TFHexEdit> self(this);
        QEventLoop wait;
        // The worker's word that it has ended reaches this thread through a sink that marks the
        // hand-off for the thread sanitizer.
        vkt::CallSink wake;
        const vkt::hex::HexDocument& doc = *doc_;
        // Input is switched off before the thread starts, so no edit can reach the document while
        // it is being read.
        setFinding(true);
        // The pattern is copied, but the job, the document, the loop and the sink are used by
        // reference. The worker must therefore be joined before this function returns, by stopFind
        // below or by the window's destructor.
        job.worker = std::thread([&job, &doc, &wait, &wake, start, size, pattern = *pattern] {
            job.thread = std::this_thread::get_id();
            try {
                job.at = vkt::hex::find(doc, pattern, start, size, [&job](uint64_t done, uint64_t total) {
                    job.done = done;
                    job.total = total;
                    return !job.cancel;
                });
            } catch (const vkt::hex::Cancelled&) {
                job.cancelled = true;
            } catch (...) {
                // An exception that left the thread function would terminate the program, so it is
                // carried over to the window's thread.
                job.error = std::current_exception();
            }
            // Comes after the result is stored and before the wake-up, so the loop finds the flag
            // set when it ends.
            job.ended = true;
            wake.post([&wait] { wait.quit(); });
        });
        // Every 25 ms this shows the worker's counts, passes a click on Cancel on to it, and
        // notices the end of the search or of the window.
        QTimer watch;
        connect(&watch, &QTimer::timeout, &wait, [&] {
            // Must be the first test: once the window is gone, job refers to an object destroyed
            // with it.
            if (!self) {
                wait.quit();
                return;
            }
            if (!work.show(job.done, job.total))
                job.cancel = true;
            if (job.ended)
                wait.quit();
        });
        watch.start(25);
        // A close of the window meanwhile stops and joins the worker (closeEvent), and so does
        // the window's end (its destructor); the loop then ends as well.
        if (!job.ended)
            wait.exec();
        // The window's destructor has joined the worker by now, and no member may be touched any
        // more.
        if (!self)
            return;
        // Needed even when the worker has ended: its result fields are plain variables, and the
        // join makes them readable here. Setting cancel this late changes nothing.
        stopFind();
        lastFindThread_ = job.thread;
        // The results are copied out before reset() destroys the job that holds them.
        const bool cancelled = job.cancelled;
        const std::exception_ptr error = job.error;
        at = job.at;
        job_.reset();
        setFinding(false);
        if (cancelled)
            return;
        // Thrown again inside guarded, so a failed search is reported in the same box as other
        // errors.
        if (error)
            vkt::guarded(this, *ctx_.dialogs, [&] { std::rethrow_exception(error); });
        if (error)
            return;
    }
    // Reached after the block has closed, so neither the busy cursor nor the progress box is left
    // when a message appears.
    if (at < 0) {
        ctx_.dialogs->messageBox(this, QStringLiteral("Info"), QStringLiteral("Not found"), BoxIcon::Information,
                                 BoxButtons::Ok);
        return;
    }
    // A match of 3 bytes at 16 seeks to 19 and selects 16 to 18, since the end given is the last
    // byte of the match.
    const auto p = static_cast<uint64_t>(at);
    const uint64_t n = pattern->bytes.size();
    Hex1->seek(p + n);   // brings the end of the match into view
    Hex1->setSelStart(p);
    Hex1->setSelEnd(p + n - 1);
}

void TFHexEdit::bExitClick()
{
    close();
}

// Decides whether the window may close, for closeEvent and reject alike; false keeps it open.
bool TFHexEdit::FormClose()
{
    // A search still reading the document ends here, before a save could change it.
    if (job_) {
        stopFind();
        // search() is still waiting further up the stack. This makes it return quietly, even if
        // the worker had just found a match, instead of showing a result in a closing window.
        job_->cancelled = true;
    }
    if (!doc_->modified())
        return true;
    QString question = QStringLiteral("Save changes?");
    // A changed size is seldom meant in a firmware image: the question says so.
    if (doc_->hasFile() && doc_->size() != doc_->savedSize())
        question += QStringLiteral("\n\n") +
                    QString::fromStdString(vkt::hex::sizeChangeText(doc_->savedSize(), doc_->size()));
    switch (ctx_.dialogs->messageBox(this, CloseTitle, question, BoxIcon::Question, BoxButtons::YesNoCancel)) {
    case BoxAnswer::Yes:
        SaveExecute();
        // SaveExecute returns nothing, so the document is asked instead: if it still counts as
        // modified after the attempt, the window stays open and the edits are kept.
        return !doc_->modified();
    case BoxAnswer::No:
        return true;
    default:
        return false;
    }
}

void TFHexEdit::closeEvent(QCloseEvent* event)
{
    // QDialog::closeEvent calls reject() on a visible dialog. closing_ tells reject() that the
    // question has been answered, so it is not asked twice.
    if (!closing_ && !FormClose()) {
        event->ignore();
        return;
    }
    closing_ = true;
    QDialog::closeEvent(event);
    // Cleared again because the window may be shown and closed once more, and must then ask anew.
    closing_ = false;
}

// Escape and the program's own reject pass by the close prompt too.
void TFHexEdit::reject()
{
    if (closing_ || FormClose())
        QDialog::reject();
}

void TFHexEdit::SaveUpdate()
{
    // A document without a file has no place to be saved to; it gets its name through Save as.
    bSave->setEnabled(doc_->hasFile() && doc_->modified());
    // isEnabled() is also false while the toolbar is disabled. A refresh during a search, after a
    // clipboard change for instance, thus leaves the shortcut off as well. The updates below copy
    // the button's state for the same reason.
    Save->setEnabled(bSave->isEnabled());
}

void TFHexEdit::UndoUpdate()
{
    bUndo->setEnabled(doc_->canUndo());
    Undo->setEnabled(bUndo->isEnabled());
}

void TFHexEdit::RedoUpdate()
{
    bRedo->setEnabled(doc_->canRedo());
    Redo->setEnabled(bRedo->isEnabled());
}

void TFHexEdit::CutUpdate()
{
    // The same two conditions that CutExecute depends on, so the button is not offered in
    // overwrite mode.
    bCut->setEnabled(Hex1->hasSelection() && Hex1->insertMode());
    Cut->setEnabled(bCut->isEnabled());
}

void TFHexEdit::CopyUpdate()
{
    bCopy->setEnabled(Hex1->hasSelection());
    Copy->setEnabled(bCopy->isEnabled());
}

void TFHexEdit::PasteUpdate()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // Accepts the two kinds of data that PasteExecute can use, and allows for a clipboard that
    // returns no data object.
    bPaste->setEnabled(mime && (mime->hasFormat(RawBytesMime) || mime->hasText()));
    Paste->setEnabled(bPaste->isEnabled());
}

void TFHexEdit::FindnextUpdate()
{
    // Tests find_ directly, because findDialog() would build the dialog merely to refresh a
    // button.
    bFindnext->setEnabled(find_ && !find_->Edit1->text().isEmpty());
    Findnext->setEnabled(bFindnext->isEnabled());
}
