// The compare window: the reset on every showing, the two file rows, the report in the memo and
// the verdict in the status, a file that will not open, and the block size field.

#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "ui/AppContext.h"
#include "ui/Compare.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using vkt::BoxIcon;
using vkt::test::ScriptedDialogs;

// Drives the compare window through its own buttons and reads the outcome from its labels, memo
// and combo box. Each test writes small files to a temporary folder, queues their paths as
// scripted dialog answers, clicks the two file buttons and then the compare button. The clicks run
// synchronously, so the results can be checked on the next line. The scripted dialogs are shared
// between fixture and window: they supply file names and record the message boxes shown.
class CompareWindow : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    // The window member is already constructed from ctx when this body runs, so folder and dialogs
    // are filled in here before the window is shown or clicked.
    CompareWindow()
    {
        ctx.folder = dir.path();
        ctx.dialogs = &dialogs;
        window.show();
    }

    QString path(const char* name) const { return filePath(name); }

    // The answer must be queued before the click, because the file dialog is answered during it. A
    // null name queues an empty string, which stands for a cancelled dialog.
    void choose(QPushButton* button, const char* name)
    {
        dialogs.fileNames.push_back(name ? path(name) : QString());
        button->click();
    }

    void chooseBoth(const char* first, const char* second)
    {
        choose(window.bFile1, first);
        choose(window.bFile2, second);
    }

    // Declaration order matters: the window is built from ctx, so it comes last and is destroyed
    // first, while ctx and the dialogs still exist.
    ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    TFCmp window{ctx};
};

// Gives 1, 4, 7 and so on, wrapping at 256. The pattern repeats every 256 bytes and holds one zero
// per period, at index 85 (85 * 3 + 1 = 256).
QByteArray sample(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 3 + 1);
    return bytes;
}

TEST_F(CompareWindow, FileRowsShowPathAndSizeAndOpenTheNextStep)
{
    write("one.bin", sample(1234));
    // An empty file is still a valid choice: its row shows "0 B" and the compare button becomes
    // enabled.
    write("two.bin", QByteArray());
    EXPECT_FALSE(window.fsize1->isVisible());
    EXPECT_FALSE(window.bFile2->isEnabled());

    // Cancelling leaves the row at "--" and does not unlock the second button.
    choose(window.bFile1, nullptr);
    EXPECT_EQ(window.File1->text(), "--");
    EXPECT_FALSE(window.bFile2->isEnabled());

    choose(window.bFile1, "one.bin");
    EXPECT_EQ(window.File1->text(), path("one.bin"));
    EXPECT_EQ(window.fsize1->text(), "1234 B");
    EXPECT_TRUE(window.fsize1->isVisible());
    EXPECT_TRUE(window.bFile2->isEnabled());
    EXPECT_FALSE(window.bCmp->isEnabled());

    choose(window.bFile2, "two.bin");
    EXPECT_EQ(window.File2->text(), path("two.bin"));
    EXPECT_EQ(window.fsize2->text(), "0 B");
    EXPECT_TRUE(window.fsize2->isVisible());
    EXPECT_TRUE(window.bCmp->isEnabled());
}

TEST_F(CompareWindow, ReportGoesToTheMemoAndTheVerdictToTheStatus)
{
    QByteArray changed = sample(0x3000);
    // Flipping all bits guarantees a difference. In 64-byte blocks, 0x1234 falls in block 72,
    // which starts at 72 * 64 = 0x1200.
    changed[0x1234] = static_cast<char>(changed[0x1234] ^ 0xFF);
    write("one.bin", sample(0x3000));
    write("two.bin", changed);
    write("short.bin", sample(10));
    write("long.bin", sample(12));
    chooseBoth("one.bin", "two.bin");

    window.bCmp->click();
    EXPECT_EQ(window.Memo1->toPlainText(), "Different block at offset 0x1200");
    EXPECT_EQ(window.Status->text(), "Different blocks: 1");
    // The label must be wide enough for the whole verdict, or its end would be cut off.
    EXPECT_GE(window.Status->width(), window.Status->fontMetrics().horizontalAdvance(window.Status->text()));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Each run starts from an empty memo.
    window.cBlkSize->setEditText(QStringLiteral("1"));
    window.bCmp->click();
    EXPECT_EQ(window.Memo1->toPlainText(), "Different block at offset 0x1234");

    // The 10 bytes the files share are equal, so only the size message appears and the block count
    // stays 0.
    chooseBoth("short.bin", "long.bin");
    window.bCmp->click();
    EXPECT_EQ(window.Memo1->toPlainText(), "Files have different size.");
    EXPECT_EQ(window.Status->text(), "Different blocks: 0");

    chooseBoth("one.bin", "one.bin");
    window.bCmp->click();
    EXPECT_EQ(window.Memo1->toPlainText(), "");
    EXPECT_EQ(window.Status->text(), "Different blocks: 0");
    EXPECT_TRUE(dialogs.boxes.empty());
}

