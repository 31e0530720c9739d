#include "ui/flasher.h"

#include "core/FileGuard.h"
#include "core/NumberConversion.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "core/SuggestedNames.h"
#include "link/Connect.h"
#include "link/EraseAndWrite.h"
#include "link/EraseFlash.h"
#include "link/EraseWithBackup.h"
#include "link/ExitSequence.h"
#include "link/FlashRange.h"
#include "link/LinkOptions.h"
#include "link/PortName.h"
#include "link/Questions.h"
#include "link/ReadFlash.h"
#include "link/ReceiverModel.h"
#include "link/VerifyFlash.h"
#include "link/Worker.h"
#include "link/WriteFlash.h"
#include "ui/about.h"
#include "ui/AppStyle.h"
#include "ui/Compare.h"
#include "ui/Dialogs.h"
#include "ui/ErrorGuard.h"
#include "ui/fileinfo.h"
#include "ui/help.h"
#include "ui/HexEditor.h"
#include "ui/LabelWidgets.h"
#include "ui/merge.h"
#include "ui/pack.h"
#include "ui/PercentBar.h"
#include "ui/WindowHost.h"
#include "ui/WindowParts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QAbstractItemView>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <functional>
#include <stdexcept>

using vkt::AppliedLanguage;
using vkt::placeWidget;

