// The hex editor window and its find dialog: opening and the caption, Save and Save as, a file
// changed by another program (told on Save and on coming back to the window, with reload and
// Save as), files that are not regular, the close prompt's answers, typing through the view,
// find and find next with their boxes and code page, the clipboard and its limit, and the find
// dialog's keys.

#include "support/Modal.h"
#include "support/ScriptedDialogs.h"
#include "tools/HexDocument.h"
#include "tools/special_files.h"
#include "ui/AppContext.h"
#include "ui/HexEditor.h"
#include "ui/HexFind.h"
#include "ui/HexView.h"
#include "support/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <vector>

namespace {

using vkt::BoxAnswer;
using vkt::BoxIcon;
using vkt::test::ScriptedDialogs;
using vkt::test::WhenModal;

class HexWindow : public ::testing::Test {
protected:
    HexWindow()
    {
        ctx.folder = dir.path();
        ctx.dialogs = &dialogs;
        window.show();
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void write(const char* name, const QByteArray& bytes, qint64 size = -1) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (size >= 0) {
            ASSERT_TRUE(f.resize(size));
        }
        f.write(bytes);
    }

    QByteArray read(const char* name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void open(const char* name)
    {
        dialogs.fileNames.push_back(path(name));
        window.bOpen->click();
    }

    QByteArray content()
    {
        auto& doc = window.document();
        QByteArray out(static_cast<qsizetype>(doc.size()), Qt::Uninitialized);
        doc.read(0, out.size(), reinterpret_cast<uint8_t*>(out.data()));
        return out;
    }

    // Find through the dialog, the way a user does it.
    void findWith(const char* input, bool text, bool ignoreCase)
    {
        findWith(QString::fromLatin1(input), text, ignoreCase);
    }
    void findWith(const QString& input, bool text, bool ignoreCase)
    {
        WhenModal modal([&](QWidget* w) {
            auto* find = static_cast<TFFind*>(w);
            find->Edit1->setText(input);
            find->chText->setChecked(text);
            find->chCase->setChecked(ignoreCase);
            find->bFind->click();
            // Input that is no search keeps the dialog open after its box; the user gives up.
            findStayedOpen = find->isVisible();
            if (findStayedOpen)
                find->bCancel->click();
        });
        window.bFind->click();
        EXPECT_EQ(modal.className(), "TFFind");
    }
    bool findStayedOpen = false;

    std::pair<uint64_t, uint64_t> selection() const
    {
        return {window.Hex1->selectionStart(), window.Hex1->selectionLength()};
    }

    // The window comes to the front again, as after the user worked in another program.
    void activate()
    {
        QEvent activation(QEvent::WindowActivate);
        QApplication::sendEvent(&window, &activation);
        QCoreApplication::processEvents();
    }

    // Writes the file anew in place, with a later time: another program's write.
    void rewriteInPlace(const char* name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }

    void expectChangedBox(std::size_t index, vkt::BoxButtons buttons)
    {
        ASSERT_GT(dialogs.boxes.size(), index);
        const vkt::test::ShownBox& box = dialogs.boxes[index];
        EXPECT_EQ(box.title, "VKTFlash HexEdit");
        EXPECT_TRUE(box.text.startsWith(path("data.bin") + " was changed by another program since it was opened"))
            << box.text.toStdString();
        EXPECT_EQ(box.icon, BoxIcon::Warning);
        EXPECT_EQ(box.buttons, buttons);
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    TFHexEdit window{ctx};
};

TEST_F(HexWindow, OpenSetsTheCaptionAndSaveWaitsForAChange)
{
    write("data.bin", "\x01\x02\x03\x04");
    EXPECT_FALSE(window.bSave->isEnabled());
    EXPECT_FALSE(window.bUndo->isEnabled());
    open("data.bin");
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ data.bin ]");
    EXPECT_EQ(window.CurrentFile, path("data.bin"));
    EXPECT_FALSE(window.bSave->isEnabled());

    window.Hex1->setFocus();
    QTest::keyClicks(window.Hex1, "a");   // the high nibble of the first byte
    EXPECT_EQ(content(), QByteArray("\xA1\x02\x03\x04"));
    EXPECT_TRUE(window.bSave->isEnabled());
    QTest::keyClicks(window.Hex1, "bc");
    EXPECT_EQ(content(), QByteArray("\xAB\xC2\x03\x04"));
    window.bUndo->click();   // the typing run is one step
    EXPECT_EQ(content(), QByteArray("\x01\x02\x03\x04"));
    EXPECT_FALSE(window.bSave->isEnabled());
    EXPECT_TRUE(window.bRedo->isEnabled());

    dialogs.fileNames.push_back(path("missing.bin"));
    window.bOpen->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
    EXPECT_TRUE(dialogs.boxes[0].text.contains(path("missing.bin"))) << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ data.bin ]");
    EXPECT_EQ(content(), QByteArray("\x01\x02\x03\x04"));
}

TEST_F(HexWindow, SaveAsThenSaveWritesTheNewFile)
{
    write("data.bin", "\x01\x02\x03\x04");
    open("data.bin");
    QTest::keyClicks(window.Hex1, "ff");
    dialogs.fileNames.push_back(path("copy.bin"));
    window.bSaveas->click();
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ copy.bin ]");
    EXPECT_EQ(window.CurrentFile, path("copy.bin"));
    EXPECT_FALSE(window.bSave->isEnabled());
    EXPECT_EQ(read("copy.bin"), QByteArray("\xFF\x02\x03\x04"));

