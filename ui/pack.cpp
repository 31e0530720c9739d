#include "ui/pack.h"

#include "core/SuggestedNames.h"
#include "tools/Packer.h"
#include "ui/AppContext.h"
#include "ui/AppStyle.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/LabelWidgets.h"
#include "ui/WindowParts.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <climits>
#include <functional>

namespace {

constexpr const char* BoxTitle = "VKTFlasher";
constexpr const char* FileFilter = "BIN files (*.bin)";
constexpr int PanelWidths[] = {250, 50};

// A status panel that the window draws itself.
class DrawnPanel : public QWidget {
public:
    DrawnPanel(QWidget* parent, std::function<void(QPainter&, const QRect&)> draw)
        : QWidget(parent), draw_(std::move(draw))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        draw_(painter, rect());
    }

private:
    std::function<void(QPainter&, const QRect&)> draw_;
};

// Puts an operation's reports on the window's controls and boxes. The bar takes int: a file
// beyond its range is counted in coarser steps.
class WindowObserver : public vkt::pack::Observer {
public:
    WindowObserver(TForm4& window, vkt::Dialogs& dialogs) : window_(window), dialogs_(dialogs) {}

    void infoChanged(const QString& text) override { window_.Info->setText(text); }
    void progressRange(int64_t maximum) override
    {
        shift_ = 0;
        while ((maximum >> shift_) > INT_MAX)
            ++shift_;
        window_.Progress->setRange(0, std::max(1, static_cast<int>(maximum >> shift_)));
    }
    void progressPosition(int64_t position) override
    {
        window_.Progress->setValue(static_cast<int>(position >> shift_));
    }
    void errorBox(const QString& text) override { box(QString::fromLatin1(BoxTitle), text, vkt::BoxIcon::Critical); }
    void warningBox(const QString& text) override { box(QStringLiteral("Unpack"), text, vkt::BoxIcon::Warning); }

private:
    void box(const QString& title, const QString& text, vkt::BoxIcon icon)
    {
        dialogs_.messageBox(&window_, title, text, icon, vkt::BoxButtons::Ok);
    }

    TForm4& window_;
    vkt::Dialogs& dialogs_;
    int shift_ = 0;
};

QComboBox* placeEditableCombo(QWidget* parent, const char* name, const QStringList& items,
                              const QString& text, int maxLength, QRect place)
{
    auto* combo = vkt::placeWidget<QComboBox>(parent, name, place);
    combo->setEditable(true);
    // A typed value is used as it stands; it must not pile up in the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    if (maxLength > 0)
        combo->lineEdit()->setMaxLength(maxLength);
    combo->setEditText(text);
    return combo;
}

} // namespace

using vkt::placeWidget;

TForm4::TForm4(vkt::AppContext& ctx, QWidget* parent)
    : vkt::FormDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ctx_(ctx)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Pack"));
    setFixedSize(392, 199);

    GroupBox2 = placeWidget<QGroupBox>(this, "GroupBox2", QStringLiteral("Pack"), {8, 4, 185, 89});
    Label3 = vkt::placeLabel(GroupBox2, "Label3", QStringLiteral("Software version:"), 8, 24);
    cVer = placeEditableCombo(GroupBox2, "cVer", {QStringLiteral("0502"), QStringLiteral("6010")},
                              QStringLiteral("6010"), 4, {104, 20, 73, 21});
    Label6 = vkt::placeLabel(GroupBox2, "Label6", QStringLiteral("Software ID:"), 8, 56);
    cId = placeEditableCombo(GroupBox2, "cId", {QStringLiteral("0x0377"), QStringLiteral("0x0378")},
                             QStringLiteral("0x0377"), 10, {104, 52, 73, 21});

    GroupBox1 = placeWidget<QGroupBox>(this, "GroupBox1", QStringLiteral("Unpack"), {199, 4, 185, 89});
    chAutoOff = placeWidget<QCheckBox>(GroupBox1, "chAutoOff", QStringLiteral("Auto data offset"), {8, 22, 169, 17});
    chAutoOff->setChecked(true);
    Label1 = vkt::placeLabel(GroupBox1, "Label1", QStringLiteral("Data offset:"), 8, 56);
    cOffset = placeEditableCombo(GroupBox1, "cOffset", {QStringLiteral("0x4800"), QStringLiteral("0x5F00")},
                                 QStringLiteral("0x5F00"), 0, {104, 52, 73, 21});

    // Two lines: the pack's progress text starts with a line break.
    Info = placeWidget<QLabel>(this, "Info", QStringLiteral("---"), {8, 97, 376, 28});
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Info->hide();

    Progress = placeWidget<QProgressBar>(this, "Progress", {8, 128, 376, 17});
    Progress->setOrientation(Qt::Horizontal);
    Progress->setTextVisible(true);
    Progress->setValue(0);

    bUnp = placeWidget<QPushButton>(this, "bUnp", QStringLiteral("Unpack"), {72, 151, 75, 25});
    bPack = placeWidget<QPushButton>(this, "bPack", QStringLiteral("Pack"), {158, 151, 75, 25});
    Button1 = placeWidget<QPushButton>(this, "Button1", QStringLiteral("Exit"), {244, 151, 75, 25});
    for (QPushButton* button : {bUnp, bPack, Button1})
        button->setAutoDefault(false);

    StatusBar1 = placeWidget<QStatusBar>(this, "StatusBar1", {0, 180, 392, 19});
    StatusBar1->setSizeGripEnabled(false);
    // The last panel runs to the bar's right edge, as a status bar's last panel does; at its
    // nominal 50 pixels the zlib version would be cut after a word.
    for (int panel = 0; panel < 2; ++panel) {
        auto* drawn = new DrawnPanel(StatusBar1, [this, panel](QPainter& painter, const QRect& rect) {
            StatusBar1DrawPanel(panel, painter, rect);
        });
        drawn->setObjectName(QStringLiteral("StatusPanel%1").arg(panel));
        drawn->setMinimumWidth(PanelWidths[panel]);
        if (panel == 0)
            drawn->setFixedWidth(PanelWidths[panel]);
        StatusBar1->addWidget(drawn, panel);
    }

    // File names and zlib's messages are shown as they are, never read as markup.
    Info->setTextFormat(Qt::PlainText);

    connect(bPack, &QPushButton::clicked, this, &TForm4::bPackClick);
    connect(bUnp, &QPushButton::clicked, this, &TForm4::bUnpClick);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
}