// Text that is no block size, or a size below 1, compares in blocks of 64 bytes.
TEST_F(CompareWindow, BlockSizeThatIsNoSizeComparesIn64ByteBlocks)
{
    QByteArray changed = sample(0x3000);
    changed[0x1234] = static_cast<char>(changed[0x1234] ^ 0xFF);
    write("one.bin", sample(0x3000));
    write("two.bin", changed);
    chooseBoth("one.bin", "two.bin");
    for (const char* text : {"abc", "0", "-5", ""}) {
        SCOPED_TRACE(text);
        window.cBlkSize->setEditText(QString::fromLatin1(text));
        window.bCmp->click();
        EXPECT_EQ(window.Memo1->toPlainText(), "Different block at offset 0x1200");
        // The fallback applies to the comparison alone; the typed text stays in the field.
        EXPECT_EQ(window.cBlkSize->currentText(), QString::fromLatin1(text));
    }
}

TEST_F(CompareWindow, FileThatWillNotOpenShowsTheBoxAndComparesNothing)
{
    write("one.bin", sample(100));
    write("two.bin", sample(100));
    chooseBoth("one.bin", "two.bin");
    window.cBlkSize->setEditText(QStringLiteral("1"));
    QByteArray changed = sample(100);
    changed[5] = 0;
    // Rewritten after being chosen, so the result shows that the contents are read at the click.
    // Byte 5 was 16 and is now 0.
    write("two.bin", changed);
    window.bCmp->click();
    // The memo must hold text here, otherwise the empty memo expected below would not prove that a
    // failed run clears it.
    ASSERT_EQ(window.Memo1->toPlainText(), "Different block at offset 0x5");

    // Removed files stay removed: the first pass lacks only the second file, the second pass lacks
    // both.
    for (const char* gone : {"two.bin", "one.bin"}) {
        SCOPED_TRACE(gone);
        QFile::remove(path(gone));
        dialogs.boxes.clear();
        window.bCmp->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "VKTFlash");
        EXPECT_EQ(dialogs.boxes[0].text, "Can't open file.");
        EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
        EXPECT_EQ(window.Memo1->toPlainText(), "");
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(CompareWindow, EveryShowingStartsAfreshButKeepsTheBlockSize)
{
    write("one.bin", sample(0x100));
    // The sample's only zero is at index 85, so both 128-byte blocks still differ from the zero
    // fill, giving a count of 2.
    write("two.bin", QByteArray(0x100, '\0'));
    chooseBoth("one.bin", "two.bin");
    window.cBlkSize->setEditText(QStringLiteral("128"));
    window.bCmp->click();
    ASSERT_EQ(window.Status->text(), "Different blocks: 2");

    window.close();
    window.show();
    EXPECT_EQ(window.File1->text(), "--");
    EXPECT_EQ(window.File2->text(), "--");
    EXPECT_FALSE(window.fsize1->isVisible());
    EXPECT_FALSE(window.fsize2->isVisible());
    EXPECT_FALSE(window.bFile2->isEnabled());
    EXPECT_FALSE(window.bCmp->isEnabled());
    EXPECT_TRUE(window.bFile1->isEnabled());
    EXPECT_EQ(window.Status->text(), "Status");
    EXPECT_EQ(window.Memo1->toPlainText(), "");
    EXPECT_EQ(window.cBlkSize->currentText(), "128");
}

// The status is painted before the comparison starts, since the comparison gives the window no
// turn until it ends.
TEST_F(CompareWindow, StatusSaysPleaseWaitWhileComparing)
{
    write("one.bin", sample(64));
    write("two.bin", sample(64));
    chooseBoth("one.bin", "two.bin");
    // A window that is not exposed gets no paint events, so the watch below would record nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct PaintWatch : QObject {
        QLabel* status = nullptr;
        QStringList painted;
        bool cursorSet = false;
        // Runs before the label handles the event, so it records the text about to be painted. The
        // cursor flag stays set once an override cursor has been seen, and returning false lets
        // the painting go on.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == status && event->type() == QEvent::Paint) {
                painted << status->text();
                cursorSet = cursorSet || QApplication::overrideCursor() != nullptr;
            }
            return false;
        }
    } watch;
    watch.status = window.Status;
    window.Status->installEventFilter(&watch);
    window.bCmp->click();
    window.Status->removeEventFilter(&watch);
    // Looks for the text among all recorded paints, since the label may be painted more than once
    // during the click.
    EXPECT_TRUE(watch.painted.contains("Please wait... comparing files")) << watch.painted.join('|').toStdString();
    EXPECT_TRUE(watch.cursorSet);
    EXPECT_EQ(window.Status->text(), "Different blocks: 0");
}

} // namespace