    QTest::keyClick(window.Hex1, Qt::Key_Insert);
    QTest::keyClicks(window.Hex1, "ee");
    EXPECT_TRUE(window.bSave->isEnabled());
    window.bSave->click();
    EXPECT_EQ(read("copy.bin"), QByteArray("\xFF\xEE\x02\x03\x04"));
    EXPECT_EQ(read("data.bin"), QByteArray("\x01\x02\x03\x04"));
    EXPECT_FALSE(window.bSave->isEnabled());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// The file was moved away while open (typed at 0x30 of 96 bytes, then Ctrl+S):
// Save writes no new file, says why and keeps the edit; the user may go on, or save the edit
// under another name, which takes the bytes from the file that was opened.
TEST_F(HexWindow, SaveOfAFileMovedAwayWritesNothingAndOffersSaveAs)
{
    QByteArray original(96, '\0');
    for (int i = 0; i < 96; ++i)
        original[i] = char(i * 7 + 1);
    write("data.bin", original);
    open("data.bin");
    window.Hex1->setSelStart(0x30);
    QTest::keyClicks(window.Hex1, "5a");
    QByteArray want = original;
    want[0x30] = 0x5A;
    ASSERT_TRUE(QFile::rename(path("data.bin"), path("moved.bin")));

    dialogs.answers = {BoxAnswer::Cancel};
    window.Save->trigger();   // Ctrl+S
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    expectChangedBox(0, vkt::BoxButtons::YesNoCancel);
    EXPECT_FALSE(QFile::exists(path("data.bin")));
    EXPECT_EQ(read("moved.bin"), original);
    EXPECT_EQ(content(), want);
    EXPECT_TRUE(window.bSave->isEnabled());

    dialogs.answers = {BoxAnswer::No};
    dialogs.fileNames.push_back(path("saved.bin"));
    window.bSave->click();
    expectChangedBox(1, vkt::BoxButtons::YesNoCancel);
    EXPECT_EQ(read("saved.bin"), want);
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ saved.bin ]");
    EXPECT_FALSE(window.bSave->isEnabled());
    EXPECT_FALSE(QFile::exists(path("data.bin")));
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// Coming back to the window, the user is told once of each change on disk; Save tells again. Yes
// reloads the file as it is now, the edits gone; without edits the question is a plain yes or no.
TEST_F(HexWindow, ActivationTellsOfAChangedFileOnceAndReloadIsOffered)
{
    write("data.bin", "0123456789");
    open("data.bin");
    QTest::keyClicks(window.Hex1, "ff");
    write("data.bin.new", "abcdefghij");
    ASSERT_TRUE(vkt::test::renameOver(path("data.bin.new"), path("data.bin")));

    activate();
    ASSERT_EQ(dialogs.boxes.size(), 1u);   // answered Ok by the script: go on editing
    expectChangedBox(0, vkt::BoxButtons::YesNoCancel);
    activate();
    EXPECT_EQ(dialogs.boxes.size(), 1u) << "asked again for the same change";
    EXPECT_EQ(content(), QByteArray("\xFF" "123456789"));

    dialogs.answers = {BoxAnswer::Yes};
    window.bSave->click();
    expectChangedBox(1, vkt::BoxButtons::YesNoCancel);
    EXPECT_EQ(read("data.bin"), "abcdefghij");
    EXPECT_EQ(content(), "abcdefghij");
    EXPECT_FALSE(window.bSave->isEnabled());
    EXPECT_FALSE(window.bUndo->isEnabled());

    rewriteInPlace("data.bin", "ABCDEFGHIJ");
    dialogs.answers = {BoxAnswer::Yes};
    activate();
    expectChangedBox(2, vkt::BoxButtons::YesNo);
    EXPECT_EQ(content(), "ABCDEFGHIJ");
    activate();
    EXPECT_EQ(dialogs.boxes.size(), 3u);

    // An unchanged file, saved in place, is saved without a word.
    window.Hex1->setSelStart(0);
    QTest::keyClicks(window.Hex1, "00");
    window.bSave->click();
    activate();
    EXPECT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_EQ(read("data.bin"), QByteArray("\0BCDEFGHIJ", 10));
}

// A FIFO would block the open and a device has no end: neither is opened, and neither is
// replaced by a Save as.
TEST_F(HexWindow, FilesThatAreNotRegularAreNeitherOpenedNorSavedOver)
{
    vkt::test::HeldFifo fifo(path("fifo"));
    ASSERT_EQ(fifo.ok(), vkt::test::hasFifos);
    write("data.bin", "0123");
    open("data.bin");
    QTest::keyClicks(window.Hex1, "ee");
    const QString notOpened = QStringLiteral("Cannot open file \"%1\". It is not a regular file.");
    const QString notCreated = QStringLiteral("Cannot create file \"%1\". It exists and is not a regular file.");
    struct Case {
        QToolButton* button;
        QString file, says;
    };
    const QString nul = vkt::test::nullDevice();
    std::vector<Case> cases = {
        {window.bOpen, nul, notOpened.arg(nul)},
    };
    if (vkt::test::hasFifos) {
        cases.push_back({window.bOpen, path("fifo"), notOpened.arg(path("fifo"))});
        cases.push_back({window.bSaveas, path("fifo"), notCreated.arg(path("fifo"))});
    } else {
        cases.push_back({window.bSaveas, nul, notCreated.arg(nul)});
    }
    const bool device = vkt::test::runningAsAdministrator() && vkt::test::makeFullDevice(path("full"));
    if (device)
        cases.push_back({window.bSaveas, path("full"), notCreated.arg(path("full"))});
    for (const Case& c : cases) {
        SCOPED_TRACE((c.button->objectName() + ' ' + c.file).toStdString());
        dialogs.boxes.clear();
        dialogs.fileNames.push_back(c.file);
        c.button->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, c.says);
        EXPECT_EQ(window.windowTitle(), "HexEdit  [ *data.bin ]") << "the edits are still unsaved";
        EXPECT_EQ(content(), "\xEE" "123");
        EXPECT_TRUE(window.bSave->isEnabled());
    }
    EXPECT_EQ(vkt::test::isFifo(path("fifo")), vkt::test::hasFifos);
    if (device) {
        EXPECT_TRUE(vkt::test::isCharDevice(path("full")));
    }
}

