// The tool windows' layout at the program's own font: long file names stay inside their frames,
// rows keep clear of their group's border, captions keep clear of the next column, and the
// buttons look like buttons.

#include "support/AppFixture.h"
#include "support/Platform.h"
#include "tools/test_image_fixture.h"
#include "ui/fileinfo.h"
#include "ui/flasher.h"
#include "ui/help.h"
#include "ui/merge.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QGroupBox>
#include <QLabel>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include <array>

using namespace vkt;
using namespace vkt::test;

namespace {

// Where a check box's caption ends, in the coordinates of `in`.
int captionRight(const QCheckBox* box, const QWidget* in)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    const int right = contents.left() + box->fontMetrics().horizontalAdvance(box->text());
    return box->mapTo(in, QPoint(right, 0)).x();
}

class WindowLayout : public AppFixture {};

} // namespace


namespace {

// Every control of the group lies inside the room its frame leaves (below the title, clear of
// the border).
void expectInsideFrame(const QGroupBox* group)
{
    const QRect inside = group->contentsRect();
    for (const QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(inside.contains(w->geometry()))
            << group->objectName().toStdString() << ": " << w->objectName().toStdString() << " at " << w->y() << ".."
            << w->geometry().bottom() << ", room " << inside.top() << ".." << inside.bottom();
}

// A long name shortened in its middle: its start and extension show, it fits, the tool tip has
// the whole path.
void expectElided(const QLabel* label, int room, const QString& name, const QString& path)
{
    const QString shown = label->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(name.left(6))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(name.right(6))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), room);
    EXPECT_LE(label->x() + label->fontMetrics().horizontalAdvance(shown), label->x() + room);
    EXPECT_EQ(label->toolTip(), QDir::toNativeSeparators(path));
}

// A real push button draws its bevel: pixels of its edge differ from the window behind it.
bool drawsABevel(QPushButton* button)
{
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor behind = button->parentWidget()->palette().color(QPalette::Window);
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x : {0, 1, image.width() - 2, image.width() - 1}) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - behind.red()) + std::abs(c.green() - behind.green()) +
                    std::abs(c.blue() - behind.blue()) > 24)
                ++differing;
        }
    return differing > image.height();
}

const QString LongName = QStringLiteral("firmware-VKT6010-release-candidate-2026-12-16-final.bin");

} // namespace

TEST_F(WindowLayout, FileCheckKeepsALongNameAndItsRowsInsideTheirFramesWithRealButtons)
{
    start();
    QByteArray damaged = makeImage();
    damaged[0x5000] = static_cast<char>(damaged[0x5000] ^ 0x10);
    const QString file = dir.filePath(LongName);
    ASSERT_TRUE(writeBytes(file, damaged));
    TFInfo& w = *windows.tools.fileInfo;
    w.FileName = file;
    w.show();
    ASSERT_TRUE(w.bRepair->isVisible());

    expectElided(w.File, w.Panel1->contentsRect().right() - w.File->x(), LongName, file);
    EXPECT_TRUE(w.Panel1->contentsRect().contains(w.File->geometry()));
    expectInsideFrame(w.GroupBox2);
    expectInsideFrame(w.GroupBox1);
    for (QPushButton* b : {w.bRepair, w.bApply1, w.bApply2})
        EXPECT_TRUE(drawsABevel(b)) << b->objectName().toStdString();

    // A short name is shown whole.
    w.close();
    writeFile("a.bin", makeImage());
    w.FileName = path("a.bin");
    w.show();
    EXPECT_EQ(w.File->text(), "a.bin");
}

TEST_F(WindowLayout, MergeShortensLongNamesInTheMiddleWithThePathAsToolTip)
{
    start();
    TFMerge& m = *windows.tools.merge;
    const QString first = dir.filePath(LongName);
    dialogs.fileNames = {first, path("b.bin")};
    m.show();
    m.BitBtn1Click();
    m.BitBtn2Click();
    expectElided(m.Label1, 173, LongName, first);
    EXPECT_LE(m.Label1->geometry().right(), m.GroupBox1->contentsRect().right());
    EXPECT_EQ(m.Label2->text(), "b.bin");
    EXPECT_EQ(m.Label2->toolTip(), QDir::toNativeSeparators(path("b.bin")));
    m.close();
    EXPECT_EQ(m.Label1->text(), "---");
    EXPECT_EQ(m.Label1->toolTip(), QString());
}

