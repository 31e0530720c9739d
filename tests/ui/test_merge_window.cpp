// The merge window: the order its buttons open up in, the model switch, the merge itself, the
// size message, a file that will not open, and the reset on every close.

#include "support/AppFixture.h"
#include "support/Modal.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"
#include "ui/AppContext.h"
#include "ui/flasher.h"
#include "ui/merge.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using vkt::BoxIcon;
using vkt::test::ScriptedDialogs;

// Drives the merge window through its real buttons, with scripted answers in place of the file
// dialogs, and checks the window and the files left on disk. Each choice queues one file name and
// clicks a button; the state is then read back as a short string of enabled buttons, the labels,
// the stored paths and the recorded message boxes. Tests that merge write their inputs to a
// temporary folder first, while those about button order can use names with no file behind them.
// The last test repeats a merge with the window opened modally from the main window.
class MergeWindow : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    MergeWindow()
    {
        // Members are built before this body runs, so window already exists when ctx is filled.
        // The scripted dialogs reach it because it looks them up through ctx later, not while it
        // is being constructed.
        ctx.folder = dir.path();
        ctx.dialogs = &dialogs;
        window.show();
    }

    QString path(const char* name) const { return filePath(name); }

    QByteArray read(const char* name) const
    {
        // A missing file and an empty one both come back as an empty array, so a test that needs
        // to know whether a file exists has to ask QFile::exists instead.
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Clicks a button with the dialog answering `name` (nullptr: the user cancels).
    void choose(QPushButton* button, const char* name)
    {
        // One answer is queued per click. Qt ignores click() on a disabled button, so the answer
        // would stay in the queue and be there for a later dialog; check enabled() first when in
        // doubt.
        dialogs.fileNames.push_back(name ? path(name) : QString());
        button->click();
    }

    // Which of file 2, file 3 and Merge can be pressed.
    std::string enabled() const
    {
        // The position is fixed and a dash marks a disabled button: "2-M" means file 2 and Merge
        // can be pressed while file 3 cannot.
        std::string s;
        s += window.BitBtn2->isEnabled() ? "2" : "-";
        s += window.BitBtn3->isEnabled() ? "3" : "-";
        s += window.bMerge2->isEnabled() ? "M" : "-";
        return s;
    }

    // Leaves the model radio buttons out on purpose, since the chosen model outlives a close;
    // tests that care check vkr themselves.
    void expectReset() const
    {
        EXPECT_EQ(enabled(), "---");
        EXPECT_TRUE(window.BitBtn1->isEnabled());
        for (const QLabel* label : {window.Label1, window.Label2, window.Label3})
            EXPECT_EQ(label->text(), "---");
        EXPECT_TRUE(window.FileName1.isEmpty());
        EXPECT_TRUE(window.FileName2.isEmpty());
        EXPECT_TRUE(window.FileName3.isEmpty());
    }

    // Members are built from top to bottom, and window takes ctx in its constructor, so ctx has to
    // stay declared above it.
    ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    TFMerge window{ctx};
};

