// The hex editor's aids: tool bar pictures that show their actions, the unsaved-changes mark in
// the caption, the status line with the cursor's offset and the selection's length, and Go to.

#include "support/Modal.h"
#include "support/ScriptedDialogs.h"
#include "tools/HexPosition.h"
#include "ui/AppContext.h"
#include "ui/HexEditor.h"
#include "ui/HexView.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using vkt::hex::parseOffset;
using vkt::hex::positionText;

// Checks offset formatting and parsing as plain functions, then drives a real editor window
// through its buttons, keys and view, reading results back from the caption, the status label and
// the cursor. Each fixture test gets its own temporary folder, scripted dialogs and window, so a
// test that needs file data calls openFile first. File names are queued before the click that uses
// them, and message boxes collect in dialogs.boxes for checking. goTo instead answers a live input
// box while the key press that opened it is still being handled.
TEST(HexPosition, StatusTextAndOffsets)
{
    EXPECT_EQ(positionText(0, 0), "Offset: 0x0 (0)");
    EXPECT_EQ(positionText(0x1A2B, 16), "Offset: 0x1A2B (6699)   Selection: 16 bytes");
    EXPECT_EQ(positionText(0x10, 1), "Offset: 0x10 (16)   Selection: 1 byte");

    // A bare number is decimal, so "1A2B" is refused while "0x1A2B", "$ff" and "1A2Bh" are read as
    // hex. UINT64_MAX is the largest value taken; one more, in hex or decimal, gives nullopt
    // instead of wrapping to 0.
    const struct {
        const char* text;
        std::optional<uint64_t> value;
    } offsets[] = {
        {"0x1A2B", 0x1A2B}, {"0X1a2b", 0x1A2B}, {"$ff", 0xFF}, {"1A2Bh", 0x1A2B}, {"6699", 6699},
        {"  42 ", 42}, {"0xFFFFFFFFFFFFFFFF", UINT64_MAX}, {"0x10000000000000000", std::nullopt},
        {"18446744073709551616", std::nullopt}, {"1A2B", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt},
        {"-5", std::nullopt}, {"12 34", std::nullopt}, {"h", std::nullopt},
    };
    for (const auto& o : offsets)
        EXPECT_EQ(parseOffset(o.text), o.value) << o.text;
}

namespace {

class HexAids : public ::testing::Test {
protected:
    HexAids()
    {
        ctx.folder = dir.path();
        ctx.dialogs = &dialogs;
        window.show();
    }

    void openFile(const char* name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        // A failed ASSERT here returns from this helper only; the calling test carries on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        // Closing flushes the buffered bytes, so the editor finds the whole file when the click
        // opens it.
        f.close();
        dialogs.fileNames.push_back(dir.filePath(name));
        window.bOpen->click();
    }

    // Types `text` into the Go to box and confirms it.
    void goTo(const QString& text)
    {
        // Must be set up before the key press: the box blocks inside keyClick until something
        // accepts it.
        vkt::test::WhenModal answer([text](QWidget* box) {
            auto* input = qobject_cast<QInputDialog*>(box);
            ASSERT_NE(input, nullptr);
            input->setTextValue(text);
            input->accept();
        });
        // Ctrl+G as the user presses it: the window's shortcut needs the window active.
        QApplication::setActiveWindow(&window);
        window.Hex1->setFocus();
        QTest::keyClick(window.Hex1, Qt::Key_G, Qt::ControlModifier);
        EXPECT_TRUE(answer.seen());
    }

    QTemporaryDir dir;
    vkt::test::ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    // Declared last because it is built from ctx; it is also destroyed first, while ctx and
    // dialogs still exist.
    TFHexEdit window{ctx};
};

} // namespace

TEST_F(HexAids, ToolBarPicturesShowTheirActionsAndDifferFromEachOther)
{
    const struct {
        QToolButton* button;
        const char* icon;
    } buttons[] = {
        {window.bCut, "edit-cut"},       {window.bCopy, "edit-copy"},          {window.bPaste, "edit-paste"},
        {window.bFind, "edit-find"},     {window.bFindnext, "go-down-search"}, {window.bGoto, "go-jump"},
    };
    std::vector<QImage> pictures;
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->icon().name(), QString::fromLatin1(b.icon)) << b.button->objectName().toStdString();
        const QImage picture = b.button->icon().pixmap(20, 20).toImage();
        // Each picture is compared with all earlier ones, so two icons that both draw nothing also
        // fail as equal.
        for (const QImage& other : pictures)
            EXPECT_NE(picture, other) << b.button->objectName().toStdString();
        pictures.push_back(picture);
    }
}

TEST_F(HexAids, CaptionMarksUnsavedChanges)
{
    openFile("data.bin", QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ data.bin ]");
    window.Hex1->setFocus();
    QTest::keyClicks(window.Hex1, "a");
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ *data.bin ]");
    // Undo returns to the bytes on disk, so the mark goes; redo brings the difference back.
    window.bUndo->click();
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ data.bin ]");
    window.bRedo->click();
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ *data.bin ]");
    window.bSave->click();
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ data.bin ]");
}

TEST_F(HexAids, StatusLineFollowsTheCursorAndTheSelection)
{
    openFile("data.bin", QByteArray(0x100, '\x11'));
    EXPECT_EQ(window.Position->text(), "Offset: 0x0 (0)");
    window.Hex1->seek(0x23);
    EXPECT_EQ(window.Position->text(), "Offset: 0x23 (35)");
    window.Hex1->setSelStart(0x10);
    // The end is inclusive: 0x1F - 0x10 + 1 = 16 bytes.
    window.Hex1->setSelEnd(0x1F);
    EXPECT_EQ(window.Position->text(), "Offset: 0x10 (16)   Selection: 16 bytes");
    QTest::keyClick(window.Hex1, Qt::Key_Right);
    EXPECT_TRUE(window.Position->text().startsWith("Offset: 0x11 (17)")) << window.Position->text().toStdString();
}

TEST_F(HexAids, GoToMovesTheCursorToTheOffsetTyped)
{
    openFile("data.bin", QByteArray(0x100, '\x22'));
    goTo("0x40");
    EXPECT_EQ(window.Hex1->cursorPos(), 0x40u);
    EXPECT_FALSE(window.Hex1->hasSelection());
    // No prefix, so this is decimal 17, not 0x17 (23).
    goTo("17");
    EXPECT_EQ(window.Hex1->cursorPos(), 17u);
    // A valid offset beyond the 256 bytes is clamped to 0xFF without a box, unlike unreadable
    // text, which leaves the cursor alone and reports an error.
    goTo("0x12345");
    EXPECT_EQ(window.Hex1->cursorPos(), 0xFFu) << "past the end: the last byte";
    EXPECT_TRUE(dialogs.boxes.empty());

    goTo("zz");
    EXPECT_EQ(window.Hex1->cursorPos(), 0xFFu);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "\"zz\" is not an offset.");
    EXPECT_EQ(dialogs.boxes[0].icon, vkt::BoxIcon::Critical);
}