namespace {

// The filter texts of the file dialogs, in Qt's notation.
const char* const BinaryFilesFilter = "Binary files (*.bin);;All files (*.*)";
const char* const BinFileFilter = "BIN file (*.bin)";

QLabel* makeLabel(QWidget* parent, const char* name, int x, int y, const char* text)
{
    return vkt::placeLabel(parent, name, QString::fromLatin1(text), x, y);
}

QComboBox* makeCombo(QWidget* parent, const char* name, int x, int y, int w, int h,
                     std::initializer_list<const char*> items, bool editable)
{
    auto* combo = placeWidget<QComboBox>(parent, name, {x, y, w, h});
    combo->setEditable(editable);
    for (const char* item : items)
        combo->addItem(QString::fromLatin1(item));
    if (editable)
        combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

QPushButton* makeButton(QWidget* parent, const char* name, int x, int y, int w, int h, const char* text)
{
    auto* button = placeWidget<QPushButton>(parent, name, {x, y, w, h});
    button->setText(QString::fromLatin1(text));
    return button;
}

QFrame* makePanel(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    auto* panel = placeWidget<QFrame>(parent, name, {x, y, w, h});
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    return panel;
}

void setComboText(QComboBox* combo, const QString& text)
{
    combo->setEditText(text);
}

} // namespace

TForm1::TForm1(vkt::AppContext& ctx) : QWidget(nullptr), ctx_(ctx)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("VKT Flasher v0.5"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(vkt::dialogFont());
    setFixedSize(592, 360);
    buildControls();
    host_ = std::make_unique<vkt::WindowHost>(*this);
    if (!ctx_.portLister)
        ctx_.portLister = vkt::presentSerialPorts;
    auto factory = ctx_.lineFactory ? ctx_.lineFactory
                                    : vkt::serialLineFactory(ctx_.filePathUtf8(vkt::SettingsFileName), ctx_.portLister);
    link_ = std::make_unique<vkt::LinkWorker>(std::move(factory));
    connect(link_.get(), &vkt::LinkWorker::portError, this, [this](const QString& message) {
        // The routine that used the port has stopped: Connect may try this port or another.
        bConnect->setEnabled(true);
        ctx_.dialogs->messageBox(this, QString::fromLatin1(vkt::ApplicationTitle), message,
                                 vkt::BoxIcon::Critical, vkt::BoxButtons::Ok);
    });
    wireHandlers();
    guard([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    // The worker thread may still post to the window: stop it before the controls go. A routine
    // that asks the window anything meanwhile gets No at once, so this wait ends.
    host_->setClosing(true);
    link_.reset();
}

vkt::Host& TForm1::host()
{
    return *host_;
}

void TForm1::buildControls()
{
    GroupBox2 = placeWidget<QGroupBox>(this, "GroupBox2", {4, 8, 169, 105});
    GroupBox2->setTitle(QStringLiteral("Port settings"));
    Label5 = makeLabel(GroupBox2, "Label5", 9, 28, "Port");
    ComboBox1 = makeCombo(GroupBox2, "ComboBox1", 72, 24, 89, 21, {"COM1", "COM2", "COM3", "COM4", "COM5"}, false);
    Label8 = makeLabel(GroupBox2, "Label8", 9, 54, "Baud rate");
    ComboBox2 = makeCombo(GroupBox2, "ComboBox2", 72, 48, 89, 21, {}, false);
    for (const vkt::BaudRow& row : vkt::BaudRows)
        ComboBox2->addItem(QString::number(row.rate));
    ComboBox2->setCurrentIndex(1);
    Label6 = makeLabel(GroupBox2, "Label6", 9, 78, "Delay");
    ComboBox3 = makeCombo(GroupBox2, "ComboBox3", 72, 72, 89, 21, {"1", "2", "5", "10"}, true);
    setComboText(ComboBox3, QStringLiteral("2"));

    GroupBox3 = placeWidget<QGroupBox>(this, "GroupBox3", {4, 120, 169, 128});
    GroupBox3->setTitle(QStringLiteral("Read/Write options"));
    Label1 = makeLabel(GroupBox3, "Label1", 9, 25, "Address");
    ComboBox4 = makeCombo(GroupBox3, "ComboBox4", 72, 20, 89, 21,
                          {"0xB0000000", "0xA0800000", "0xA0900000", "0xA0A00000", "0xBFC00000"}, true);
    setComboText(ComboBox4, QStringLiteral("0xB0000000"));
    Label2 = makeLabel(GroupBox3, "Label2", 9, 49, "Write length");
    ComboBox5 = makeCombo(GroupBox3, "ComboBox5", 72, 44, 89, 21,
                          {"0x80000", "0x100000", "0x180000", "0x200000", "0x280000", "0x300000", "0x380000", "0x400000"}, true);
    setComboText(ComboBox5, QStringLiteral("0x100000"));
    Label4 = makeLabel(GroupBox3, "Label4", 9, 72, "Read length");
    ComboBox6 = makeCombo(GroupBox3, "ComboBox6", 72, 68, 89, 21,
                          {"0x10000", "0x20000", "0x40000", "0x80000", "0x100000", "0x200000", "0x300000", "0x400000"}, true);
    setComboText(ComboBox6, QStringLiteral("0x100000"));
    chAuto = placeWidget<QCheckBox>(GroupBox3, "chAuto", {8, 90, 156, 17});
    // Its long caption ("Auto address and write size") needs the room a narrower gap after the
    // tick leaves, to keep clear of the group's frame; the boxes below follow it.
    vkt::narrowCheckGap(chAuto, 3);
    chAuto->setText(QStringLiteral("Write auto size"));
    chCrc = placeWidget<QCheckBox>(GroupBox3, "chCrc", {8, 106, 153, 17});
    chCrc->setText(QStringLiteral("Check CRC"));
    vkt::narrowCheckGap(chCrc, 3);

    GroupBox1 = placeWidget<QGroupBox>(this, "GroupBox1", {4, 254, 169, 80});
    GroupBox1->setTitle(QStringLiteral("General options"));
    Label3 = makeLabel(GroupBox1, "Label3", 9, 24, "Language");
    ComboBox7 = makeCombo(GroupBox1, "ComboBox7", 72, 20, 89, 21, {}, false);
    Label7 = makeLabel(GroupBox1, "Label7", 9, 48, "Tuner");
    ComboBox8 = makeCombo(GroupBox1, "ComboBox8", 72, 44, 89, 21, {}, false);
    for (const vkt::ReceiverModel& model : vkt::receiverModels())
        ComboBox8->addItem(QString::fromLatin1(model.name.data(), static_cast<qsizetype>(model.name.size())));

    Memo1 = placeWidget<QPlainTextEdit>(this, "Memo1", {180, 13, 310, 301});
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    {
        QPalette p = Memo1->palette();
        p.setColor(QPalette::Base, QColor(0xE3, 0xE3, 0xE3));
        Memo1->setPalette(p);
    }

    // The options of what changes the flash, in one row under the log: the Read/Write group has
    // no room left. Each box leaves room for a caption longer than the English one.
    chVerify = placeWidget<QCheckBox>(this, "chVerify", {180, 316, 96, 17});
    chVerify->setText(QStringLiteral("Verify"));
    chBackup = placeWidget<QCheckBox>(this, "chBackup", {278, 316, 100, 17});
    chBackup->setText(QStringLiteral("Backup"));
    chEraseFirst = placeWidget<QCheckBox>(this, "chEraseFirst", {380, 316, 110, 17});
    chEraseFirst->setText(QStringLiteral("Erase first"));
    for (QCheckBox* box : {chVerify, chBackup, chEraseFirst})
        vkt::narrowCheckGap(box, 3);

    QFont bold = font();
    bold.setBold(true);
    bPrev = makeButton(this, "bPrev", 496, 13, 46, 17, "<<");
    bPrev->setFont(bold);
    bPrev->setEnabled(false);
    bNext = makeButton(this, "bNext", 541, 13, 46, 17, ">>");
    bNext->setFont(bold);

    pnFlash = makePanel(this, "pnFlash", 496, 29, 91, 221);
    bConnect = makeButton(pnFlash, "bConnect", 5, 10, 81, 30, "Connect");
    bRead = makeButton(pnFlash, "bRead", 5, 50, 81, 30, "Read");
    bErase = makeButton(pnFlash, "bErase", 5, 90, 81, 30, "Erase chip");
    bEraseS = makeButton(pnFlash, "bEraseS", 5, 130, 81, 30, "Erase sectors");
    bWrite = makeButton(pnFlash, "bWrite", 5, 170, 81, 30, "Write ");
    for (QPushButton* b : {bRead, bErase, bEraseS, bWrite})
        b->setEnabled(false);
    Label9 = placeWidget<QLabel>(pnFlash, "Label9", {25, 204, 38, 13});
    Label9->setText(QStringLiteral("Address"));
    {
        QPalette p = Label9->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 0x80));
        Label9->setPalette(p);
    }
    Label9->hide();

    pnTools = makePanel(this, "pnTools", 496, 29, 91, 221);
    bCheck = makeButton(pnTools, "bCheck", 5, 10, 81, 30, "Check file");
    bMerge = makeButton(pnTools, "bMerge", 5, 50, 81, 30, "Merge files");
    bPack = makeButton(pnTools, "bPack", 5, 90, 81, 30, "(Un)Pack");
    bCmp = makeButton(pnTools, "bCmp", 5, 130, 81, 30, "Compare");
    bHex = makeButton(pnTools, "bHex", 5, 170, 81, 30, "HEX Edit");
    pnTools->hide();

    pnExit = makePanel(this, "pnExit", 496, 250, 91, 82);
    bAbout = makeButton(pnExit, "bAbout", 5, 7, 81, 30, "About");
    bExit = makeButton(pnExit, "bExit", 5, 47, 81, 30, "Exit");

    Info = placeWidget<QLabel>(this, "Info", {0, 338, 592, 22});
    Info->setText(QStringLiteral("---"));
    Info->setAlignment(Qt::AlignCenter);
    Info->setFrameShape(QFrame::Panel);
    Info->setFrameShadow(QFrame::Raised);
    Info->setAutoFillBackground(true);
    Progress = placeWidget<vkt::PercentBar>(Info, "Progress", {1, 1, 590, 20});
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setAlignment(Qt::AlignCenter);
    Progress->setFormat(QStringLiteral("%p%"));
    Progress->hide();
}

void TForm1::wireHandlers()
{
    auto on = [this](QPushButton* b, void (TForm1::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guard([&] { (this->*handler)(); }); });
    };
    on(bConnect, &TForm1::bConnectClick);
    on(bRead, &TForm1::bReadClick);
    on(bErase, &TForm1::bEraseClick);
    on(bEraseS, &TForm1::bEraseSClick);
    on(bWrite, &TForm1::bWriteClick);
    on(bNext, &TForm1::bNextClick);
    on(bPrev, &TForm1::bPrevClick);
    on(bAbout, &TForm1::bAboutClick);
    on(bCheck, &TForm1::bCheckClick);
    on(bMerge, &TForm1::bMergeClick);
    on(bPack, &TForm1::bPackClick);
    on(bCmp, &TForm1::bCmpClick);
    on(bHex, &TForm1::bHexClick);
    on(bExit, &TForm1::bExitClick);