TEST_F(HexWindow, ClosePromptCancelNoAndYes)
{
    write("data.bin", "\x01\x02");
    open("data.bin");
    QTest::keyClicks(window.Hex1, "99");

    dialogs.answers = {BoxAnswer::Cancel};
    window.bExit->click();
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "VKTFlash HexEdit");
    EXPECT_EQ(dialogs.boxes[0].text, "Save changes?");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Question);

    dialogs.answers = {BoxAnswer::No};
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(read("data.bin"), QByteArray("\x01\x02"));

    // Reopened: the change is still there, unsaved, and undoable.
    window.show();
    EXPECT_EQ(content(), QByteArray("\x99\x02"));
    EXPECT_TRUE(window.bSave->isEnabled());
    EXPECT_TRUE(window.bUndo->isEnabled());
    EXPECT_EQ(window.windowTitle(), "HexEdit  [ *data.bin ]");

    dialogs.answers = {BoxAnswer::Yes};
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(read("data.bin"), QByteArray("\x99\x02"));
    EXPECT_EQ(dialogs.boxes.size(), 3u);

    window.show();
    window.close();   // nothing unsaved: no question
    EXPECT_EQ(dialogs.boxes.size(), 3u);
}

TEST_F(HexWindow, YesWithoutAFileNameKeepsTheWindowOpen)
{
    QTest::keyClicks(window.Hex1, "12");
    EXPECT_FALSE(window.bSave->isEnabled());   // no file name yet
    dialogs.answers = {BoxAnswer::Yes};
    window.close();
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, "No Filename specified");
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Critical);
}

