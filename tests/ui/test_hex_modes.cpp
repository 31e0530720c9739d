// The hex editor's editing modes: a file opens in overwrite mode, where typing, pasting, Cut,
// Delete and Backspace leave the size as it is; the Insert key switches to insert mode, where
// the size may change; the status line shows the mode and the size, and the close prompt names
// a changed size.

#include "support/ScriptedDialogs.h"
#include "tools/HexDocument.h"
#include "ui/AppContext.h"
#include "ui/HexEditor.h"
#include "ui/HexView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using vkt::BoxAnswer;

class HexModes : public ::testing::Test {
protected:
    HexModes()
    {
        ctx.folder = dir.path();
        ctx.dialogs = &dialogs;
        window.show();
    }

    void openFile(const QByteArray& bytes)
    {
        QFile f(dir.filePath("data.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        dialogs.fileNames.push_back(dir.filePath("data.bin"));
        window.bOpen->click();
        window.Hex1->setFocus();
    }

    QByteArray content()
    {
        auto& doc = window.document();
        QByteArray out(static_cast<qsizetype>(doc.size()), Qt::Uninitialized);
        doc.read(0, static_cast<std::size_t>(out.size()), reinterpret_cast<uint8_t*>(out.data()));
        return out;
    }

    QString status() const { return window.EditState->text(); }

    QTemporaryDir dir;
    vkt::test::ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    TFHexEdit window{ctx};
};

TEST_F(HexModes, OverwriteModeKeepsTheSizeWhateverTheUserDoes)
{
    openFile(QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_FALSE(window.Hex1->insertMode());
    EXPECT_EQ(status(), "OVR   Size: 4 bytes");

    // Typing over bytes, then on at the end: the bytes change, nothing is added.
    window.Hex1->seek(2);
    QTest::keyClicks(window.Hex1, "ffee77");
    EXPECT_EQ(content(), QByteArray("\x01\x02\xFF\xEE", 4));
    QTest::keyClick(window.Hex1, Qt::Key_End, Qt::ControlModifier);   // past the last byte
    EXPECT_EQ(window.Hex1->cursorPos(), 4u);
    QTest::keyClicks(window.Hex1, "12");
    EXPECT_EQ(content(), QByteArray("\x01\x02\xFF\xEE", 4));

    // Cut is refused (Copy is not), Delete and Backspace remove nothing.
    window.Hex1->setSelStart(0);
    window.Hex1->setSelEnd(1);
    EXPECT_TRUE(window.bCopy->isEnabled());
    EXPECT_FALSE(window.bCut->isEnabled());
    window.bCopy->click();
    window.Cut->trigger();
    QTest::keyClick(window.Hex1, Qt::Key_Delete);
    QTest::keyClick(window.Hex1, Qt::Key_Backspace);
    EXPECT_EQ(content(), QByteArray("\x01\x02\xFF\xEE", 4));

    // A paste writes over the bytes from the selection's start, as far as the data goes.
    window.Hex1->setSelStart(2);
    window.Hex1->setSelEnd(3);
    window.bPaste->click();
    EXPECT_EQ(content(), QByteArray("\x01\x02\x01\x02", 4));
    window.Hex1->setSelStart(3);
    window.bPaste->click();
    EXPECT_EQ(content(), QByteArray("\x01\x02\x01\x01", 4));
    EXPECT_EQ(status(), "OVR   Size: 4 bytes");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(HexModes, InsertKeyTogglesInsertModeWhereTheSizeChanges)
{
    openFile(QByteArray("\x01\x02\x03\x04", 4));
    QTest::keyClick(window.Hex1, Qt::Key_Insert);
    EXPECT_TRUE(window.Hex1->insertMode());
    EXPECT_EQ(status(), "INS   Size: 4 bytes");

    QTest::keyClick(window.Hex1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(window.Hex1, "aabb");   // appended at the end
    window.Hex1->seek(0);
    QTest::keyClicks(window.Hex1, "cc");     // inserted before the first byte
    EXPECT_EQ(content(), QByteArray("\xCC\x01\x02\x03\x04\xAA\xBB", 7));
    EXPECT_EQ(status(), "INS   Size: 7 bytes");

    window.Hex1->setSelStart(1);
    window.Hex1->setSelEnd(2);
    EXPECT_TRUE(window.bCut->isEnabled());
    window.bCut->click();
    EXPECT_EQ(content(), QByteArray("\xCC\x03\x04\xAA\xBB", 5));
    EXPECT_EQ(status(), "INS   Size: 5 bytes");

    // And back: overwrite again, the size stays.
    QTest::keyClick(window.Hex1, Qt::Key_Insert);
    EXPECT_EQ(status(), "OVR   Size: 5 bytes");
    QTest::keyClick(window.Hex1, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(window.Hex1, "99");
    EXPECT_EQ(window.document().size(), 5u);
}

TEST_F(HexModes, ANewDocumentWithoutAFileTakesTypedBytes)
{
    EXPECT_EQ(status(), "INS   Size: 0 bytes");
    window.Hex1->setFocus();
    QTest::keyClicks(window.Hex1, "0102");
    EXPECT_EQ(content(), QByteArray("\x01\x02", 2));
    EXPECT_EQ(status(), "INS   Size: 2 bytes");
}

TEST_F(HexModes, TheSaveQuestionNamesAChangedSize)
{
    openFile(QByteArray("\x01\x02\x03\x04", 4));
    QTest::keyClicks(window.Hex1, "ff");
    dialogs.answers.push_back(BoxAnswer::Cancel);
    window.close();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Save changes?");   // the size stays: the Part's question alone

    QTest::keyClick(window.Hex1, Qt::Key_Insert);
    QTest::keyClicks(window.Hex1, "eeee");
    dialogs.answers.push_back(BoxAnswer::Yes);
    window.close();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, "Save changes?\n\nThe size changes from 4 to 6 bytes.");
    EXPECT_EQ(dialogs.boxes[1].title, "VKTFlash HexEdit");

    // Saved: the new size is the file's, and the next question compares with it.
    window.show();
    window.Hex1->setFocus();
    window.Hex1->setSelStart(0);
    window.Hex1->setSelEnd(0);
    window.bCut->click();
    dialogs.answers.push_back(BoxAnswer::Cancel);
    window.close();
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(dialogs.boxes[2].text, "Save changes?\n\nThe size changes from 6 to 5 bytes.");
}

} // namespace
