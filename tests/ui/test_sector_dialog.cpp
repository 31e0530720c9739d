// The sector selection dialog: its sector table, what a confirmation stores, what a cancel keeps,
// and the 2 MB mark.

#include "link/SectorTable.h"
#include "support/ScriptedDialogs.h"
#include "ui/AppContext.h"
#include "ui/help.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace {

// Drives a TForm3 with mouse clicks and keys and compares two separate states: the ticks in its 35
// boxes and the bytes in SectorFlags, which a confirmation rewrites and a cancel leaves alone. Box
// numbers count from 1, SectorFlags and SectorTable from 0. confirm() shows the form, clicks the
// given boxes and then Button1; tickedBoxes() and flaggedBoxes() read the two states back as sets
// of box numbers. Each test gets a new form, so ticks carry over only between the steps of one
// test.
class SectorDialogTest : public ::testing::Test {
protected:
    // The order of these three members matters: ctx takes the address of dialogs and form is built
    // from ctx, so each must outlive the one after it.
    vkt::test::ScriptedDialogs dialogs;
    vkt::AppContext ctx{QStringLiteral("/nonexistent"), &dialogs, {}};
    TForm3 form{ctx};

    QCheckBox* box(int number) const
    {
        return form.findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(number));
    }

    // Clicks the tick mark itself, as a user would.
    static void click(QCheckBox* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

    // Each click toggles, so a number whose box is already ticked unticks it.
    void tick(const std::set<int>& numbers)
    {
        for (int n : numbers)
            click(box(n));
    }

    std::set<int> tickedBoxes() const
    {
        std::set<int> ticked;
        for (int n = 1; n <= 35; ++n)
            if (box(n)->isChecked())
                ticked.insert(n);
        return ticked;
    }

    // Byte i stands for box i + 1. A byte above 1 fails the test but still counts as flagged.
    std::set<int> flaggedBoxes() const
    {
        std::set<int> flagged;
        for (std::size_t i = 0; i < form.SectorFlags.size(); ++i) {
            EXPECT_LE(form.SectorFlags[i], 1) << "byte " << i;
            if (form.SectorFlags[i] != 0)
                flagged.insert(static_cast<int>(i) + 1);
        }
        return flagged;
    }

    // The numbers are boxes to click, not the final selection: after confirm({1, 4}), confirm({4})
    // leaves only box 1. A failed ASSERT here returns from this helper only, and the calling test
    // runs on.
    void confirm(const std::set<int>& numbers)
    {
        form.show();
        tick(numbers);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        ASSERT_EQ(form.result(), QDialog::Accepted);
        ASSERT_FALSE(form.isVisible());
    }
};

struct SectorRow {
    int index;
    const char* caption;
    std::uint32_t address;
    QPoint place;
};

// The places follow a grid of nine rows, 24 pixels apart, in columns 112 pixels apart. Index 34 is
// column 3, row 7: x = 8 + 3 * 112 = 344, y = 8 + 7 * 24 = 176.
TEST_F(SectorDialogTest, SectorTableGivesCaptionAddressAndPlaceOfEachBox)
{
    const SectorRow rows[] = {
        {0, "0000-7FFF", 0xB0000000, {8, 8}},
        {1, "8000-BFFF", 0xB0008000, {8, 32}},
        {2, "C000-FFFF", 0xB000C000, {8, 56}},
        {3, "10000-1FFFF", 0xB0010000, {8, 80}},
        {4, "20000-3FFFF", 0xB0020000, {8, 104}},
        {18, "1E0000-1FFFFF", 0xB01E0000, {232, 8}},
        {19, "200000-21FFFF", 0xB0200000, {232, 32}},
        {26, "2E0000-2FFFFF", 0xB02E0000, {232, 200}},
        {27, "300000-31FFFF", 0xB0300000, {344, 8}},
        {34, "3E0000-3FFFFF", 0xB03E0000, {344, 176}},
    };
    for (const SectorRow& row : rows) {
        SCOPED_TRACE("index " + std::to_string(row.index));
        const vkt::FlashSector& sector = vkt::SectorTable[static_cast<std::size_t>(row.index)];
        EXPECT_EQ(sector.caption(), row.caption);
        EXPECT_EQ(sector.address, row.address);

        QCheckBox* b = box(row.index + 1);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b, form.sectorBox(static_cast<std::size_t>(row.index)));
        EXPECT_EQ(b->text(), QString::fromLatin1(row.caption));
        EXPECT_EQ(b->geometry(), QRect(row.place, QSize(100, 17)));
    }
}