void TForm4::FormShow()
{
    Info->hide();
    Progress->setValue(0);
    StatusText.clear();
    StatusBar1->update();
}

void TForm4::Button1Click()
{
    close();
}

QString TForm4::statusPanelText(int panel) const
{
    if (panel == 1)
        return QStringLiteral("zlib version: ") + QString::fromLatin1(vkt::pack::zlibVersionText());
    return StatusText;
}

void TForm4::StatusBar1DrawPanel(int panel, QPainter& painter, const QRect& rect)
{
    painter.fillRect(rect, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
    painter.setClipRect(rect);
    painter.drawText(rect.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     statusPanelText(panel));
}

bool TForm4::chooseFiles(const QString& outputTag)
{
    const QString filter = QString::fromLatin1(FileFilter);
    inputPath_ = ctx_.dialogs->openFile(this, QString(), filter);
    if (inputPath_.isEmpty())
        return false;
    outputPath_ = ctx_.dialogs->saveFile(this, QString(), filter, QStringLiteral("bin"),
                                         vkt::derivedName(inputPath_, outputTag));
    return !outputPath_.isEmpty();
}

void TForm4::startOperation()
{
    StatusText = QFileInfo(inputPath_).fileName() + QStringLiteral(" => ") + QFileInfo(outputPath_).fileName();
    repaint();
    StatusBar1->repaint();
}

void TForm4::endOperation(int result)
{
    if (result != vkt::pack::Success)
        Info->setText(vkt::pack::finalInfo({result, Info->text(), outputIncomplete_, {}, partialFile_}));
}

void TForm4::bPackClick()
{
    if (!chooseFiles(QStringLiteral("packed")))
        return;
    Info->show();
    startOperation();
    int result = 0;
    {
        BusyCursor busy;
        result = DoPack();
    }
    endOperation(result);
}

void TForm4::bUnpClick()
{
    if (!chooseFiles(QStringLiteral("unpacked")))
        return;
    startOperation();
    int result = 0;
    {
        BusyCursor busy;
        result = DoUnpack();
    }
    endOperation(result);
    if (result != vkt::pack::Success)
        ctx_.dialogs->messageBox(this, QString::fromLatin1(BoxTitle), QStringLiteral("Unpack Error"),
                                 vkt::BoxIcon::Critical, vkt::BoxButtons::Ok);
}

int TForm4::DoPack()
{
    WindowObserver observer(*this, *ctx_.dialogs);
    vkt::pack::PackRequest request;
    request.templatePath = ctx_.filePath(QString::fromLatin1(vkt::pack::TemplateName));
    request.input = inputPath_;
    request.output = outputPath_;
    request.version = cVer->currentText();
    request.softwareId = cId->currentText();
    const vkt::pack::Outcome outcome = vkt::pack::packFile(request, observer);
    outputIncomplete_ = outcome.outputIncomplete;
    partialFile_ = QDir::toNativeSeparators(outcome.partialFile);
    return outcome.result;
}

int TForm4::DoUnpack()
{
    Info->show();
    WindowObserver observer(*this, *ctx_.dialogs);
    vkt::pack::UnpackRequest request;
    request.input = inputPath_;
    request.output = outputPath_;
    request.autoOffset = chAutoOff->isChecked();
    request.offset = cOffset->currentText();
    const vkt::pack::Outcome outcome = vkt::pack::unpackFile(request, observer);
    outputIncomplete_ = outcome.outputIncomplete;
    partialFile_ = QDir::toNativeSeparators(outcome.partialFile);
    return outcome.result;
}
