// The tool windows as built: caption, client size and the named controls that the language apply
// and the later handlers find by name, with their design texts and places.

#include "support/ScriptedDialogs.h"
#include "ui/AppContext.h"
#include "ui/Compare.h"
#include "ui/fileinfo.h"
#include "ui/HexEditor.h"
#include "ui/HexFind.h"
#include "ui/LabelWidgets.h"
#include "ui/merge.h"
#include "ui/pack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds the tool windows from one table and compares them with what Qt reports. windows() holds a
// WindowRow for each window, with its factory, its expected caption and size, and ControlRows for
// controls looked up by object name. Two tests walk this table: one checks the recorded values,
// the other applies rules of fit to every named control, listed or not. The remaining tests build
// TFInfo or TFCmp directly and check fonts, visibility, label alignment and resizing.
struct ControlRow {
    const char* name;
    const char* container;   // objectName of the parent widget; nullptr: the window itself
    const char* text;
    QRect place;             // a zero size checks the top-left corner only (autosized labels)
};

struct WindowRow {
    const char* cls;
    // A factory and not a window, because the table outlives each test while every window has to
    // be built on the running test's own ctx.
    std::function<std::unique_ptr<QDialog>(vkt::AppContext&)> make;
    const char* title;
    QSize size;
    // False means that the minimum and maximum sizes must be equal.
    bool resizable;
    std::vector<ControlRow> controls;
};

// Gives windows of different classes one common factory type. The caller owns the result and may
// delete it as a QDialog, since QObject's destructor is virtual.
template <typename W>
std::function<std::unique_ptr<QDialog>(vkt::AppContext&)> maker()
{
    return [](vkt::AppContext& ctx) { return std::make_unique<W>(ctx); };
}

// Push buttons, check boxes and radio buttons all go through QAbstractButton. A widget of any
// other kind than the three tested here gives an empty string, so a row for one could only expect
// an empty text.
QString textOf(const QWidget* w)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    return {};
}

// Built on the first call and shared by reference afterwards, so the tests must treat the rows as
// fixed data.
const std::vector<WindowRow>& windows()
{
    static const std::vector<WindowRow> rows = {
        {"TFInfo", maker<TFInfo>(), "Info", {224, 246}, false,
         {{"Label11", "Panel1", "File:", {63, 4, 0, 0}},
          {"Label13", "Panel1", "OK", {96, 19, 0, 0}},
          {"Label1", "GroupBox2", "Size:", {58, 16, 0, 0}},
          {"Label3", "GroupBox2", "Version:", {43, 34, 0, 0}},
          {"bRepair", "GroupBox2", "Repair", {150, 49, 62, 34}},
          {"GroupBox1", nullptr, "Write size", {4, 138, 218, 64}},
          {"bApply1", "GroupBox1", "Apply", {150, 18, 62, 20}},
          {"bApply2", "GroupBox1", "Apply", {150, 39, 62, 20}},
          {"Button1", nullptr, "OK", {67, 216, 89, 25}}}},
        {"TFMerge", maker<TFMerge>(), "Merge files", {297, 187}, false,
         {{"vkt", "GroupBox1", "VKT6010", {}},
          {"vkr", "GroupBox1", "VKR3010", {}},
          {"BitBtn1", "GroupBox1", "File1", {}},
          {"BitBtn2", "GroupBox1", "File2", {}},
          {"BitBtn3", "GroupBox1", "File3", {}},
          {"bMerge2", nullptr, "Merge", {}},
          {"Button2", nullptr, "Cancel", {}}}},
        {"TFCmp", maker<TFCmp>(), "Compare files", {510, 536}, true,
         {{"bFile1", nullptr, "File1", {}}, {"bFile2", nullptr, "File2", {}}, {"bCmp", nullptr, "Compare", {}},
          {"Status", nullptr, "Status", {}}}},
        {"TForm4", maker<TForm4>(), "Pack", {392, 199}, false,
         {{"chAutoOff", "GroupBox1", "Auto data offset", {}},
          {"bUnp", nullptr, "Unpack", {}},
          {"bPack", nullptr, "Pack", {}},
          {"Button1", nullptr, "Exit", {}}}},
        {"TFHexEdit", maker<TFHexEdit>(), "HexEdit", {696, 507}, true,
         {{"bOpen", "ToolBar1", "Open file", {}}, {"bFindnext", "ToolBar1", "Find next", {}}}},
        {"TFFind", maker<TFFind>(), "Find", {203, 114}, false,
         {{"Label1", nullptr, "Enter text or hex data:", {}},
          {"chText", nullptr, "Text", {}},
          {"chCase", nullptr, "Ignore case", {}},
          {"bFind", nullptr, "Find", {}},
          {"bCancel", nullptr, "Cancel", {}}}},
    };
    return rows;
}

class ToolWindowsTest : public ::testing::Test {
protected:
    vkt::test::ScriptedDialogs dialogs;
    vkt::AppContext ctx{QStringLiteral("/nonexistent"), &dialogs, {}};
};