TEST_F(SectorDialogTest, SectorsTileTheFirstFourMegabytesWithoutGapOrOverlap)
{
    // Each sector must start where the one before it ended: 0xB0000000 plus the first 0x8000 bytes
    // gives 0xB0008000. A gap makes the next address higher than expected, an overlap lower.
    std::uint32_t expectedAddress = vkt::SectorFlashBase;
    for (const vkt::FlashSector& sector : vkt::SectorTable) {
        EXPECT_EQ(sector.address, expectedAddress) << std::string(sector.caption());
        expectedAddress += sector.size;
    }
    EXPECT_EQ(expectedAddress, vkt::SectorFlashBase + 0x400000u);
    EXPECT_EQ(vkt::SectorTable[vkt::FirstSectorAbove2MB].offset(), 0x200000u);
}

TEST_F(SectorDialogTest, WindowHasDesignCaptionSizeAndButtons)
{
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Select sectors to erase"));
    EXPECT_EQ(form.size(), QSize(452, 264));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Clear"));
    EXPECT_EQ(form.Button1->geometry(), QRect(126, 232, 96, 28));
    EXPECT_EQ(form.Button2->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(form.Button2->geometry(), QRect(231, 232, 96, 28));
    EXPECT_EQ(form.findChildren<QCheckBox*>().size(), 35);
}

TEST_F(SectorDialogTest, EveryCaptionFitsItsBox)
{
    form.show();
    for (int n = 1; n <= 35; ++n) {
        QCheckBox* b = box(n);
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        // The style tells where the text starts after the tick mark; adding the caption's width
        // gives its right end, which must not pass the box's own width.
        const QRect textArea = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, b);
        EXPECT_LE(textArea.left() + b->fontMetrics().horizontalAdvance(b->text()), b->width())
            << "CheckBox" << n << " " << b->text().toStdString();
    }
}

TEST_F(SectorDialogTest, ConfirmingWithNoTickGivesThirtyFiveZeros)
{
    EXPECT_EQ(flaggedBoxes(), std::set<int>{}) << "flags start cleared";
    form.SectorFlags.fill(1);   // stale values from an earlier confirmation must not survive
    confirm({});
    EXPECT_EQ(flaggedBoxes(), std::set<int>{});
}

TEST_F(SectorDialogTest, ConfirmingStoresExactlyTheTickedSectors)
{
    confirm({1, 4, 20, 27, 35});
    EXPECT_EQ(flaggedBoxes(), (std::set<int>{1, 4, 20, 27, 35}));

    // Unticking one and confirming again drops it from the flags.
    confirm({20});
    EXPECT_EQ(flaggedBoxes(), (std::set<int>{1, 4, 27, 35}));
}

TEST_F(SectorDialogTest, CancelKeepsLastConfirmationButLeavesTicksVisible)
{
    const std::pair<const char*, std::function<void(TForm3&)>> ways[] = {
        {"Cancel button", [](TForm3& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); }},
        {"reject", [](TForm3& f) { f.reject(); }},
        {"title bar close", [](TForm3& f) { f.close(); }},
        {"Escape key", [](TForm3& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
    };
    for (const auto& [how, cancel] : ways) {
        SCOPED_TRACE(how);
        // All four ways run on the same form, so ticks left by the round before must go first, or
        // confirm() would toggle them off.
        for (int n = 1; n <= 35; ++n)
            box(n)->setChecked(false);
        confirm({2, 9});

        form.show();
        tick({9, 30});   // 9 unticked, 30 ticked
        cancel(form);
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(flaggedBoxes(), (std::set<int>{2, 9}));

        form.show();
        // Shown again, the dialog has the ticks as the cancel left them, {2, 30}, while the flags
        // still hold {2, 9}.
        EXPECT_EQ(tickedBoxes(), (std::set<int>{2, 30}));
        form.reject();
    }
}

TEST_F(SectorDialogTest, EnterOnATickBoxDoesNotConfirm)
{
    form.show();
    QCheckBox* b = box(5);
    click(b);
    b->setFocus();
    // QDialog passes Return on to its default button, if it has one, so a default Button1 would
    // confirm here and flag box 5.
    QTest::keyClick(b, Qt::Key_Return);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(flaggedBoxes(), std::set<int>{});
}

TEST_F(SectorDialogTest, TwoMegabyteMarkLocksExactlyTheSectorsAbove2MB)
{
    for (int n = 1; n <= 35; ++n)
        EXPECT_TRUE(box(n)->isEnabled()) << "CheckBox" << n;

    form.drawTwoMegabyteMark();
    // Box 19 is index 18, which ends at 1FFFFF; box 20 is index 19 and starts at 200000, the first
    // one locked.
    for (int n = 1; n <= 35; ++n)
        EXPECT_EQ(box(n)->isEnabled(), n < 20) << "CheckBox" << n;

    confirm({19, 20, 27, 35});
    EXPECT_EQ(tickedBoxes(), std::set<int>{19}) << "a disabled box cannot be ticked";
    EXPECT_EQ(flaggedBoxes(), std::set<int>{19});
}

} // namespace
