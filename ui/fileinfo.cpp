#include "ui/fileinfo.h"

#include "core/MessageCatalogue.h"
#include "tools/FileCheck.h"
#include "tools/FileRepair.h"
#include "ui/AppContext.h"
#include "ui/AppStyle.h"
#include "ui/ErrorGuard.h"
#include "ui/LabelWidgets.h"
#include "ui/MainWindowServices.h"
#include "ui/WindowParts.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

enum Picture { FileSound = 0, WrongSize = 1, CrcWrong = 2 };
constexpr int PictureSide = 33;

// The three status pictures, drawn here so that no picture file has to travel with the program:
// a green disc with a tick, an amber triangle with an exclamation mark, a red disc with a cross.
QPixmap drawPicture(Picture which)
{
    QPixmap pixmap(PictureSide, PictureSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen mark(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QRectF disc(2, 2, 29, 29);

    switch (which) {
    case FileSound: {
        p.setPen(QPen(QColor(0x1B, 0x6E, 0x2A), 1));
        p.setBrush(QColor(0x2E, 0x9E, 0x3C));
        p.drawEllipse(disc);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(9.5, 17), QPointF(14.5, 22), QPointF(23.5, 11.5)}));
        break;
    }
    case WrongSize: {
        QPainterPath triangle;
        triangle.moveTo(16.5, 2.5);
        triangle.lineTo(31, 29.5);
        triangle.lineTo(2, 29.5);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(0x9A, 0x6B, 0x00), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(QColor(0xF4, 0xB8, 0x00));
        p.drawPath(triangle);
        p.setPen(QPen(Qt::black, 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16.5, 11), QPointF(16.5, 20.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(16.5, 25.3), 1.9, 1.9);
        break;
    }
    case CrcWrong: {
        p.setPen(QPen(QColor(0x8E, 0x1B, 0x1B), 1));
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.drawEllipse(disc);
        p.setPen(mark);
        p.drawLine(QPointF(11, 11), QPointF(22, 22));
        p.drawLine(QPointF(22, 11), QPointF(11, 22));
        break;
    }
    }
    return pixmap;
}

// The status word: red and bold while it warns, black and plain when the file is sound.
void styleStatus(QLabel* label, bool warning)
{
    QFont font = label->font();
    font.setBold(warning);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, warning ? QColor(Qt::red) : QColor(Qt::black));
    label->setPalette(palette);
    label->adjustSize();
}

} // namespace

using vkt::placeWidget;

