/*
 * Builds the merge dialog at a fixed size: the choice of device, three rows of a file button with
 * its name label, and the Merge and Cancel buttons. Of the file buttons only the first starts
 * enabled, and Merge starts disabled, as no file is chosen yet.
 */
#include "tools/merge.h"

#include "shell/AppStyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

// W needs a constructor that takes a text and a parent, as QLabel, QGroupBox and Qt's buttons
// have.
template <typename W>
W* placeWidget(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* widget = new W(text, parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

} // namespace

TFMerge::TFMerge(vkt::AppContext&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Merge files"));
    setFixedSize(297, 187);

    GroupBox1 = placeWidget<QGroupBox>(this, "GroupBox1", QStringLiteral("Select"), {8, 4, 281, 141});
    vkt = placeWidget<QRadioButton>(GroupBox1, "vkt", QStringLiteral("VKT6010"), {16, 18, 97, 17});
    // Radio buttons with the same parent exclude each other, so checking vkr clears this one
    // without further code.
    vkt->setChecked(true);
    vkr = placeWidget<QRadioButton>(GroupBox1, "vkr", QStringLiteral("VKR3010"), {144, 18, 97, 17});

    // File names are clipped at the group's inner edge rather than running over it.
    const QString none = QStringLiteral("---");
    BitBtn1 = placeWidget<QPushButton>(GroupBox1, "BitBtn1", QStringLiteral("File1"), {16, 42, 75, 25});
    Label1 = placeWidget<QLabel>(GroupBox1, "Label1", none, {100, 48, 173, 13});
    BitBtn2 = placeWidget<QPushButton>(GroupBox1, "BitBtn2", QStringLiteral("File2"), {16, 74, 75, 25});
    BitBtn2->setEnabled(false);
    Label2 = placeWidget<QLabel>(GroupBox1, "Label2", none, {100, 80, 173, 13});
    BitBtn3 = placeWidget<QPushButton>(GroupBox1, "BitBtn3", QStringLiteral("File3"), {16, 106, 75, 25});
    BitBtn3->setEnabled(false);
    Label3 = placeWidget<QLabel>(GroupBox1, "Label3", none, {100, 112, 173, 13});

    bMerge2 = placeWidget<QPushButton>(this, "bMerge2", QStringLiteral("Merge"), {64, 153, 81, 27});
    bMerge2->setEnabled(false);
    Button2 = placeWidget<QPushButton>(this, "Button2", QStringLiteral("Cancel"), {152, 153, 81, 27});
    // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
    // one of these.
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, bMerge2, Button2})
        button->setAutoDefault(false);
}