TEST_F(HexWindow, FindNextIsEnabledOnlyWithInput)
{
    TFFind* find = window.findDialog();
    EXPECT_FALSE(window.bFindnext->isEnabled());
    find->Edit1->setText(QStringLiteral("41"));
    EXPECT_TRUE(window.bFindnext->isEnabled());
    find->Edit1->clear();
    EXPECT_FALSE(window.bFindnext->isEnabled());
}

TEST_F(HexWindow, FindSelectsTheMatchAndFindNextOverlaps)
{
    write("data.bin", "zAAAA");
    open("data.bin");
    findWith("AA", true, false);
    EXPECT_EQ(selection(), std::make_pair(uint64_t{1}, uint64_t{2}));
    EXPECT_EQ(window.Hex1->cursorPos(), 1u);
    window.bFindnext->click();
    EXPECT_EQ(selection(), std::make_pair(uint64_t{2}, uint64_t{2}));
    QTest::keyClick(&window, Qt::Key_F3);
    EXPECT_EQ(selection(), std::make_pair(uint64_t{3}, uint64_t{2}));   // the very end, all of it
    EXPECT_TRUE(dialogs.boxes.empty());
    window.bFindnext->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Info");
    EXPECT_EQ(dialogs.boxes[0].text, "Not found");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Information);
    EXPECT_EQ(selection(), std::make_pair(uint64_t{3}, uint64_t{2}));   // left as it was
}

TEST_F(HexWindow, FindInputKindsAndTheirBoxes)
{
    write("data.bin", QByteArray("..aBC..\x0A\x0B..Abc\xDE\xAD\xBE\xEF", 19));
    open("data.bin");
    struct Case {
        const char* input;
        bool text, ignoreCase;
        int64_t at;   // -1: "Not found", -2: "Not a HEX value!!"
    } cases[] = {
        {"0A0b", false, false, 7},          {"0g", false, false, -2},       {"ab cd", false, false, -1},
        {"abc", false, false, -1},          {"Abc", true, true, 2},         {"Abc", true, false, 11},
        {"DE AD BE EF", false, false, 14},  {"DEADBEEF", false, false, 14}, {"\tde\tad  ", false, false, 14},
        {"D E", false, false, -2},          {"DE AD xx", false, false, -2}, {"0A 0B 0", false, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        dialogs.boxes.clear();
        window.Hex1->setSelStart(0);
        findWith(c.input, c.text, c.ignoreCase);
        // Only garbage keeps the dialog open, for the input to be mended.
        EXPECT_EQ(findStayedOpen, c.at == -2);
        if (c.at >= 0) {
            EXPECT_TRUE(dialogs.boxes.empty());
            EXPECT_EQ(window.Hex1->selectionStart(), static_cast<uint64_t>(c.at));
        } else {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, c.at == -1 ? "Not found" : "Not a HEX value!!");
            EXPECT_EQ(dialogs.boxes[0].title, c.at == -1 ? "Info" : "Error");
            EXPECT_FALSE(window.Hex1->hasSelection());
        }
    }

    // After the box the user mends the input in the dialog that stayed open, and Find finds.
    dialogs.boxes.clear();
    bool openAfterBox = false;
    WhenModal mend([&](QWidget* w) {
        auto* find = static_cast<TFFind*>(w);
        find->chText->setChecked(false);
        find->Edit1->setText("DE AD GG");
        find->bFind->click();
        openAfterBox = find->isVisible();
        find->Edit1->setText("AD BE");
        find->bFind->click();
    });
    window.bFind->click();
    EXPECT_TRUE(mend.seen());
    EXPECT_TRUE(openAfterBox);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Not a HEX value!!");
    EXPECT_EQ(selection(), std::make_pair(uint64_t{15}, uint64_t{2}));
    window.findDialog()->Edit1->setText("Abc");
    window.findDialog()->chText->setChecked(true);

    // Cancel searches nothing; the dialog keeps what was typed.
    dialogs.boxes.clear();
    WhenModal cancel([](QWidget* w) { static_cast<TFFind*>(w)->bCancel->click(); });
    window.bFind->click();
    EXPECT_TRUE(cancel.seen());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(window.findDialog()->Edit1->text(), "Abc");
}

