/*
 * Builds the Pack dialog at a fixed size: the pack settings and the unpack settings side by side,
 * then a progress text and bar, the three buttons and a status bar. Two local helpers make the
 * editable combo boxes and the buttons; the constructor places everything in pixels and keeps the
 * pointers in members, while Qt's parent links own the widgets.
 */
#include "tools/pack.h"

#include "shell/AppStyle.h"
#include "shell/LabelPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace {

// Makes a combo box that offers items but also takes typed text. A maxLength of 0 leaves the line
// edit's own limit in place. The combo must be editable before lineEdit() is used, since it has no
// line edit until then.
QComboBox* placeEditableCombo(QWidget* parent, const char* name, const QStringList& items,
                              const QString& text, int maxLength, QRect place)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    // A typed value is used as it stands; it must not pile up in the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    if (maxLength > 0)
        combo->lineEdit()->setMaxLength(maxLength);
    // Adding items to an empty combo selects the first, so the text is set afterwards: cVer then
    // shows 6010, not 0502. The current index stays at 0, so the value has to be read as text, not
    // by index.
    combo->setEditText(text);
    combo->setGeometry(place);
    return combo;
}

QPushButton* placeButton(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

} // namespace

TForm4::TForm4(vkt::AppContext&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Pack"));
    setFixedSize(392, 199);

    GroupBox2 = new QGroupBox(QStringLiteral("Pack"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 4, 185, 89);
    Label3 = vkt::placeLabel(GroupBox2, "Label3", QStringLiteral("Software version:"), 8, 24);
    cVer = placeEditableCombo(GroupBox2, "cVer", {QStringLiteral("0502"), QStringLiteral("6010")},
                              QStringLiteral("6010"), 4, {104, 20, 73, 21});
    Label6 = vkt::placeLabel(GroupBox2, "Label6", QStringLiteral("Software ID:"), 8, 56);
    cId = placeEditableCombo(GroupBox2, "cId", {QStringLiteral("0x0377"), QStringLiteral("0x0378")},
                             QStringLiteral("0x0377"), 10, {104, 52, 73, 21});

    GroupBox1 = new QGroupBox(QStringLiteral("Unpack"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(199, 4, 185, 89);
    chAutoOff = new QCheckBox(QStringLiteral("Auto data offset"), GroupBox1);
    chAutoOff->setObjectName(QStringLiteral("chAutoOff"));
    chAutoOff->setGeometry(8, 22, 169, 17);
    chAutoOff->setChecked(true);
    Label1 = vkt::placeLabel(GroupBox1, "Label1", QStringLiteral("Data offset:"), 8, 56);
    cOffset = placeEditableCombo(GroupBox1, "cOffset", {QStringLiteral("0x4800"), QStringLiteral("0x5F00")},
                                 QStringLiteral("0x5F00"), 0, {104, 52, 73, 21});

    // Two lines: the pack's progress text starts with a line break.
    Info = new QLabel(QStringLiteral("---"), this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setGeometry(8, 97, 376, 28);
    Info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its place stays reserved, y 97 to 125 above the bar at 128, so nothing moves when it is
    // shown.
    Info->hide();

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(8, 128, 376, 17);
    Progress->setOrientation(Qt::Horizontal);
    Progress->setTextVisible(true);
    // A new progress bar has no value and so no percentage text; this makes it start at 0%.
    Progress->setValue(0);

    bUnp = placeButton(this, "bUnp", QStringLiteral("Unpack"), {72, 151, 75, 25});
    bPack = placeButton(this, "bPack", QStringLiteral("Pack"), {158, 151, 75, 25});
    Button1 = placeButton(this, "Button1", QStringLiteral("Exit"), {244, 151, 75, 25});

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Placed by hand along the bottom edge, as a QDialog has no place of its own for a status bar:
    // 180 + 19 = 199, the window's height.
    StatusBar1->setGeometry(0, 180, 392, 19);
}