TEST_F(MergeWindow, ButtonsOpenUpInOrderAndFollowTheModel)
{
    EXPECT_EQ(enabled(), "---");
    choose(window.BitBtn1, nullptr);
    EXPECT_EQ(enabled(), "---");
    EXPECT_EQ(window.Label1->text(), "---");

    choose(window.BitBtn1, "one.bin");
    // The full path is stored while the label shows the bare file name. No file of this name was
    // written, so choosing does not depend on the file being there.
    EXPECT_EQ(window.FileName1, path("one.bin"));
    EXPECT_EQ(window.Label1->text(), "one.bin");
    EXPECT_EQ(enabled(), "2--");

    // File 1 again for file 2: ignored, Merge stays shut.
    choose(window.BitBtn2, "one.bin");
    EXPECT_EQ(window.Label2->text(), "---");
    EXPECT_TRUE(window.FileName2.isEmpty());
    EXPECT_EQ(enabled(), "2--");

    // Switching before file 2 is chosen changes nothing.
    window.vkr->click();
    EXPECT_EQ(enabled(), "2--");
    window.vkt->click();
    EXPECT_EQ(enabled(), "2--");

    choose(window.BitBtn2, "two.bin");
    EXPECT_EQ(window.Label2->text(), "two.bin");
    EXPECT_EQ(enabled(), "2-M");

    // With two files chosen, this model still lacks its third: file 3 opens and Merge shuts, "2-M"
    // becoming "23-". Switching back needs two files again and restores "2-M".
    window.vkr->click();
    EXPECT_EQ(enabled(), "23-");
    window.vkt->click();
    EXPECT_EQ(enabled(), "2-M");
    window.vkr->click();

    // File 3 may be neither file 1 nor file 2.
    choose(window.BitBtn3, "one.bin");
    choose(window.BitBtn3, "two.bin");
    EXPECT_EQ(window.Label3->text(), "---");
    EXPECT_EQ(enabled(), "23-");
    choose(window.BitBtn3, "three.bin");
    EXPECT_EQ(window.Label3->text(), "three.bin");
    EXPECT_EQ(enabled(), "23M");

    // Leaving the three-file model shuts button 3 but keeps the file chosen for it, which is why
    // switching back gives "23M" at once without another dialog.
    window.vkt->click();
    EXPECT_EQ(enabled(), "2-M");
    window.vkr->click();
    EXPECT_EQ(enabled(), "23M");
    // The refused duplicates above were dropped silently, with no message box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

// In VKR3010 mode file 2 opens file 3, not Merge; a same-path choice keeps the earlier file 2.
TEST_F(MergeWindow, SecondChoiceOfTheSamePathKeepsTheEarlierFile)
{
    window.vkr->click();
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    EXPECT_EQ(enabled(), "23-");
    choose(window.BitBtn2, "one.bin");
    EXPECT_EQ(window.FileName2, path("two.bin"));
    EXPECT_EQ(window.Label2->text(), "two.bin");
}

// The two-file merge takes two bytes from each file in turn and swaps each pair: 01 02 gives 02
// 01, then 05 06 gives 06 05, then 04 03 and 08 07.
TEST_F(MergeWindow, InterleaveWritesTheChosenFileAndClosesTheWindow)
{
    write("one.bin", QByteArray::fromHex("01020304"));
    write("two.bin", QByteArray::fromHex("05060708"));
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    choose(window.bMerge2, "out.bin");
    EXPECT_EQ(read("out.bin").toHex(' '), "02 01 06 05 04 03 08 07");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(window.isVisible());
    expectReset();
    // A null override cursor shows that no wait cursor was left behind after the merge.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The three-file merge joins the files end to end, so sizes may differ and a file may be empty:
// "abc", nothing and "defgh" give "abcdefgh".
TEST_F(MergeWindow, AppendWritesTheThreeFilesAndTheModelSurvivesTheClose)
{
    write("one.bin", "abc");
    write("two.bin", "");
    write("three.bin", "defgh");
    window.vkr->click();
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    choose(window.BitBtn3, "three.bin");
    choose(window.bMerge2, "out.bin");
    EXPECT_EQ(read("out.bin"), "abcdefgh");
    EXPECT_FALSE(window.isVisible());
    expectReset();
    EXPECT_TRUE(window.vkr->isChecked());
}

TEST_F(MergeWindow, DifferentSizesShowTheMessageLeaveTheOutputAsItWasAndClose)
{
    write("one.bin", QByteArray(4, 'a'));
    write("two.bin", QByteArray(6, 'b'));
    write("out.bin", "an older merge");
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    choose(window.bMerge2, "out.bin");
    // Must be an ASSERT: the lines below index boxes[0], which would be out of range if no box had
    // been shown.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Error");
    EXPECT_EQ(dialogs.boxes[0].text, "Files should have the same size!!!");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
    EXPECT_EQ(read("out.bin"), "an older merge");
    EXPECT_FALSE(window.isVisible());
    expectReset();
}

// A file that went away after it was chosen: the error names it, nothing is written, and the
// window stays open with its choices for another try.
TEST_F(MergeWindow, FileThatWillNotOpenKeepsTheWindowAndItsChoices)
{
    write("one.bin", "abcd");
    write("two.bin", "efgh");
    window.vkr->click();
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    // three.bin is not written before this point, so the merge fails on its third input after the
    // first two are present.
    choose(window.BitBtn3, "three.bin");
    choose(window.bMerge2, "out.bin");

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "VKT Flasher");
    EXPECT_EQ(dialogs.boxes[0].text, "Cannot open file " + path("three.bin"));
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
    EXPECT_FALSE(QFile::exists(path("out.bin")));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.Label3->text(), "three.bin");
    EXPECT_EQ(enabled(), "23M");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Once the file is there, the same choices merge.
    write("three.bin", "ijkl");
    // Just the save name is queued here. The three inputs come from the choices the window kept
    // after the failure.
    choose(window.bMerge2, "out.bin");
    EXPECT_EQ(read("out.bin"), "abcdefghijkl");
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MergeWindow, OutputThatCannotBeCreatedIsNamed)
{
    write("one.bin", "abcd");
    write("two.bin", "efgh");
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    // The subfolder does not exist, so the output cannot be created even though both inputs are
    // readable and equal in size.
    choose(window.bMerge2, "no-folder/out.bin");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Cannot create file " + path("no-folder/out.bin"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(enabled(), "2-M");
}

