/*
 * Lets the user pick two files, compares them in blocks of a chosen size and lists the result. The
 * steps unlock one another: choosing the first file enables the second button, and choosing the
 * second enables Compare. The path labels are also the storage, since the comparison reads the
 * file names back from them. The comparison runs on the window's thread under a wait cursor, and
 * its lines and status text are then shown. FormShow puts the window back to the state before the
 * first choice.
 */
#include "ui/Compare.h"

#include "tools/CompareFiles.h"
#include "ui/AppContext.h"
#include "ui/AppStyle.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/LabelWidgets.h"
#include "ui/WindowParts.h"

#include <QComboBox>
#include <QFileInfo>
#include <QStringList>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int FilePanelHeight = 70;
constexpr int CommandStripHeight = 36;
// Paths run to the right edge of the window, whatever its width.
constexpr int PathLeft = 184;
constexpr const char* OpenFilter = "BIN files (*.bin);;All files (*.*)";

// The panel of the two file rows: its children keep their pixel places, the paths follow its width.
class FilePanel : public QFrame {
public:
    using QFrame::QFrame;
    // Labels owned by the panel's child list; this holds only plain pointers to them.
    QList<QLabel*> stretchToRight;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // With the panel 510 wide, a path at x 184 gets 510 - 184 - 8 = 318 pixels, the width it
        // is created with. The lower bound of 0 keeps the width from going negative in a panel
        // narrower than 192.
        for (QLabel* label : stretchToRight)
            label->resize(qMax(0, width() - label->x() - 8), label->height());
    }
};

} // namespace

using vkt::placeWidget;

TFCmp::TFCmp(vkt::AppContext& ctx, QWidget* parent)
    : vkt::FormDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ctx_(ctx)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Compare files"));
    // Only a starting size. The two strips on top keep their 70 and 36 pixels, and the list, the
    // one item with a stretch, takes up the rest: 430 of 536 here.
    resize(510, 536);

    auto* filePanel = new FilePanel(this);
    filePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    filePanel->setFixedHeight(FilePanelHeight);
    bFile1 = placeWidget<QPushButton>(filePanel, "bFile1", QStringLiteral("File1"), {8, 8, 75, 25});
    fsize1 = placeWidget<QLabel>(filePanel, "fsize1", QStringLiteral("0 B"), {92, 14, 81, 13});
    File1 = placeWidget<QLabel>(filePanel, "File1", QStringLiteral("--"), {PathLeft, 14, 318, 13});
    bFile2 = placeWidget<QPushButton>(filePanel, "bFile2", QStringLiteral("File2"), {8, 38, 75, 25});
    bFile2->setEnabled(false);
    fsize2 = placeWidget<QLabel>(filePanel, "fsize2", QStringLiteral("0 B"), {92, 44, 81, 13});
    File2 = placeWidget<QLabel>(filePanel, "File2", QStringLiteral("--"), {PathLeft, 44, 318, 13});
    for (QLabel* size : {fsize1, fsize2})
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* path : {File1, File2})
        path->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    filePanel->stretchToRight = {File1, File2};
    // A path is shown as it is, never read as markup; the comparison opens exactly this text.
    File1->setTextFormat(Qt::PlainText);
    File2->setTextFormat(Qt::PlainText);

    auto* commandStrip = new QWidget(this);
    commandStrip->setFixedHeight(CommandStripHeight);
    bCmp = placeWidget<QPushButton>(commandStrip, "bCmp", QStringLiteral("Compare"), {8, 6, 97, 25});
    bCmp->setEnabled(false);
    for (QPushButton* button : {bFile1, bFile2, bCmp})
        button->setAutoDefault(false);
    Label3 = vkt::placeRightAlignedLabel(commandStrip, "Label3", QStringLiteral("Block size:"), 120, 12);
    cBlkSize = placeWidget<QComboBox>(commandStrip, "cBlkSize", {180, 8, 65, 21});
    cBlkSize->setEditable(true);
    // A typed size is used as it stands; it must not pile up in the list.
    cBlkSize->setInsertPolicy(QComboBox::NoInsert);
    cBlkSize->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("8"), QStringLiteral("64"),
                        QStringLiteral("100"), QStringLiteral("128"), QStringLiteral("256"),
                        QStringLiteral("1024")});
    // Index 3 is the entry 64; inserting an item before it in the list would change the default.
    cBlkSize->setCurrentIndex(3);
    Status = vkt::placeLabel(commandStrip, "Status", QStringLiteral("Status"), 260, 12);
    QFont statusFont = Status->font();
    statusFont.setBold(true);
    Status->setFont(statusFont);
    QPalette statusPalette = Status->palette();
    statusPalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Status->setPalette(statusPalette);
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

    connect(bFile1, &QPushButton::clicked, this, &TFCmp::bFile1Click);
    connect(bFile2, &QPushButton::clicked, this, &TFCmp::bFile2Click);
    connect(bCmp, &QPushButton::clicked, this, &TFCmp::bCmpClick);
}

