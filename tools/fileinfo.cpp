/*
 * Builds the Info dialog at a fixed size: a status panel on top, a group for the software's size,
 * version and CRCs, a group for the two write sizes, and the OK button. The constructor makes each
 * widget a child of its panel, group or window, so Qt deletes them along with the dialog, and
 * keeps the pointers in members for later updates. The values start as placeholders, and the
 * buttons that act on a result start hidden.
 */
#include "tools/fileinfo.h"

#include "shell/AppStyle.h"
#include "shell/LabelPlacement.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {

// flat settles two things at once: the look and, inverted, whether Enter can press the button.
QPushButton* placeButton(QWidget* parent, const char* name, const QString& text, QRect place, bool flat)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setFlat(flat);
    // Only OK answers Enter; Repair writes to the file and must take a deliberate click.
    button->setAutoDefault(!flat);
    return button;
}

} // namespace

TFInfo::TFInfo(vkt::AppContext&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Info"));
    // The children are placed in pixels against this size: the groups end at x 222 (4 + 218) and
    // OK at y 241 (216 + 25), so a change here means moving them too.
    setFixedSize(224, 246);

    const QString none = QStringLiteral("---");

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(4, 8, 218, 35);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    // Left-aligned inside the one-pixel bevel, as tall as the panel's inside.
    Image1->setGeometry(1, 1, 33, 33);
    Label11 = vkt::placeRightAlignedLabel(Panel1, "Label11", QStringLiteral("File:"), 63, 4);
    File = vkt::placeLabel(Panel1, "File", QStringLiteral("aaa.bin"), 96, 4);
    Label12 = vkt::placeRightAlignedLabel(Panel1, "Label12", QStringLiteral("Status:"), 49, 19);
    Label13 = vkt::placeLabel(Panel1, "Label13", QStringLiteral("OK"), 96, 19);
    QFont statusFont = Label13->font();
    statusFont.setBold(true);
    Label13->setFont(statusFont);
    QPalette statusPalette = Label13->palette();
    statusPalette.setColor(QPalette::WindowText, Qt::red);
    Label13->setPalette(statusPalette);
    // The font changed after the label was placed, so the size is taken again from the bold text,
    // which could otherwise be clipped.
    Label13->adjustSize();

    GroupBox2 = new QGroupBox(QStringLiteral("Software"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(4, 46, 218, 89);
    Label1 = vkt::placeRightAlignedLabel(GroupBox2, "Label1", QStringLiteral("Size:"), 58, 16);
    Label6 = vkt::placeLabel(GroupBox2, "Label6", none, 96, 16);
    Label3 = vkt::placeRightAlignedLabel(GroupBox2, "Label3", QStringLiteral("Version:"), 43, 34);
    Label8 = vkt::placeLabel(GroupBox2, "Label8", none, 96, 34);
    Label2 = vkt::placeRightAlignedLabel(GroupBox2, "Label2", QStringLiteral("CRC 1:"), 48, 52);
    Label7 = vkt::placeLabel(GroupBox2, "Label7", none, 96, 52);
    Label15 = vkt::placeLabel(GroupBox2, "Label15", QStringLiteral("CRC 2:"), 48, 70);
    Label14 = vkt::placeLabel(GroupBox2, "Label14", none, 96, 70);
    // Spans y 50 to 84, beside both CRC rows at 52 and 70.
    bRepair = placeButton(GroupBox2, "bRepair", QStringLiteral("Repair"), {155, 50, 57, 34}, true);
    // An explicit hide outlasts the showing of the dialog; the button appears only once it is
    // shown itself.
    bRepair->hide();

    GroupBox1 = new QGroupBox(QStringLiteral("Write size"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(4, 138, 218, 64);
    Label4 = vkt::placeRightAlignedLabel(GroupBox1, "Label4", QStringLiteral("Minimum:"), 37, 20);
    Label9 = vkt::placeLabel(GroupBox1, "Label9", none, 96, 20);
    bApply1 = placeButton(GroupBox1, "bApply1", QStringLiteral("Apply"), {155, 15, 57, 20}, true);
    bApply1->hide();
    Label5 = vkt::placeRightAlignedLabel(GroupBox1, "Label5", QStringLiteral("Maximum:"), 34, 42);
    Label10 = vkt::placeLabel(GroupBox1, "Label10", none, 96, 42);
    bApply2 = placeButton(GroupBox1, "bApply2", QStringLiteral("Apply"), {155, 37, 57, 20}, true);
    bApply2->hide();

    // Centred: 67 pixels to its left and 224 - 67 - 89 = 68 to its right.
    Button1 = placeButton(this, "Button1", QStringLiteral("OK"), {67, 216, 89, 25}, false);
}