TFInfo::TFInfo(vkt::AppContext& ctx, QWidget* parent)
    : vkt::FormDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ctx_(ctx)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Info"));
    setFixedSize(224, 246);

    const QString none = QStringLiteral("---");

    Panel1 = placeWidget<QFrame>(this, "Panel1", {4, 8, 218, 35});
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Left-aligned inside the one-pixel bevel, as tall as the panel's inside.
    Image1 = placeWidget<QLabel>(Panel1, "Image1", {1, 1, 33, 33});
    Label11 = vkt::placeRightAlignedLabel(Panel1, "Label11", QStringLiteral("File:"), 63, 4);
    File = vkt::placeLabel(Panel1, "File", QStringLiteral("aaa.bin"), 96, 4);
    Label12 = vkt::placeRightAlignedLabel(Panel1, "Label12", QStringLiteral("Status:"), 49, 19);
    Label13 = vkt::placeLabel(Panel1, "Label13", QStringLiteral("OK"), 96, 19);
    styleStatus(Label13, true);

    GroupBox2 = placeWidget<QGroupBox>(this, "GroupBox2", QStringLiteral("Software"), {4, 46, 218, 89});
    // The rows start below the group's title, clear of its frame: a step of 16 pixels from 20.
    Label1 = vkt::placeRightAlignedLabel(GroupBox2, "Label1", QStringLiteral("Size:"), 58, 20);
    Label6 = vkt::placeLabel(GroupBox2, "Label6", none, 96, 20);
    Label3 = vkt::placeRightAlignedLabel(GroupBox2, "Label3", QStringLiteral("Version:"), 43, 36);
    Label8 = vkt::placeLabel(GroupBox2, "Label8", none, 96, 36);
    Label2 = vkt::placeRightAlignedLabel(GroupBox2, "Label2", QStringLiteral("CRC 1:"), 48, 52);
    Label7 = vkt::placeLabel(GroupBox2, "Label7", none, 96, 52);
    Label15 = vkt::placeLabel(GroupBox2, "Label15", QStringLiteral("CRC 2:"), 48, 68);
    Label14 = vkt::placeLabel(GroupBox2, "Label14", none, 96, 68);
    bRepair = placeWidget<QPushButton>(GroupBox2, "bRepair", QStringLiteral("Repair"), {150, 49, 62, 34});
    bRepair->hide();

    GroupBox1 = placeWidget<QGroupBox>(this, "GroupBox1", QStringLiteral("Write size"), {4, 138, 218, 64});
    Label4 = vkt::placeRightAlignedLabel(GroupBox1, "Label4", QStringLiteral("Minimum:"), 37, 21);
    Label9 = vkt::placeLabel(GroupBox1, "Label9", none, 96, 21);
    bApply1 = placeWidget<QPushButton>(GroupBox1, "bApply1", QStringLiteral("Apply"), {150, 18, 62, 20});
    bApply1->hide();
    Label5 = vkt::placeRightAlignedLabel(GroupBox1, "Label5", QStringLiteral("Maximum:"), 34, 42);
    Label10 = vkt::placeLabel(GroupBox1, "Label10", none, 96, 42);
    bApply2 = placeWidget<QPushButton>(GroupBox1, "bApply2", QStringLiteral("Apply"), {150, 39, 62, 20});
    bApply2->hide();

    Button1 = placeWidget<QPushButton>(this, "Button1", QStringLiteral("OK"), {67, 216, 89, 25});
    // Only OK answers Enter; Repair writes to the file and must take a deliberate click.
    for (QPushButton* button : {bRepair, bApply1, bApply2})
        button->setAutoDefault(false);
    Button1->setAutoDefault(true);

    ImageList1 = {drawPicture(FileSound), drawPicture(WrongSize), drawPicture(CrcWrong)};
    setPicture(WrongSize);

    connect(bApply1, &QPushButton::clicked, this, [this] { bApply1Click(); });
    connect(bApply2, &QPushButton::clicked, this, [this] { bApply2Click(); });
    connect(bRepair, &QPushButton::clicked, this, [this] { bRepairClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

void TFInfo::FormShow()
{
    // Shown without a file chosen (never by the main window): there is nothing to check.
    if (FileName.isEmpty())
        return;
    Image1->setAutoFillBackground(true);
    vkt::guarded(this, *ctx_.dialogs, [this] { RunCheck(); });
    Image1->setAutoFillBackground(false);
}

void TFInfo::RunCheck()
{
    const QString wrongSize = message(vkt::msg::WrongS);
    const QString wrong = message(vkt::msg::Wrong);

    // The file chosen now, and no verdict yet: should it not open, nothing of the previous
    // file (its name, its "OK", its green tick) stays on show behind the error box.
    showFileName(QFileInfo(FileName).fileName());
    vkt::setLabelText(Label13, vkt::NoValue);
    setPicture(WrongSize);

    const vkt::FileCheck check = vkt::checkFile(FileName, [&](const vkt::FileCheck& header) {
        showFileName(header.fileName);
        showFields(vkt::checkTexts(header, wrongSize, wrong));
        // The header is on screen while a long body is read.
        repaint();
    });
    showFileName(check.fileName);
    Crc1Value = check.crc1Value;
    bodyInFile_ = check.bodyInFile;

    const vkt::CheckTexts texts = vkt::checkTexts(check, wrongSize, wrong);
    switch (check.outcome) {
    case vkt::CheckOutcome::WrongSize:
        vkt::setLabelText(Label13, texts.status);
        setPicture(WrongSize);
        break;
    case vkt::CheckOutcome::WrongCrc:
        showFields(texts);
        vkt::setLabelText(Label13, texts.status);
        bRepair->show();
        setPicture(CrcWrong);
        break;
    case vkt::CheckOutcome::Sound:
        showFields(texts);
        vkt::setLabelText(Label13, texts.status);
        styleStatus(Label13, false);
        setPicture(FileSound);
        break;
    }
}

void TFInfo::showFields(const vkt::CheckTexts& texts)
{
    bApply1->show();
    bApply2->show();
    vkt::setLabelText(Label9, texts.minimum);
    vkt::setLabelText(Label6, texts.size);
    vkt::setLabelText(Label10, texts.maximum);
    vkt::setLabelText(Label8, texts.version);
    vkt::setLabelText(Label14, texts.crc2);
    vkt::setLabelText(Label7, texts.crc1);
}

void TFInfo::bApply1Click()
{
    applyWriteSize(Label9);
}

void TFInfo::bApply2Click()
{
    applyWriteSize(Label10);
}

void TFInfo::applyWriteSize(const QLabel* from)
{
    if (main_)
        main_->setWriteLength(from->text());
}

void TFInfo::bRepairClick()
{
    bRepair->hide();
    const bool repaired = vkt::guarded(this, *ctx_.dialogs, [this] { vkt::repairFile(FileName, Crc1Value); });
    if (!repaired) {
        // Nothing was written: the file is as the check found it, and may be repaired again.
        bRepair->show();
        return;
    }
    // The file as it is now, read back: status, picture and both CRCs follow the repair. What a
    // repair cannot mend (a body past the end of the file) a second one would not mend either.
    vkt::guarded(this, *ctx_.dialogs, [this] { RunCheck(); });
    bRepair->hide();
}

void TFInfo::showFileName(const QString& name)
{
    const int room = Panel1->contentsRect().right() - File->x();
    vkt::setElidedName(File, name, room, QDir::toNativeSeparators(FileName));
}

void TFInfo::Button1Click()
{
    accept();
}

void TFInfo::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TFInfo::FormClose()
{
    bApply1->hide();
    bApply2->hide();
    bRepair->hide();
    for (QLabel* field : {Label6, Label7, Label8, Label9, Label10, Label14})
        vkt::setLabelText(field, vkt::NoValue);
    styleStatus(Label13, true);
    vkt::setLabelText(Label13, vkt::RightText);
}

QString TFInfo::message(int slot) const
{
    // The main window's table carries the language in use; a window on its own speaks English.
    if (main_)
        return main_->message(slot);
    return QString::fromStdString(vkt::englishMessages()[slot]);
}

void TFInfo::setPicture(int index)
{
    Image1->setPixmap(ImageList1[index]);
}
