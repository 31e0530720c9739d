#include "ui/merge.h"

#include "core/SuggestedNames.h"
#include "tools/MergeFiles.h"
#include "ui/AppContext.h"
#include "ui/AppStyle.h"
#include "ui/BusyCursor.h"
#include "ui/Dialogs.h"
#include "ui/ErrorGuard.h"
#include "ui/LabelWidgets.h"
#include "ui/WindowParts.h"

#include <QDir>
#include <QFileInfo>

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

constexpr const char* OpenFilter = "Binary files (*.bin);;All files (*.*)";
constexpr const char* SaveFilter = "Binary files (*.bin)";

// The room for a file's name, from beside its button to the group's inner edge.
constexpr int NameWidth = 173;

// Every full path is longer than this; a shorter stored name means nothing was chosen.
bool isChosen(const QString& path)
{
    return path.size() >= 4;
}

} // namespace

using vkt::placeWidget;

TFMerge::TFMerge(vkt::AppContext& ctx, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ctx_(ctx)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Merge files"));
    setFixedSize(297, 187);

    GroupBox1 = placeWidget<QGroupBox>(this, "GroupBox1", QStringLiteral("Select"), {8, 4, 281, 141});
    vkt = placeWidget<QRadioButton>(GroupBox1, "vkt", QStringLiteral("VKT6010"), {16, 18, 97, 17});
    vkt->setChecked(true);
    vkr = placeWidget<QRadioButton>(GroupBox1, "vkr", QStringLiteral("VKR3010"), {144, 18, 97, 17});

    // A long file name loses its middle to fit beside its button; the tool tip holds the path.
    const QString none = QStringLiteral("---");
    BitBtn1 = placeWidget<QPushButton>(GroupBox1, "BitBtn1", QStringLiteral("File1"), {16, 42, 75, 25});
    Label1 = placeWidget<QLabel>(GroupBox1, "Label1", none, {100, 48, NameWidth, 13});
    BitBtn2 = placeWidget<QPushButton>(GroupBox1, "BitBtn2", QStringLiteral("File2"), {16, 74, 75, 25});
    BitBtn2->setEnabled(false);
    Label2 = placeWidget<QLabel>(GroupBox1, "Label2", none, {100, 80, NameWidth, 13});
    BitBtn3 = placeWidget<QPushButton>(GroupBox1, "BitBtn3", QStringLiteral("File3"), {16, 106, 75, 25});
    BitBtn3->setEnabled(false);
    Label3 = placeWidget<QLabel>(GroupBox1, "Label3", none, {100, 112, NameWidth, 13});

    bMerge2 = placeWidget<QPushButton>(this, "bMerge2", QStringLiteral("Merge"), {64, 153, 81, 27});
    bMerge2->setEnabled(false);
    Button2 = placeWidget<QPushButton>(this, "Button2", QStringLiteral("Cancel"), {152, 153, 81, 27});
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, bMerge2, Button2})
        button->setAutoDefault(false);
    // A file name is shown as it is, never read as markup.
    for (QLabel* label : {Label1, Label2, Label3})
        label->setTextFormat(Qt::PlainText);

    connect(BitBtn1, &QPushButton::clicked, this, &TFMerge::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFMerge::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TFMerge::BitBtn3Click);
    connect(vkt, &QRadioButton::toggled, this, [this](bool checked) { if (checked) vktClick(); });
    connect(vkr, &QRadioButton::toggled, this, [this](bool checked) { if (checked) vkrClick(); });
    connect(bMerge2, &QPushButton::clicked, this, &TFMerge::bMerge2Click);
    connect(Button2, &QPushButton::clicked, this, &TFMerge::Button2Click);
    // Every way the window goes away (Cancel, a merge, Escape, the title bar) ends here.
    connect(this, &QDialog::finished, this, &TFMerge::FormClose);
}

void TFMerge::showName(QLabel* label, const QString& path)
{
    vkt::setElidedName(label, QFileInfo(path).fileName(), NameWidth, QDir::toNativeSeparators(path));
}

QString TFMerge::chooseFile()
{
    return ctx_.dialogs->openFile(this, QString(), QString::fromLatin1(OpenFilter));
}

void TFMerge::BitBtn1Click()
{
    const QString path = chooseFile();
    if (path.isEmpty())
        return;
    FileName1 = path;
    showName(Label1, path);
    BitBtn2->setEnabled(true);
}

void TFMerge::BitBtn2Click()
{
    const QString path = chooseFile();
    if (path.isEmpty() || path == FileName1)
        return;
    FileName2 = path;
    showName(Label2, path);
    if (vkt->isChecked())
        bMerge2->setEnabled(true);
    else
        BitBtn3->setEnabled(true);
}

void TFMerge::BitBtn3Click()
{
    const QString path = chooseFile();
    if (path.isEmpty() || path == FileName1 || path == FileName2)
        return;
    FileName3 = path;
    showName(Label3, path);
    bMerge2->setEnabled(true);
}

void TFMerge::vktClick()
{
    if (!isChosen(FileName2))
        return;
    BitBtn3->setEnabled(false);
    bMerge2->setEnabled(true);
}

void TFMerge::vkrClick()
{
    if (!isChosen(FileName2))
        return;
    BitBtn3->setEnabled(true);
    bMerge2->setEnabled(isChosen(FileName3));
}

void TFMerge::bMerge2Click()
{
    const QString model = vkr->isChecked() ? vkr->text() : vkt->text();
    const QString output = ctx_.dialogs->saveFile(this, QString(), QString::fromLatin1(SaveFilter), QStringLiteral("bin"),
                                                  vkt::mergedName(model));
    if (output.isEmpty())
        return;
    vkt::MergeOutcome outcome = vkt::MergeOutcome::Merged;
    const bool ran = vkt::guarded(this, *ctx_.dialogs, [&] {
        BusyCursor busy;
        if (vkr->isChecked())
            vkt::appendFiles(FileName1, FileName2, FileName3, output);
        else
            outcome = vkt::interleaveFiles(FileName1, FileName2, output);
    });
    // A file that would not open or write keeps the window and its choices for another try.
    if (!ran)
        return;
    if (outcome == vkt::MergeOutcome::SizesDiffer)
        ctx_.dialogs->messageBox(this, QStringLiteral("Error"), QStringLiteral("Files should have the same size!!!"),
                                 vkt::BoxIcon::Critical, vkt::BoxButtons::Ok);
    close();
}

void TFMerge::Button2Click()
{
    close();
}

void TFMerge::FormClose()
{
    BitBtn2->setEnabled(false);
    BitBtn3->setEnabled(false);
    bMerge2->setEnabled(false);
    for (QLabel* label : {Label1, Label2, Label3}) {
        label->setText(QStringLiteral("---"));
        label->setToolTip(QString());
    }
    FileName1.clear();
    FileName2.clear();
    FileName3.clear();
}
