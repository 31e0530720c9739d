/*
 * Builds the sector selection dialog and turns its tick boxes into the flags of the sectors to
 * erase. The constructor makes one box per entry of the sector table and stores it through a table
 * of member pointers, which sectorBox() later uses to find a box by index. Confirming copies the
 * ticks into SectorFlags; cancelling leaves the flags of the last confirmation, though the ticks
 * keep their new state.
 */
#include "ui/help.h"

#include "ui/AppStyle.h"
#include "ui/WindowParts.h"

#include <QCheckBox>
#include <QPushButton>

namespace {

// Entry i must name the box of sector i: captions, flags and the 2 MB mark all rely on this order.
constexpr std::array<QCheckBox* TForm3::*, vkt::SectorCount> sectorBoxMembers{
    &TForm3::CheckBox1, &TForm3::CheckBox2, &TForm3::CheckBox3, &TForm3::CheckBox4, &TForm3::CheckBox5,
    &TForm3::CheckBox6, &TForm3::CheckBox7, &TForm3::CheckBox8, &TForm3::CheckBox9, &TForm3::CheckBox10,
    &TForm3::CheckBox11, &TForm3::CheckBox12, &TForm3::CheckBox13, &TForm3::CheckBox14, &TForm3::CheckBox15,
    &TForm3::CheckBox16, &TForm3::CheckBox17, &TForm3::CheckBox18, &TForm3::CheckBox19, &TForm3::CheckBox20,
    &TForm3::CheckBox21, &TForm3::CheckBox22, &TForm3::CheckBox23, &TForm3::CheckBox24, &TForm3::CheckBox25,
    &TForm3::CheckBox26, &TForm3::CheckBox27, &TForm3::CheckBox28, &TForm3::CheckBox29, &TForm3::CheckBox30,
    &TForm3::CheckBox31, &TForm3::CheckBox32, &TForm3::CheckBox33, &TForm3::CheckBox34, &TForm3::CheckBox35
};

constexpr int BoxLeft = 8;
constexpr int BoxTop = 8;
// Wider than the boxes by a clear gap: the longest captions nearly fill a box.
constexpr int ColumnStep = 112;
constexpr int RowStep = 24;
constexpr int BoxesPerColumn = 9;

} // namespace

TForm3::TForm3(vkt::AppContext&, QWidget* parent)
    : QDialog(parent)
{
    setFont(vkt::dialogFont());
    setWindowTitle(QStringLiteral("Select sectors to erase"));
    setFixedSize(452, 264);
    // The longest captions ("3C0000-3DFFFF") fill a 100-pixel box; the style's wide gap between
    // tick mark and text would cut their last digit off.
    setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));

    for (std::size_t i = 0; i < vkt::SectorCount; ++i) {
        const vkt::FlashSector& sector = vkt::SectorTable[i];
        auto* box = new QCheckBox(QString::fromLatin1(sector.caption().data(),
                                                      static_cast<int>(sector.caption().size())), this);
        box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        // Boxes fill downwards, then to the right: index 34 gives column 3, row 7, so its box sits
        // at x 344, y 176.
        const int column = static_cast<int>(i) / BoxesPerColumn;
        const int row = static_cast<int>(i) % BoxesPerColumn;
        box->setGeometry(BoxLeft + column * ColumnStep, BoxTop + row * RowStep, 100, 17);
        this->*sectorBoxMembers[i] = box;
    }

    Button1 = vkt::placeWidget<QPushButton>(this, "Button1", QStringLiteral("Clear"), {126, 232, 96, 28});
    Button2 = vkt::placeWidget<QPushButton>(this, "Button2", QStringLiteral("Cancel"), {231, 232, 96, 28});
    // Neither button is the default: Enter on a tick box must not start an erase.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

QCheckBox* TForm3::sectorBox(std::size_t index) const
{
    // An index past the table, such as 35, gives a null pointer, which the caller must check for.
    return index < vkt::SectorCount ? this->*sectorBoxMembers[index] : nullptr;
}

void TForm3::Button1Click()
{
    // Every flag is rewritten, so nothing from an earlier confirmation remains.
    for (std::size_t i = 0; i < vkt::SectorCount; ++i)
        SectorFlags[i] = sectorBox(i)->isChecked() ? 1 : 0;
    // Comes last, so the flags are complete when the dialog reports acceptance.
    accept();
}

void TForm3::drawTwoMegabyteMark()
{
    // Disabling a box leaves its tick as it was.
    for (std::size_t i = vkt::FirstSectorAbove2MB; i < vkt::SectorCount; ++i)
        sectorBox(i)->setEnabled(false);
}