    // Only a change made by the user runs a handler; indexes set from code do not.
    connect(ComboBox1, &QComboBox::activated, this, [this] { guard([this] { ComboBox1Change(); }); });
    connect(ComboBox7, &QComboBox::activated, this, [this] { guard([this] { ComboBox7Change(); }); });
    connect(ComboBox8, &QComboBox::activated, this, [this] { guard([this] { ComboBox8Change(); }); });

    for (QComboBox* field : {ComboBox4, ComboBox5, ComboBox6})
        field->installEventFilter(this);
    // F1 reaches the window whichever of its controls has the focus.
    qApp->installEventFilter(this);
}

template <class Handler>
void TForm1::guard(Handler&& handler)
{
    vkt::guarded(this, *ctx_.dialogs, std::forward<Handler>(handler));
}

bool TForm1::ownsPopup(const QWidget* window) const
{
    if (window->windowType() != Qt::Popup)
        return false;
    for (const QWidget* owner = window->parentWidget(); owner; owner = owner->parentWidget())
        if (owner == this)
            return true;
    return false;
}

void TForm1::runFieldCheck(QObject* field)
{
    if (field == ComboBox4)
        guard([this] { ComboBox4Exit(); });
    else if (field == ComboBox5)
        guard([this] { ComboBox5Exit(); });
    else if (field == ComboBox6)
        guard([this] { ComboBox6Exit(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // A field is left when the focus moves on to another control of this window; the
        // focus is already there when the field hears of it. The window losing the focus as a
        // whole (another program, a box, the About box, the close) and the field's own drop-down
        // list leave it where it is.
        const QWidget* to = QApplication::focusWidget();
        auto* field = qobject_cast<QWidget*>(watched);
        if (field && to && to->window() == this && to != field && !field->isAncestorOf(to))
            runFieldCheck(watched);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ComboBox1)
            refreshPortItems();
        // A button that takes no focus from a click (the rule on some systems) still runs the
        // check of the field that has it, before its own action.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (button && button->window() == this && button->isEnabled() && focus && focus != button)
            for (QComboBox* field : {ComboBox4, ComboBox5, ComboBox6})
                if (focus == field || field->isAncestorOf(focus))
                    runFieldCheck(field);
    } else if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == ComboBox1)
            refreshPortItems();
        auto* widget = qobject_cast<QWidget*>(watched);
        // F1 is taken here, before the control sees it: no control of the window uses it, and
        // a key that its control ignores would travel on to the control's parents and open the
        // box a second time.
        if (key->key() == Qt::Key_F1 && widget && widget->window() == this) {
            FormKeyDown(key->key());
            return true;
        }
        // An open drop-down list is a window of its own, owned by its combo box: the list
        // closes and F1 goes on as from the combo.
        if (key->key() == Qt::Key_F1 && widget && ownsPopup(widget->window())) {
            widget->window()->close();
            FormKeyDown(key->key());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- start-up and close

void TForm1::FormCreate()
{
    ComboBox7->clear();
    const vkt::ProfileFile languages = languageFile();
    for (const std::string& section : languages.sections())
        ComboBox7->addItem(QString::fromStdString(section));

    const vkt::ProfileFile settingsFile(ctx_.filePathUtf8(vkt::SettingsFileName));
    const vkt::MainSettings s = vkt::loadSettings(
        settingsFile, {ComboBox1->count(), ComboBox2->count(), ComboBox7->count(), ComboBox8->count()});
    ComboBox1->setCurrentIndex(s.portIndex);
    refreshPortItems();
    link_->setPortNumber(s.portIndex + 1);
    ComboBox2->setCurrentIndex(s.baudIndex);
    setComboText(ComboBox3, QString::fromStdString(s.delay));
    setComboText(ComboBox4, QString::fromStdString(s.address));
    setComboText(ComboBox5, QString::fromStdString(s.writeLength));
    setComboText(ComboBox6, QString::fromStdString(s.readLength));
    chAuto->setChecked(s.autoSize);
    chCrc->setChecked(s.checkCrc);
    chVerify->setChecked(s.verify);
    chBackup->setChecked(s.backup);
    // An erase before a write is chosen afresh at every start.
    chEraseFirst->setChecked(false);
    ComboBox7->setCurrentIndex(s.languageIndex);
    ComboBox8->setCurrentIndex(s.tunerIndex);
    // A folder that has gone since is not offered: the dialogs start in the current folder.
    const QString lastDir = QString::fromStdString(s.lastDir);
    if (!lastDir.isEmpty() && QFileInfo(lastDir).isDir())
        ctx_.dialogs->setLastFolder(lastDir);

    Msg.fill(QString());
}

void TForm1::attachWindows(const ToolWindows& windows)
{
    windows_ = windows;
    if (twoMegabyteMark_ && windows_.sectors)
        windows_.sectors->drawTwoMegabyteMark();
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    FormShow();
}

void TForm1::FormShow()
{
    guard([this] { ComboBox7Change(); });
}

void TForm1::SaveSettings()
{
    vkt::MainSettings s;
    s.portIndex = ComboBox1->currentIndex();
    s.baudIndex = ComboBox2->currentIndex();
    s.delay = ComboBox3->currentText().toStdString();
    s.address = ComboBox4->currentText().toStdString();
    s.writeLength = ComboBox5->currentText().toStdString();
    s.readLength = ComboBox6->currentText().toStdString();
    s.autoSize = chAuto->isChecked();
    s.checkCrc = chCrc->isChecked();
    s.verify = chVerify->isChecked();
    s.backup = chBackup->isChecked();
    s.languageIndex = ComboBox7->currentIndex();
    s.tunerIndex = ComboBox8->currentIndex();
    s.lastDir = ctx_.dialogs->lastFolder().toStdString();
    vkt::ProfileFile file(ctx_.filePathUtf8(vkt::SettingsFileName));
    vkt::saveSettings(file, s);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (agreeToStopRoutine() && FormClose())
        event->accept();
    else
        event->ignore();
}

bool TForm1::FormClose()
{
    // The settings come first: if they cannot be saved the window stays open and the link
    // stays as it is, so the user can mend the cause and close again. A file that still cannot
    // be written at the next close must not keep the program open for good: the user may then
    // close without saving.
    QString stillUnwritable;
    const bool saved = vkt::guarded(this, *ctx_.dialogs, [this, &stillUnwritable] {
        try {
            SaveSettings();
        } catch (const vkt::ProfileWriteError& e) {
            if (!unwritableSettings_) {
                unwritableSettings_ = true;
                throw;
            }
            stillUnwritable = QString::fromUtf8(e.what());
        }
    });
    if (!saved)
        return false;
    if (!stillUnwritable.isEmpty() &&
        ctx_.dialogs->messageBox(this, QString::fromLatin1(vkt::ApplicationTitle),
                                 stillUnwritable + QStringLiteral("\n\nClose without saving the settings?"),
                                 vkt::BoxIcon::Question, vkt::BoxButtons::YesNo) != vkt::BoxAnswer::Yes)
        return false;
    host_->setClosing(true);
    closeLink(true);
    Msg.fill(QString());
    return true;
}

void TForm1::closeLink(bool sendCloseBytes)
{
    // A running routine returns at its next check point; then the port is closed on the
    // worker's thread, which owns it.
    link_->requestStop();
    link_->waitIdle(2000);
    link_->runAndWait([sendCloseBytes](vkt::Line& line, vkt::CheckPoint&) {
        if (line.active() && sendCloseBytes)
            vkt::CloseSequence(line);
        line.close();
    }, 2000);
}

bool TForm1::agreeToStopRoutine()
{
    if (!running_ || !link_->busy() || stopAgreed_)
        return true;
    static constexpr std::array<const char*, 3> Names{"A read", "An erase", "A write"};
    static constexpr std::array<const char*, 3> Leaves{
        "what was read so far is kept beside the chosen file as a .partial file; the chosen file is not changed",
        "the flash may be partly erased", "the flash may hold only the first part of the file"};
    const auto kind = static_cast<std::size_t>(*running_);
    const QString text = QStringLiteral("%1 is running. Stop it and close?").arg(QString::fromLatin1(Names[kind]));
    if (ctx_.dialogs->messageBox(this, QString::fromLatin1(vkt::ApplicationTitle), text, vkt::BoxIcon::Question,
                                 vkt::BoxButtons::YesNoDefaultNo) != vkt::BoxAnswer::Yes)
        return false;
    // The routine may have ended while the question was open: then nothing is stopped.
    if (link_->busy())
        log(QStringLiteral("Stopped on closing: %1.").arg(QString::fromLatin1(Leaves[kind])));
    stopAgreed_ = true;
    return true;
}

void TForm1::bExitClick()
{
    if (!agreeToStopRoutine())
        return;
    // While prompting for the boot monitor the receiver is told nothing.
    const bool goodbye = (link_->lineOpen() || link_->busy()) && !link_->prompting();
    // A Delay that does not convert, or is too long to wait for, ends the click in the guard's
    // box before anything changes: the port stays open and the window stays.
    const int delay = goodbye ? vkt::checkedDelay(ComboBox3->currentText().toStdString()) : 0;
    host_->setClosing(true);
    if (goodbye) {
        const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
        link_->requestStop();
        link_->waitIdle(2000);
        link_->runAndWait([delay, &model](vkt::Line& line, vkt::CheckPoint&) {
            if (line.active())
                vkt::ExitSequence(line, delay, model);
        }, 5000 + 100 * std::max(delay, 0));
    }
    closeLink(false);
    // A close the settings refuse leaves the window open: questions reach the user again.
    if (!close()) {
        host_->setClosing(false);
        stopAgreed_ = false;
    }
}

// ---------------------------------------------------------------- fields

void TForm1::ComboBox1Change()
{
    // Another port is another chance to connect, unless a routine is running; should the move
    // fail, the port error enables Connect.
    const bool idle = !link_->busy();
    link_->setPortNumber(ComboBox1->currentIndex() + 1);
    ComboBox1->setToolTip(ComboBox1->currentText());
    if (idle)
        bConnect->setEnabled(true);
}

void TForm1::refreshPortItems()
{
    const vkt::ProfileFile settings(ctx_.filePathUtf8(vkt::SettingsFileName));
    int widest = 0;
    for (const vkt::PortAssignment& port : vkt::assignPorts(settings, ctx_.portLister())) {
        const QString text = QString::fromStdString(vkt::portFieldText(port));
        ComboBox1->setItemText(port.number - 1, text);
        widest = std::max(widest, ComboBox1->fontMetrics().horizontalAdvance(text));
    }
    // The field is narrower than its entries: the list and the tip show them whole.
    ComboBox1->view()->setMinimumWidth(widest + 2 * ComboBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    ComboBox1->setToolTip(ComboBox1->currentText());
}

vkt::MessageTable TForm1::messages() const
{
    vkt::MessageTable table;
    for (int i = 0; i < vkt::msg::Count; ++i)
        table[i] = Msg[i].toStdString();
    return table;
}

void TForm1::bConnectClick()
{
    // Connect is disabled while a routine runs; what may still be running is the short move of
    // an idle port to a new number.
    if (link_->busy() && !link_->waitIdle(1000))
        return;
    refreshPortItems();
    setInfo(Msg[vkt::msg::EEtext2]);
    bConnect->setEnabled(false);
    vkt::ConnectOptions options;
    options.portNumber = ComboBox1->currentIndex() + 1;
    options.baudIndex = ComboBox2->currentIndex();
    // The questions before an erase say how long a backup takes at the rate the line runs at,
    // whatever the field shows later.
    lineRate_ = ComboBox2->currentText().toInt();
    options.address = ComboBox4->currentText().toStdString();
    const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
    options.folder = ctx_.folderHolding(model.loaderFile).toStdString();
    link_->run([this, &model, options, msg = messages()](vkt::Line& line, vkt::CheckPoint& check) {
        vkt::LinkSession session{line, *host_, check, msg};
        // A port that did not open is no time to switch the receiver on: the info bar goes back
        // to the instruction before Connect. Everything else the connection has said as it went.
        if (vkt::Connect(session, model, options) == vkt::ConnectResult::PortFailed)
            host_->later([this] { setInfo(idleInfo_); });
    });
}

// ---------------------------------------------------------------- flash routines

void TForm1::runDeviceRoutine(Routine kind, std::function<bool(vkt::LinkSession&)> routine)
{
    const std::array<QPushButton*, 4> buttons{bRead, bWrite, bErase, bEraseS};
    std::array<bool, 4> were{};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        were[i] = buttons[i]->isEnabled();
        buttons[i]->setEnabled(false);
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Queued behind everything the routine asked of the window, so a time-out's disabling is seen.
    auto restore = [this, buttons, were](bool buttonsBack) {
        running_.reset();
        QApplication::restoreOverrideCursor();
        if (buttonsBack)
            for (std::size_t i = 0; i < buttons.size(); ++i)
                buttons[i]->setEnabled(were[i]);
    };
    const bool started = link_->run([this, routine = std::move(routine), restore, msg = messages()](
                                        vkt::Line& line, vkt::CheckPoint& check) {
        vkt::LinkSession session{line, *host_, check, msg};
        const bool buttonsBack = routine(session);
        host_->later([restore, buttonsBack] { restore(buttonsBack); });
    });
    if (!started)
        restore(true);
    else
        running_ = kind;
}

void TForm1::bReadClick()
{
    if (link_->busy())
        return;
    const QString path = ctx_.dialogs->saveFile(this, QString(), QString::fromLatin1(BinFileFilter), QStringLiteral("bin"),
                                                 vkt::flashDumpName(ComboBox8->currentText(), QDate::currentDate()));
    if (path.isEmpty())
        return;
    // A field that does not convert ends the click in the guard's conversion box, before a byte goes out.
    vkt::ReadOptions options;
    try {
        options = vkt::readOptions(ComboBox4->currentText().toStdString(), ComboBox6->currentText().toStdString(),
                                   ComboBox3->currentText().toStdString());
    } catch (const std::invalid_argument&) {
        ctx_.dialogs->showMessage(this, QString::fromLatin1(vkt::WrongValueText));
        return;
    }
    const auto refuse = [this](const QString& text) {
        ctx_.dialogs->messageBox(this, QString::fromLatin1(vkt::ApplicationTitle), text, vkt::BoxIcon::Critical,
                                 vkt::BoxButtons::Ok);
    };
    // Past the chip's end the loader would send the chip's start again.
    const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
    options.model = &model;
    if (const auto outside = vkt::flashRangeRefusal(model, vkt::flashChipSize(twoMegabyteMark_),
                                                    static_cast<uint32_t>(options.address), options.length)) {
        refuse(QString::fromStdString(*outside + ": nothing was read."));
        return;
    }
    // A FIFO would hold the read after its first block; a device swallows it whole.
    if (const auto refused = vkt::outputRefusal(path)) {
        refuse(QStringLiteral("Cannot create file %1.\n%2.").arg(QDir::toNativeSeparators(path), *refused));
        return;
    }
    runDeviceRoutine(Routine::Read, [options, path](vkt::LinkSession& s) {
        vkt::ReadFlash(s, options, path);
        return true;
    });
}

namespace {

vkt::PollLimitReader pollLimit(const vkt::AppContext& ctx, vkt::PollLimit which)
{
    return [file = ctx.filePathUtf8(vkt::SettingsFileName), which] {
        return vkt::readPollLimit(vkt::ProfileFile(file), which);
    };
}

} // namespace

namespace {

// Asked before the flash changes; Enter and Escape answer No.
bool askBeforeFlashChange(vkt::Dialogs& dialogs, QWidget* parent, const QString& title, const std::string& text,
                          bool warning)
{
    return dialogs.messageBox(parent, title, QString::fromStdString(text),
                              warning ? vkt::BoxIcon::Warning : vkt::BoxIcon::Question,
                              vkt::BoxButtons::YesNoDefaultNo) == vkt::BoxAnswer::Yes;
}

} // namespace

vkt::BackupPlace TForm1::backupPlace(int delay) const
{
    vkt::BackupPlace place;
    place.folder = vkt::backupsFolder(ctx_.folder, ctx_.userFolder);
    place.model = ComboBox8->currentText().toStdString();
    place.chip = chipToken_.toStdString();
    place.delay = delay;
    place.keep = chBackup->isChecked();
    return place;
}

void TForm1::runEraseAndWrite(const vkt::WritePlan& plan, const vkt::EraseRegion& region, int delay)
{
    vkt::EraseAndWriteJob job;
    job.plan = plan;
    job.region = region;
    job.backup = backupPlace(delay);
    job.delay = delay;
    job.limits = [file = ctx_.filePathUtf8(vkt::SettingsFileName)](vkt::PollLimit which) {
        return vkt::readPollLimit(vkt::ProfileFile(file), which);
    };
    // An erase that went unanswered leaves the loader in a state nothing knows: the buttons stay off.
    runDeviceRoutine(Routine::Write, [job](vkt::LinkSession& s) {
        return vkt::EraseAndWrite(s, job).erase != vkt::EraseResult::TimedOut;
    });
}

void TForm1::bEraseClick()
{
    if (link_->busy())
        return;
    const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
    const uint32_t chipSize = vkt::flashChipSize(twoMegabyteMark_);
    const std::string erased = vkt::chipEraseText(model, chipName_.toStdString(), chipSize);
    // The backup's read is paced by the Delay as a read is; a Delay that does not convert ends
    // the click in the guard's box before anything is asked.
    std::optional<vkt::BackupPlace> place;
    if (chBackup->isChecked())
        place = backupPlace(vkt::checkedDelay(ComboBox3->currentText().toStdString()));
    runDeviceRoutine(Routine::Erase, [limit = pollLimit(ctx_, vkt::PollLimit::ChipErase), erased, place, &model,
                                      chipSize](vkt::LinkSession& s) {
        return vkt::EraseChipWithBackup(s, limit, erased, place ? &*place : nullptr, model, chipSize) !=
               vkt::EraseResult::TimedOut;
    });
}

void TForm1::bEraseSClick()
{
    if (link_->busy() || !windows_.sectors)
        return;
    std::optional<vkt::BackupPlace> place;
    if (chBackup->isChecked())
        place = backupPlace(vkt::checkedDelay(ComboBox3->currentText().toStdString()));
    if (windows_.sectors->exec() != QDialog::Accepted)
        return;
    const vkt::SectorFlags flags = windows_.sectors->SectorFlags;
    // With no sector ticked nothing is erased, and there is nothing to ask.
    const auto sectors = static_cast<int>(std::count(flags.begin(), flags.end(), 1));
    const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
    std::string question = vkt::eraseSectorsQuestionText(flags, model);
    if (place)
        question += "\n\n" + vkt::sectorsBackupNote(flags, lineRate_);
    if (sectors > 0 && !askBeforeFlashChange(*ctx_.dialogs, this, Msg[vkt::msg::Question], question, false))
        return;
    runDeviceRoutine(Routine::Erase, [flags, limit = pollLimit(ctx_, vkt::PollLimit::SectorErase),
                      chipSize = vkt::flashChipSize(twoMegabyteMark_), place](vkt::LinkSession& s) {
        return vkt::EraseSectorsWithBackup(s, flags, limit, chipSize, place ? &*place : nullptr) !=
               vkt::EraseResult::TimedOut;
    });
}

void TForm1::bWriteClick()
{
    if (link_->busy())
        return;
    const QString path = ctx_.dialogs->openFile(this, QString(), QString::fromLatin1(BinaryFilesFilter));
    if (path.isEmpty())
        return;
    // A backup's range is in its name: it goes back there, not where the fields say.
    if (const std::optional<vkt::BackupName> name = vkt::parseBackupName(QFileInfo(path).fileName())) {
        restoreBackup(path, *name);
        return;
    }
    const bool eraseFirst = chEraseFirst->isChecked();
    // The read-back is paced by the Delay as a read is; a Delay that does not convert ends the
    // click in the guard's box before anything is asked or sent.
    std::optional<int> verifyDelay;
    if (chVerify->isChecked() || eraseFirst)
        verifyDelay = vkt::checkedDelay(ComboBox3->currentText().toStdString());
    vkt::WriteFields fields;
    fields.address = ComboBox4->currentText().toStdString();
    fields.length = ComboBox5->currentText().toStdString();
    fields.autoSize = chAuto->isChecked();
    fields.checkCrc = chCrc->isChecked();
    fields.twoMegabyteMark = twoMegabyteMark_;
    // The checks before the first byte run here, where their boxes and questions are shown.
    const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
    const std::optional<vkt::WritePlan> plan = vkt::PrepareWrite(*host_, messages(), model, path.toStdString(), fields);
    // What auto size put into the fields stays, whether or not the write goes ahead.
    setComboText(ComboBox4, QString::fromStdString(fields.address));
    setComboText(ComboBox5, QString::fromStdString(fields.length));
    if (!plan)
        return;
    vkt::WriteQuestion question;
    question.file = QDir::toNativeSeparators(path).toStdString();
    question.length = plan->size;
    question.address = static_cast<uint32_t>(plan->address);
    question.imageMarker = vkt::readImageMarker(plan->path);
    std::string text = vkt::writeQuestionText(question, model);
    std::optional<vkt::EraseRegion> region;
    const vkt::FlashSpan span{static_cast<uint32_t>(plan->address), static_cast<uint32_t>(vkt::wholeBlocks(plan->size))};
    if (eraseFirst) {
        std::string why;
        region = vkt::eraseRegionFor(model, vkt::flashChipSize(twoMegabyteMark_), span, why);
        if (!region) {
            ctx_.dialogs->messageBox(this, QString::fromLatin1(vkt::ApplicationTitle), QString::fromStdString(why),
                                     vkt::BoxIcon::Critical, vkt::BoxButtons::Ok);
            log(Msg[vkt::msg::WrErr2]);
            return;
        }
        text += "\n\n" + vkt::eraseAndWriteText(*region, span, model, lineRate_, chBackup->isChecked());
    }
    if (!askBeforeFlashChange(*ctx_.dialogs, this, Msg[vkt::msg::Question], text,
                              vkt::otherModelOfImage(question.imageMarker, model) != nullptr)) {
        log(Msg[vkt::msg::WrErr2]);
        return;
    }
    if (region) {
        runEraseAndWrite(*plan, *region, *verifyDelay);
        return;
    }
    runDeviceRoutine(Routine::Write, [plan = *plan, limit = pollLimit(ctx_, vkt::PollLimit::WriteBlock), verifyDelay](vkt::LinkSession& s) {
        vkt::WriteFlashAndVerify(s, plan, limit, verifyDelay);
        return true;
    });
}

void TForm1::restoreBackup(const QString& path, const vkt::BackupName& name)
{
    const int delay = vkt::checkedDelay(ComboBox3->currentText().toStdString());
    const vkt::ReceiverModel& model = vkt::receiverModel(ComboBox8->currentIndex());
    const uint32_t chipSize = vkt::flashChipSize(twoMegabyteMark_);
    const auto refuse = [this](const std::string& why) {
        ctx_.dialogs->messageBox(this, QString::fromLatin1(vkt::ApplicationTitle), QString::fromStdString(why),
                                 vkt::BoxIcon::Critical, vkt::BoxButtons::Ok);
        log(Msg[vkt::msg::WrErr2]);
    };
    std::string why;
    const std::optional<vkt::RestorePlan> restore =
        vkt::restorePlanOf(QDir::toNativeSeparators(path).toStdString(), model, chipSize, why);
    if (!restore)
        return refuse(why);
    if (const auto other = vkt::restoreChipRefusal(name, chipToken_.toStdString()))
        return refuse(*other);
    const vkt::FlashSpan span{name.address, name.length};
    const std::optional<vkt::EraseRegion> region = vkt::eraseRegionFor(model, chipSize, span, why);
    if (!region)
        return refuse(why);
    const std::string text = vkt::restoreQuestionText(name) + "\n\n" +
                             vkt::eraseAndWriteText(*region, span, model, lineRate_, chBackup->isChecked());
    if (!askBeforeFlashChange(*ctx_.dialogs, this, Msg[vkt::msg::Question], text, false)) {
        log(Msg[vkt::msg::WrErr2]);
        return;
    }
    runEraseAndWrite(restore->plan, *region, delay);
}

namespace {

// A field that does not convert gets its fallback text and the user is told; an aligned
// value stays as typed; any other value is rewritten to the aligned one.
bool checkField(QComboBox* field, int32_t alignment, vkt::Dialogs& dialogs, QWidget* parent,
                const std::function<void()>& fallback)
{
    const auto checked = vkt::checkAlignedField(field->currentText().toStdString(), alignment);
    if (!checked) {
        fallback();
        dialogs.showMessage(parent, QString::fromLatin1(vkt::WrongValueText));
        return false;
    }
    const QString text = QString::fromStdString(*checked);
    if (text != field->currentText())
        setComboText(field, text);
    return true;
}

} // namespace

void TForm1::ComboBox4Exit()
{
    checkField(ComboBox4, vkt::AddressAlignment, *ctx_.dialogs, this, [this] {
        ComboBox4->setCurrentIndex(0);
        setComboText(ComboBox4, ComboBox4->itemText(0));
    });
}

void TForm1::ComboBox5Exit()
{
    checkField(ComboBox5, vkt::WriteLengthAlignment, *ctx_.dialogs, this,
               [this] { setComboText(ComboBox5, QStringLiteral("0x100000")); });
}

void TForm1::ComboBox6Exit()
{
    // The read length is only checked, never aligned.
    checkField(ComboBox6, 1, *ctx_.dialogs, this,
               [this] { setComboText(ComboBox6, QStringLiteral("0x100000")); });
}

void TForm1::ComboBox8Change()
{
    const std::string_view wanted = vkt::receiverModel(ComboBox8->currentIndex()).defaultAddress;
    const QString address = QString::fromLatin1(wanted.data(), static_cast<qsizetype>(wanted.size()));
    ComboBox4->setCurrentIndex(ComboBox4->findText(address));
    setComboText(ComboBox4, address);
    ComboBox4Exit();
}

// ---------------------------------------------------------------- language

void TForm1::ComboBox7Change()
{
    const vkt::ProfileFile file = languageFile();
    const std::string section = ComboBox7->currentIndex() >= 0 ? ComboBox7->currentText().toStdString() : std::string();
    const AppliedLanguage applied = vkt::applyLanguage(file, section, bConnect->isEnabled());
    for (const AppliedLanguage::Caption& c : applied.captions)
        applyCaption(c);
    if (applied.infoBar) {
        idleInfo_ = QString::fromStdString(*applied.infoBar);
        setInfo(idleInfo_);
    }
    for (int i = 0; i < vkt::msg::Count; ++i)
        Msg[i] = QString::fromStdString(applied.messages[i]);
}

vkt::ProfileFile TForm1::languageFile() const
{
    const vkt::ProfileFile settings(ctx_.filePathUtf8(vkt::SettingsFileName));
    return vkt::ProfileFile::decoded(ctx_.filePathUtf8(vkt::LanguageFileName), vkt::languageCodePage(settings));
}

void TForm1::applyCaption(const AppliedLanguage::Caption& c)
{
    QWidget* window = nullptr;
    const QString windowName = QString::fromStdString(c.window);
    if (windowName == objectName()) {
        window = this;
    } else {
        for (QWidget* w : windows_.all())
            if (w && w->objectName() == windowName)
                window = w;
    }
    if (!window)
        return;
    const QString text = QString::fromStdString(c.text);
    if (c.control.empty()) {
        window->setWindowTitle(text);
        return;
    }
    QWidget* control = window->findChild<QWidget*>(QString::fromStdString(c.control));
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        vkt::setLabelText(label, text);
    }
}

// ---------------------------------------------------------------- pages, keys, launchers

void TForm1::bNextClick()
{
    bNext->setEnabled(false);
    bPrev->setEnabled(true);
    pnFlash->hide();
    pnTools->show();
}

void TForm1::bPrevClick()
{
    bPrev->setEnabled(false);
    bNext->setEnabled(true);
    pnTools->hide();
    pnFlash->show();
}

void TForm1::FormKeyDown(int key)
{
    if (key == Qt::Key_F1)
        bAbout->click();
}

void TForm1::bAboutClick()
{
    if (windows_.about)
        windows_.about->exec();
}

void TForm1::bCheckClick()
{
    const QString path = ctx_.dialogs->openFile(this, QString(), QString::fromLatin1(BinaryFilesFilter));
    if (path.isEmpty() || !windows_.fileInfo)
        return;
    windows_.fileInfo->FileName = path;
    windows_.fileInfo->exec();
}

void TForm1::bMergeClick()
{
    if (windows_.merge)
        windows_.merge->exec();
}

void TForm1::bPackClick()
{
    if (windows_.pack)
        windows_.pack->exec();
}

void TForm1::bCmpClick()
{
    if (windows_.compare)
        windows_.compare->exec();
}

void TForm1::bHexClick()
{
    if (windows_.hexEdit)
        windows_.hexEdit->exec();
}

// ---------------------------------------------------------------- services

QString TForm1::message(int slot) const
{
    return Msg[slot];
}

void TForm1::setWriteLength(const QString& text)
{
    setComboText(ComboBox5, text);
}

void TForm1::log(const QString& line)
{
    Memo1->appendPlainText(line);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm1::setInfo(const QString& caption)
{
    Info->setText(caption);
}

void TForm1::setInfoColor(const QColor& colour)
{
    QPalette p = Info->palette();
    p.setColor(QPalette::Window, colour);
    Info->setPalette(p);
}

QColor TForm1::infoColor() const
{
    return Info->palette().color(QPalette::Window);
}

void TForm1::showProgress()
{
    Progress->show();
}

void TForm1::setProgressMax(qint64 bytes)
{
    // The bar counts in bytes; a flash image never comes near the range of an int.
    Progress->setMaximum(static_cast<int>(std::clamp<qint64>(bytes, 0, INT_MAX)));
}

void TForm1::setProgressPosition(qint64 bytes)
{
    Progress->setValue(static_cast<int>(std::clamp<qint64>(bytes, 0, Progress->maximum())));
}

void TForm1::showAddress(bool visible)
{
    Label9->setVisible(visible);
}

QString TForm1::addressText(quint32 offset)
{
    return QStringLiteral("%1").arg(offset, 6, 16, QLatin1Char('0')).toUpper();
}

void TForm1::setAddress(quint32 offset)
{
    Label9->setText(addressText(offset));
    Label9->adjustSize();
}

void TForm1::enableDeviceButton(vkt::DeviceButton which, bool enabled)
{
    using vkt::DeviceButton;
    QPushButton* button = nullptr;
    switch (which) {
    case DeviceButton::Connect: button = bConnect; break;
    case DeviceButton::Read: button = bRead; break;
    case DeviceButton::Write: button = bWrite; break;
    case DeviceButton::Erase: button = bErase; break;
    case DeviceButton::EraseSectors: button = bEraseS; break;
    }
    button->setEnabled(enabled);
}

void TForm1::setTwoMegabyteMark()
{
    twoMegabyteMark_ = true;
    if (windows_.sectors)
        windows_.sectors->drawTwoMegabyteMark();
}