// Text is searched for as its bytes in Windows-1252, the code page of the case folding: the euro
// sign is 0x80, not the '?' of Latin-1. A character that code page lacks is refused in words.
TEST_F(HexWindow, TextIsSearchedInWindows1252AndOtherCharactersAreRefused)
{
    write("data.bin", QByteArray("x?1x\x80" "1\xFF", 7));
    open("data.bin");
    const struct {
        QString input;
        bool ignoreCase;
        int64_t at;   // -1: refused
    } cases[] = {
        {QStringLiteral("\u20AC1"), false, 4},
        {QStringLiteral("?1"), false, 1},
        {QStringLiteral("\u0178"), true, 6},   // Y with diaeresis: 0x9F, whose lower case is 0xFF
        {QStringLiteral("1\u2603"), false, -1},
        {QStringLiteral("\u0081"), false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        dialogs.boxes.clear();
        window.Hex1->setSelStart(0);
        findWith(c.input, true, c.ignoreCase);
        if (c.at >= 0) {
            EXPECT_TRUE(dialogs.boxes.empty());
            EXPECT_EQ(window.Hex1->selectionStart(), static_cast<uint64_t>(c.at));
            continue;
        }
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "Error");
        EXPECT_TRUE(dialogs.boxes[0].text.endsWith("is not in the Windows-1252 code page and cannot be searched for."))
            << dialogs.boxes[0].text.toStdString();
        EXPECT_FALSE(window.Hex1->hasSelection());
    }
}

TEST_F(HexWindow, CopyAndPasteThroughTheClipboardWithinItsLimit)
{
    write("data.bin", "0123456789");
    open("data.bin");
    EXPECT_FALSE(window.bCopy->isEnabled());
    window.Hex1->setSelStart(2);
    window.Hex1->setSelEnd(4);
    EXPECT_TRUE(window.bCopy->isEnabled());
    window.bCopy->click();
    EXPECT_TRUE(window.bPaste->isEnabled());
    window.Hex1->setSelStart(9);
    window.Hex1->setInsertMode(true);
    window.bPaste->click();
    EXPECT_EQ(content(), QByteArray("012345678234" "9"));
    window.Hex1->setSelStart(0);
    window.Hex1->setSelEnd(1);
    window.bCut->click();
    EXPECT_EQ(content(), QByteArray("2345678234" "9"));

    write("big.bin", "", TFHexEdit::ClipboardLimit + 1);
    open("big.bin");
    window.Hex1->setInsertMode(true);   // Cut removes bytes in insert mode only
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    window.Hex1->setSelStart(0);
    window.Hex1->setSelEnd(TFHexEdit::ClipboardLimit);
    window.bCut->click();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.contains(QString::number(TFHexEdit::ClipboardLimit)));
    EXPECT_EQ(QApplication::clipboard()->text(), "kept");
    EXPECT_EQ(window.document().size(), TFHexEdit::ClipboardLimit + 1);   // nothing cut
}

TEST(HexFindDialog, EnterFindsEscapeCancelsAndTheInputStays)
{
    ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    ctx.dialogs = &dialogs;
    TFFind find(ctx);
    struct Case {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Enter, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}};
    find.show();
    find.Edit1->setFocus();
    QTest::keyClicks(find.Edit1, "4x");
    find.chText->setChecked(true);
    for (const Case& c : cases) {
        find.show();
        EXPECT_EQ(find.Edit1->text(), "4x");   // kept from the last use
        EXPECT_TRUE(find.chText->isChecked());
        QTest::keyClick(find.Edit1, c.key);
        EXPECT_FALSE(find.isVisible());
        EXPECT_EQ(find.result(), c.result);
    }
}

} // namespace