TEST_F(WindowLayout, SectorCaptionsKeepClearOfTheNextColumn)
{
    start();
    TForm3& d = *windows.tools.sectors;
    d.show();
    for (std::size_t i = 0; i + 9 < SectorCount; ++i) {
        const QCheckBox* box = d.sectorBox(i);
        const QCheckBox* right = d.sectorBox(i + 9);
        EXPECT_GE(right->x() - captionRight(box, &d), 10) << box->text().toStdString();
    }
    const QCheckBox* last = d.sectorBox(SectorCount - 1);
    EXPECT_LE(captionRight(last, &d), d.width() - 8);
    // The buttons stand in the middle, below the boxes.
    EXPECT_LE(std::abs(d.Button1->x() - (d.width() - d.Button2->geometry().right() - 1)), 1);
}

// The layouts are drawn for Tahoma at 11 pixels: Windows has it (under Wine, the prefix's copy
// of Wine's own); elsewhere Liberation Sans, which scripts/setup installs, stands in. A face that
// is not found falls back to whatever the system offers, whose widths nobody has checked.
TEST_F(WindowLayout, TheWindowsDrawInTahomaOrTheSansThatStandsIn)
{
    TForm1& f = start();
    std::vector<QWidget*> all{&f};
    for (QWidget* w : f.windows().all())
        all.push_back(w);
    for (QWidget* w : all) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QFontInfo drawn(w->font());
        EXPECT_EQ(drawn.pixelSize(), 11);
#ifdef _WIN32
        EXPECT_EQ(drawn.family().toStdString(), "Tahoma");
#else
        EXPECT_TRUE(drawn.family() == "Tahoma" || drawn.family() == "Liberation Sans") << drawn.family().toStdString();
#endif
    }
}

TEST_F(WindowLayout, AutoSizeCaptionKeepsClearOfItsFrame)
{
    TForm1& f = start();
    ASSERT_EQ(f.chAuto->text(), "Auto address and write size");
    // Wine's Tahoma is a drawing of its own with other widths, in which this caption is a few
    // pixels longer than its room; Windows' Tahoma has not been measured here.
    if (!vkt::test::underWine()) {
        EXPECT_LE(captionRight(f.chAuto, f.GroupBox3), f.GroupBox3->contentsRect().right() - 4);
    }
    expectInsideFrame(f.GroupBox3);
}

// Verify, Backup and Erase first share one row under the log, left-aligned with it; Check CRC has
// the Read/Write group's row to itself again. Each caption fits its box, in English and in a
// longer translation.
TEST_F(WindowLayout, FlashOptionsShareOneRowUnderTheLog)
{
    writeFile("language.ini", "[English]\n[Long]\nVerify=Verifizieren\nBackup=Sicherung\nEraseFirst=Erst loeschen\n");
    TForm1& f = start();
    EXPECT_EQ(f.Memo1->geometry(), QRect(180, 13, 310, 301));
    EXPECT_EQ(f.chCrc->parentWidget(), f.GroupBox3);
    EXPECT_EQ(f.chCrc->geometry(), QRect(8, 106, 153, 17));
    expectInsideFrame(f.GroupBox3);
    EXPECT_EQ(f.GroupBox3->geometry(), QRect(4, 120, 169, 128));

    const std::array<QCheckBox*, 3> row{f.chVerify, f.chBackup, f.chEraseFirst};
    EXPECT_EQ(row[0]->x(), f.Memo1->x());
    for (std::size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE(row[i]->objectName().toStdString());
        EXPECT_EQ(row[i]->parentWidget(), &f);
        EXPECT_EQ(row[i]->y(), row[0]->y());
        EXPECT_GT(row[i]->y(), f.Memo1->geometry().bottom());
        EXPECT_LT(row[i]->geometry().bottom(), f.Info->y());
        EXPECT_LE(row[i]->geometry().right(), f.Memo1->geometry().right());
        if (i > 0) {
            EXPECT_GT(row[i]->x(), row[i - 1]->geometry().right());
        }
    }
    for (int language : {0, 1}) {
        f.ComboBox7->setCurrentIndex(language);
        f.ComboBox7Change();
        for (QCheckBox* box : row)
            EXPECT_LE(captionRight(box, &f), box->geometry().right()) << box->text().toStdString();
    }
    EXPECT_EQ(f.chEraseFirst->text(), "Erst loeschen");
}