TEST_F(ToolWindowsTest, EachWindowHasItsCaptionSizeAndNamedControls)
{
    for (const WindowRow& row : windows()) {
        SCOPED_TRACE(row.cls);
        std::unique_ptr<QDialog> window = row.make(ctx);
        window->show();
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(row.title));
        EXPECT_EQ(window->size(), row.size);
        EXPECT_EQ(window->minimumSize() == window->maximumSize(), !row.resizable);

        for (const ControlRow& c : row.controls) {
            SCOPED_TRACE(c.name);
            auto* w = window->findChild<QWidget*>(QString::fromLatin1(c.name));
            // Stops the whole test, with the rows still to come, because the lines below
            // dereference w.
            ASSERT_NE(w, nullptr);
            if (c.container) {
                EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(c.container));
            }
            EXPECT_EQ(textOf(w), QString::fromLatin1(c.text));
            if (!c.place.size().isEmpty()) {
                EXPECT_EQ(w->geometry(), c.place);
            } else if (!c.place.isNull()) {
                EXPECT_EQ(w->pos(), c.place.topLeft());
            }
        }
    }
}

// A caption cut off by its control, or a control running over its container's edge, is a fault a
// user sees; it also shows up when a longer text is placed where a short one was designed.
TEST_F(ToolWindowsTest, EveryCaptionFitsItsControlAndEveryControlItsContainer)
{
    for (const WindowRow& row : windows()) {
        SCOPED_TRACE(row.cls);
        std::unique_ptr<QDialog> window = row.make(ctx);
        window->show();
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Nameless children and those with Qt's own qt_ names, such as a scroll area's
            // viewport, are not controls of the design.
            if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            SCOPED_TRACE(w->objectName().toStdString());
            // Both rectangles are in the parent's coordinates, so they compare directly.
            EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << "runs over its container";
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty()) {
                // A push button's own size hint has a style minimum wider than the design places.
                const bool hasIndicator = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
                // A check box or radio button needs room for its mark too, which its size hint
                // includes. For other buttons the text plus 8 pixels must do: one 62 pixels wide
                // takes a caption of up to 54.
                const int needed = hasIndicator ? b->sizeHint().width()
                                                : b->fontMetrics().horizontalAdvance(b->text()) + 8;
                EXPECT_LE(needed, b->width()) << "caption cut off";
            }
            if (auto* l = qobject_cast<QLabel*>(w)) {
                // Of a text with several lines, only the last is measured.
                EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text().section(u'\n', -1)));
            }
        }
    }
}

TEST_F(ToolWindowsTest, FileCheckShowsStatusRedAndBoldAndKeepsItsActionButtonsHidden)
{
    TFInfo info(ctx);
    // The window has to be shown first: isVisible() is false for every child of a hidden window,
    // so the checks on the hidden buttons would pass without proving anything. Button1 being
    // visible confirms that the window is up.
    info.show();
    EXPECT_TRUE(info.Label13->font().bold());
    EXPECT_EQ(info.Label13->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_FALSE(info.Label6->font().bold());
    EXPECT_FALSE(info.bRepair->isVisible());
    EXPECT_FALSE(info.bApply1->isVisible());
    EXPECT_FALSE(info.bApply2->isVisible());
    EXPECT_TRUE(info.Button1->isVisible());
}

TEST_F(ToolWindowsTest, RightAlignedLabelKeepsItsRightEdgeForALongerText)
{
    TFInfo info(ctx);
    // Taken before the text changes. The translation is longer than the design text, so keeping
    // this edge means that the label has to grow to the left.
    const int right = info.Label11->geometry().right();
    const QString translated = QStringLiteral("Nazwa pliku:");
    vkt::setLabelText(info.Label11, translated);
    EXPECT_EQ(info.Label11->text(), translated);
    EXPECT_EQ(info.Label11->geometry().right(), right);
    EXPECT_GE(info.Label11->width(), info.Label11->fontMetrics().horizontalAdvance(translated));

    // File is the opposite case: its left edge stays and the longer name extends it to the right.
    const int left = info.File->x();
    vkt::setLabelText(info.File, QStringLiteral("a_much_longer_file_name.bin"));
    EXPECT_EQ(info.File->x(), left);
    EXPECT_GE(info.File->width(), info.File->fontMetrics().horizontalAdvance(info.File->text()));
}

TEST_F(ToolWindowsTest, CompareReportGrowsWithTheWindow)
{
    TFCmp cmp(ctx);
    cmp.show();
    cmp.resize(700, 800);
    // Lets pending layout events run before the geometry is read.
    QApplication::processEvents();
    // geometry() is relative to the parent, so this comparison holds only while Memo1 sits
    // directly in the window.
    EXPECT_EQ(cmp.Memo1->geometry().bottomRight(), cmp.rect().bottomRight());
    // The window is designed 536 pixels high, so a height above 600 shows that the memo was
    // stretched and not merely moved down.
    EXPECT_GT(cmp.Memo1->height(), 600);
}

} // namespace