TEST_F(MergeWindow, CancelledSaveDialogDoesNothing)
{
    choose(window.BitBtn1, "one.bin");
    choose(window.BitBtn2, "two.bin");
    choose(window.bMerge2, nullptr);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(enabled(), "2-M");
    // Neither input exists on disk, so a merge that went ahead would have raised an error box; an
    // empty list shows it stopped at the dialog.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MergeWindow, EveryCloseResets)
{
    // The unary plus turns each lambda into a plain function pointer. Without it the three would
    // have different types and the braced list could not be deduced.
    for (auto closeIt : {+[](TFMerge& w) { w.Button2->click(); }, +[](TFMerge& w) { w.reject(); },
                         +[](TFMerge& w) { w.close(); }}) {
        window.show();
        window.vkr->click();
        choose(window.BitBtn1, "one.bin");
        choose(window.BitBtn2, "two.bin");
        choose(window.BitBtn3, "three.bin");
        // A reset proves something only if there was state to clear, so the pass stops here unless
        // all three choices were taken.
        ASSERT_EQ(enabled(), "23M");
        closeIt(window);
        EXPECT_FALSE(window.isVisible());
        expectReset();
        EXPECT_TRUE(window.vkr->isChecked());
    }
}

// Opened the way the program opens it: modal from the main window's tools page; the merge ends
// the modal loop.
class MergeFromMainWindow : public vkt::test::AppFixture {};

TEST_F(MergeFromMainWindow, MergeEndsTheModalWindow)
{
    writeFile("one.bin", QByteArray::fromHex("01020304"));
    writeFile("two.bin", QByteArray::fromHex("05060708"));
    TForm1& f = start();
    TFMerge& merge = *f.windows().merge;
    // Has to be set up before bMerge is clicked, because that click does not return until the
    // modal window has closed; the choices must be made from inside its loop.
    vkt::test::WhenModal inside([&](QWidget*) {
        dialogs.fileNames = {path("one.bin"), path("two.bin"), path("out.bin")};
        merge.BitBtn1->click();
        merge.BitBtn2->click();
        merge.bMerge2->click();
    });
    f.bNext->click();
    f.bMerge->click();
    EXPECT_TRUE(inside.seen());
    EXPECT_EQ(inside.className(), "TFMerge");
    EXPECT_FALSE(merge.isVisible());
    EXPECT_EQ(readFile("out.bin").toHex(' '), "02 01 06 05 04 03 08 07");
}

} // namespace
