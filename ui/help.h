#pragma once
// The sector selection dialog: the user ticks the sectors the sector erase is to erase. It lives for
// the whole run, so ticks stay as the user left them between showings. It draws the 2 MB mark that
// the main window keeps.

#include "link/SectorTable.h"

#include <QDialog>
#include <array>
#include <cstdint>

class QCheckBox;
class QPushButton;

namespace vkt {
struct AppContext;
}

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(vkt::AppContext& ctx, QWidget* parent = nullptr);

    // Byte i is 1 when sector i (vkt::SectorTable[i]) is to be erased. Only a confirmation changes it.
    std::array<std::uint8_t, vkt::SectorCount> SectorFlags{};

    // Draws the 2 MB mark: the boxes of the sectors above 2 MB are disabled for the rest of the run.
    void drawTwoMegabyteMark();

    QCheckBox* sectorBox(std::size_t index) const;

    // CheckBox1 to CheckBox35: sectors 0 to 34 of vkt::SectorTable, each captioned with its range.
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox10 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QCheckBox* CheckBox13 = nullptr;
    QCheckBox* CheckBox14 = nullptr;
    QCheckBox* CheckBox15 = nullptr;
    QCheckBox* CheckBox16 = nullptr;
    QCheckBox* CheckBox17 = nullptr;
    QCheckBox* CheckBox18 = nullptr;
    QCheckBox* CheckBox19 = nullptr;
    QCheckBox* CheckBox20 = nullptr;
    QCheckBox* CheckBox21 = nullptr;
    QCheckBox* CheckBox22 = nullptr;
    QCheckBox* CheckBox23 = nullptr;
    QCheckBox* CheckBox24 = nullptr;
    QCheckBox* CheckBox25 = nullptr;
    QCheckBox* CheckBox26 = nullptr;
    QCheckBox* CheckBox27 = nullptr;
    QCheckBox* CheckBox28 = nullptr;
    QCheckBox* CheckBox29 = nullptr;
    QCheckBox* CheckBox30 = nullptr;
    QCheckBox* CheckBox31 = nullptr;
    QCheckBox* CheckBox32 = nullptr;
    QCheckBox* CheckBox33 = nullptr;
    QCheckBox* CheckBox34 = nullptr;
    QCheckBox* CheckBox35 = nullptr;
    QPushButton* Button1 = nullptr;  // confirms: erase the ticked sectors
    QPushButton* Button2 = nullptr;  // cancel

public slots:
    void Button1Click();
};