// Forgets both files and the last result. The block size is left alone, so the size used last is
// still there. The size labels are hidden rather than reset, and chooseFile shows each again with
// its new text.
void TFCmp::FormShow()
{
    bCmp->setEnabled(false);
    bFile2->setEnabled(false);
    File1->setText(QStringLiteral("--"));
    File2->setText(QStringLiteral("--"));
    fsize1->hide();
    fsize2->hide();
    vkt::setLabelText(Status, QStringLiteral("Status"));
    Memo1->clear();
}

// Returns false when the dialog gives back no name; the labels then keep their earlier choice, and
// the callers leave the buttons as they were.
bool TFCmp::chooseFile(QLabel* path, QLabel* size)
{
    const QString chosen = ctx_.dialogs->openFile(this, QString(), QString::fromLatin1(OpenFilter));
    if (chosen.isEmpty())
        return false;
    path->setText(chosen);
    // Read once, at the time of the choice; the label does not follow a file that changes later.
    size->setText(QString::number(QFileInfo(chosen).size()) + QStringLiteral(" B"));
    size->show();
    return true;
}

void TFCmp::bFile1Click()
{
    // Buttons are only ever enabled here, not disabled, so choosing file 1 again keeps file 2 and
    // Compare available. Compare being enabled thus means that both labels hold a chosen path.
    if (chooseFile(File1, fsize1))
        bFile2->setEnabled(true);
}

void TFCmp::bFile2Click()
{
    if (chooseFile(File2, fsize2))
        bCmp->setEnabled(true);
}

// Opens both files afresh on every click, so a repeated comparison sees their present contents. A
// file that cannot be opened ends it with a message box, before the wait cursor is set.
void TFCmp::bCmpClick()
{
    Memo1->clear();
    vkt::FileSource first(File1->text());
    vkt::FileSource second(File2->text());
    if (!first.open() || !second.open()) {
        ctx_.dialogs->messageBox(this, QStringLiteral("VKTFlash"), QStringLiteral("Can't open file."),
                                 vkt::BoxIcon::Critical, vkt::BoxButtons::Ok);
        return;
    }
    const int blockSize = vkt::blockSizeFromText(cBlkSize->currentText().toStdString());

    // Declared outside the block so that it outlives it; the end of the block brings the normal
    // cursor back before the list is filled, and does so too if the comparison throws.
    vkt::CompareResult result;
    {
        BusyCursor busy;
        vkt::setLabelText(Status, QStringLiteral("Please wait... comparing files"));
        // The comparison gives the event loop no turn, so the status must be painted now.
        repaint();
        result = vkt::compareSources(first, second, blockSize);
    }
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(result.lines.size()));
    for (const std::string& line : result.lines)
        lines << QString::fromStdString(line);
    // The text is set in one go rather than line by line, so the editor takes in a long list only
    // once. With no lines the list stays empty from the clear above.
    if (!lines.isEmpty())
        Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    vkt::setLabelText(Status, QString::fromStdString(result.status));
}
