/*
 * Builds the widgets of the file comparison window and does no comparing itself. The constructor
 * stacks three parts from top to bottom: a raised panel with the two file rows, a strip with the
 * command widgets, and a read-only text box. Inside the first two the children sit at fixed pixel
 * places, so these parts have fixed heights and extra height goes to the text box. Only the two
 * path labels follow the window's width.
 */
#include "tools/Compare.h"

#include "shell/AppStyle.h"
#include "shell/LabelPlacement.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The second row's button ends at 38 + 25 = 63, so 70 leaves 7 pixels below it; a row moved or
// added needs this height changed as well.
constexpr int FilePanelHeight = 70;
constexpr int CommandStripHeight = 36;
// Paths run to the right edge of the window, whatever its width.
constexpr int PathLeft = 184;

QPushButton* placeButton(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    // In a dialog, push buttons are auto-default unless told otherwise, and Enter typed in another
    // widget, such as the block size box, could press one.
    button->setAutoDefault(false);
    return button;
}

QLabel* placeFixedLabel(QWidget* parent, const char* name, const QString& text, QRect place,
                        Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// The panel of the two file rows: its children keep their pixel places, the paths follow its width.
class FilePanel : public QFrame {
public:
    using QFrame::QFrame;
    QList<QLabel*> stretchToRight;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // The width is floored at 0 for a panel narrower than the label's left edge. At 510 pixels
        // a path gets 510 - 184 - 8 = 318, the width it is created with.
        for (QLabel* label : stretchToRight)
            label->resize(qMax(0, width() - label->x() - 8), label->height());
    }
};

} // namespace

TFCmp::TFCmp(vkt::AppContext&, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Compare files"));
    resize(510, 536);

    auto* filePanel = new FilePanel(this);
    filePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    filePanel->setFixedHeight(FilePanelHeight);
    bFile1 = placeButton(filePanel, "bFile1", QStringLiteral("File1"), {8, 8, 75, 25});
    fsize1 = placeFixedLabel(filePanel, "fsize1", QStringLiteral("0 B"), {92, 14, 81, 13}, Qt::AlignRight);
    File1 = placeFixedLabel(filePanel, "File1", QStringLiteral("--"), {PathLeft, 14, 318, 13}, Qt::AlignLeft);
    bFile2 = placeButton(filePanel, "bFile2", QStringLiteral("File2"), {8, 38, 75, 25});
    bFile2->setEnabled(false);
    fsize2 = placeFixedLabel(filePanel, "fsize2", QStringLiteral("0 B"), {92, 44, 81, 13}, Qt::AlignRight);
    File2 = placeFixedLabel(filePanel, "File2", QStringLiteral("--"), {PathLeft, 44, 318, 13}, Qt::AlignLeft);
    filePanel->stretchToRight = {File1, File2};

    auto* commandStrip = new QWidget(this);
    commandStrip->setFixedHeight(CommandStripHeight);
    bCmp = placeButton(commandStrip, "bCmp", QStringLiteral("Compare"), {8, 6, 97, 25});
    bCmp->setEnabled(false);
    Label3 = vkt::placeRightAlignedLabel(commandStrip, "Label3", QStringLiteral("Block size:"), 120, 12);
    cBlkSize = new QComboBox(commandStrip);
    cBlkSize->setObjectName(QStringLiteral("cBlkSize"));
    cBlkSize->setEditable(true);
    // A typed size is used as it stands; it must not pile up in the list.
    cBlkSize->setInsertPolicy(QComboBox::NoInsert);
    cBlkSize->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("8"), QStringLiteral("64"),
                        QStringLiteral("100"), QStringLiteral("128"), QStringLiteral("256"),
                        QStringLiteral("1024")});
    // Index 3 is the entry 64, the same as DefaultBlockSize; a change to the list's order must
    // keep the two in step.
    cBlkSize->setCurrentIndex(3);
    cBlkSize->setGeometry(180, 8, 65, 21);
    Status = vkt::placeLabel(commandStrip, "Status", QStringLiteral("Status"), 260, 12);
    QFont statusFont = Status->font();
    statusFont.setBold(true);
    Status->setFont(statusFont);
    QPalette statusPalette = Status->palette();
    statusPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Status->setPalette(statusPalette);
    // Bold text is wider and the strip has no layout to resize the label, so its size is worked
    // out again after the font is set.
    Status->adjustSize();

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(filePanel);
    layout->addWidget(commandStrip);
    layout->addWidget(Memo1, 1);
}
