// The main window against a temporary program folder: first start, settings load and save,
// field checks, page switch, model change, F1 and the About box.

#include "core/FileReplace.h"
#include "core/MessageCatalogue.h"
#include "support/AppFixture.h"
#include "support/Modal.h"
#include "ui/about.h"
#include "ui/BusyCursor.h"
#include "ui/Compare.h"
#include "ui/fileinfo.h"
#include "ui/flasher.h"
#include "ui/help.h"
#include "ui/merge.h"
#include "support/Platform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef __unix__
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace vkt;
using namespace vkt::test;

namespace {

class MainWindow : public AppFixture {};

// findChildren goes down through child windows too, so the test on window() keeps out buttons that
// belong to another top-level window. Only the enabled state counts, not visibility: bMerge is
// listed at the first start although its page is hidden. The names are sorted so that a comparison
// does not depend on the order in which the buttons were created.
QStringList enabledButtons(const TForm1& f)
{
    QStringList names;
    for (const QPushButton* b : f.findChildren<QPushButton*>())
        if (b->window() == &f && b->isEnabled())
            names << b->objectName();
    names.sort();
    return names;
}

} // namespace

TEST_F(MainWindow, FirstStartWithoutSettingsOrLanguageFile)
{
    TForm1& f = start();
    EXPECT_EQ(f.windowTitle(), "VKT Flasher v0.5");
    EXPECT_EQ(f.size(), QSize(592, 360));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());

    // Only the start of the entry is compared, so the list may show more text after the port name.
    EXPECT_TRUE(f.ComboBox1->currentText().startsWith("COM1")) << f.ComboBox1->currentText().toStdString();
    EXPECT_EQ(f.ComboBox2->currentText(), "38400");
    EXPECT_EQ(f.ComboBox3->currentText(), "1");
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0000000");
    EXPECT_EQ(f.ComboBox5->currentText(), "0x100000");
    EXPECT_EQ(f.ComboBox6->currentText(), "0x100000");
    EXPECT_FALSE(f.chAuto->isChecked());
    EXPECT_FALSE(f.chCrc->isChecked());
    EXPECT_TRUE(f.chVerify->isChecked());
    EXPECT_TRUE(f.chBackup->isChecked());
    EXPECT_FALSE(f.chEraseFirst->isChecked());
    // Without language.ini the language list is empty and has no current entry; the close then
    // stores this as Language=-1.
    EXPECT_EQ(f.ComboBox7->count(), 0);
    EXPECT_EQ(f.ComboBox7->currentIndex(), -1);
    EXPECT_EQ(f.ComboBox8->currentIndex(), 1);   // VKR3010, while the address is the VKT6010 one

    EXPECT_EQ(f.Info->text(), "Turn off receiver by unplugging from main power.");
    EXPECT_EQ(enabledButtons(f), QStringList({"bAbout", "bCheck", "bCmp", "bConnect", "bExit", "bHex",
                                              "bMerge", "bNext", "bPack"}));
    EXPECT_TRUE(f.pnFlash->isVisible());
    EXPECT_FALSE(f.pnTools->isVisible());
    EXPECT_FALSE(f.Progress->isVisible());
    EXPECT_FALSE(f.Label9->isVisible());

    // English captions, in this window and in the windows the language reaches.
    EXPECT_EQ(f.bWrite->text(), "Write");
    EXPECT_EQ(f.bCmp->text(), "Compare files");
    EXPECT_EQ(f.chAuto->text(), "Auto address and write size");
    EXPECT_EQ(f.chCrc->text(), "Check file CRC");
    EXPECT_EQ(f.chVerify->text(), "Verify");
    EXPECT_EQ(f.chBackup->text(), "Backup");
    EXPECT_EQ(f.chEraseFirst->text(), "Erase first");
    EXPECT_EQ(f.Label2->text(), "Write size");
    EXPECT_EQ(f.Label4->text(), "Read size");
    EXPECT_EQ(f.windows().merge->BitBtn1->text(), "File1");
    EXPECT_EQ(f.windows().merge->BitBtn3->text(), "File3");
    EXPECT_EQ(f.windows().fileInfo->Label11->text(), "File:");
    EXPECT_EQ(f.windows().fileInfo->Label1->text(), "Size:");
    EXPECT_EQ(f.windows().fileInfo->Label3->text(), "Version:");
    EXPECT_EQ(f.windows().compare->windowTitle(), "Compare files");
    EXPECT_EQ(f.windows().sectors->Button1->text(), "Erase sectors");
    // With no language file the message table of the window must be the built-in English one,
    // entry by entry. The index is printed on failure to tell which message differs.
    const MessageTable english = englishMessages();
    for (int i = 0; i < msg::Count; ++i)
        EXPECT_EQ(f.Msg[i].toStdString(), english[i]) << i;

    // Every caption fits its control.
    for (const QAbstractButton* b : f.findChildren<QAbstractButton*>())
        if (b->window() == &f) {
            // A check box needs room for its indicator; a button for a little margin either side.
            const int text = b->fontMetrics().horizontalAdvance(b->text());
            const QStyle* style = b->style();
            // The indicator and its spacing are asked of the style, since they differ from one
            // platform style to another. With an indicator of 13 and a spacing of 6, a check box
            // whose caption is 100 wide needs 119, while a button with that caption needs 106.
            const int needed = qobject_cast<const QCheckBox*>(b)
                                   ? style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
                                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b) + text
                                   : text + 6;
            // The auto-size caption under Wine: see WindowLayout.AutoSizeCaptionKeepsClearOfItsFrame.
            if (!(vkt::test::underWine() && b == f.chAuto)) {
                EXPECT_LE(needed, b->width()) << b->objectName().toStdString();
            }
        }

    EXPECT_FALSE(exists("vktflash.ini"));   // nothing is written before the close
}

// vktflash.ini a FIFO with no writer and language.ini a link to /dev/zero: reading either would
// keep the window from ever appearing. Both are ignored: the window starts with the defaults and
// English, and its close writes nothing through them.
TEST_F(MainWindow, SettingsAndLanguageFilesThatAreNoRegularFilesAreIgnored)
{
#ifdef _WIN32
    VKT_SKIP_ON_WINDOWS("no FIFOs, no /dev/zero");
#else
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("vktflash.ini")).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path("language.ini")));
    // The capture spans start() alone, because the two warnings are expected while the window
    // reads its files.
    testing::internal::CaptureStderr();
    TForm1& f = start();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.ComboBox7->count(), 0);
    EXPECT_EQ(f.ComboBox8->currentIndex(), 1);
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0000000");
    EXPECT_EQ(f.bWrite->text(), "Write");
    for (const char* name : {"vktflash.ini", "language.ini"})
        EXPECT_NE(said.find(path(name).toStdString() + " is not a regular file: it is ignored"), std::string::npos)
            << said;

    f.close();   // the settings cannot be saved: the box says so, and nothing is written
    // lstat looks at the directory entry itself. stat would follow language.ini to the device, and
    // a link replaced by something else could go unnoticed.
    struct stat st{};
    ASSERT_EQ(::lstat(QFile::encodeName(path("vktflash.ini")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::lstat(QFile::encodeName(path("language.ini")).constData(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
#endif
}

// The file shows how the indices are stored: Com counts from 1, so entry 0 goes out as Com=1,
// while BaudRate=1 and Tuner=1 are the plain indices of their lists. Line ends are brought to a
// bare line feed before the comparison, so either kind passes.
TEST_F(MainWindow, CloseWritesTheKeysInOrderIntoANewFile)
{
    TForm1& f = start();
    EXPECT_TRUE(f.close());
    EXPECT_EQ(readFile("vktflash.ini").replace("\r\n", "\n"),
              "[Port]\nCom=1\nBaudRate=1\nDelay=1\n"
              "[General]\nLanguage=-1\nTuner=1\n"
              "[RW]\nWrLen=0x100000\nRdLen=0x100000\nAddress=0xB0000000\nAutoSize=0\nCheckCRC=0\nVerify=1\nBackup=1\n");
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MainWindow, SettingsRoundTripKeepsEveryForeignLine)
{
    // The sections stand in another order than the program writes them, and the file holds a
    // comment, a section and keys that the program does not store (Parity, EraseTimeout). Verify,
    // Backup and Language are left out, to show where missing keys are added.
    const QByteArray before =
        "; my receiver\r\n"
        "[Port]\r\n"
        "Com=2\r\n"
        "Parity=none\r\n"
        "BaudRate=3\r\n"
        "Delay=5\r\n"
        "\r\n"
        "[Notes]\r\n"
        "; keep me\r\n"
        "text=hello\r\n"
        "[RW]\r\n"
        "Address=0xA0800000\r\n"
        "WrLen=0x80000\r\n"
        "RdLen=0x40000\r\n"
        "AutoSize=1\r\n"
        "CheckCRC=1\r\n"
        "EraseTimeout=60000\r\n"
        "[General]\r\n"
        "Tuner=0\r\n";
    writeFile("vktflash.ini", before);
    TForm1& f = start();
    EXPECT_TRUE(f.ComboBox1->currentText().startsWith("COM2")) << f.ComboBox1->currentText().toStdString();
    EXPECT_EQ(f.ComboBox2->currentText(), "115200");
    EXPECT_EQ(f.ComboBox3->currentText(), "5");
    EXPECT_EQ(f.ComboBox4->currentText(), "0xA0800000");
    EXPECT_EQ(f.ComboBox5->currentText(), "0x80000");
    EXPECT_EQ(f.ComboBox6->currentText(), "0x40000");
    EXPECT_TRUE(f.chAuto->isChecked());
    EXPECT_TRUE(f.chCrc->isChecked());
    EXPECT_EQ(f.ComboBox8->currentIndex(), 0);

    // Entry 4 is stored as Com=5, since the port counts from 1. Only the port, the delay and the
    // CRC box change, so the other stored values must come back exactly as they were read.
    f.ComboBox1->setCurrentIndex(4);
    f.ComboBox3->setEditText("10");
    f.chCrc->setChecked(false);
    ASSERT_TRUE(f.close());

    // The expected bytes are made from the original text, so a lost comment, a moved section or a
    // changed line end fails the comparison. Missing keys go to the end of their own section:
    // Verify and Backup after EraseTimeout, Language after Tuner, each with the CRLF of the file.
    QByteArray expected = before;
    expected.replace("Com=2\r\n", "Com=5\r\n").replace("Delay=5\r\n", "Delay=10\r\n");
    expected.replace("CheckCRC=1\r\n", "CheckCRC=0\r\n");
    expected.replace("EraseTimeout=60000\r\n", "EraseTimeout=60000\r\nVerify=1\r\nBackup=1\r\n");
    expected.replace("Tuner=0\r\n", "Tuner=0\r\nLanguage=-1\r\n");
    EXPECT_EQ(readFile("vktflash.ini"), expected);
}

// Verify and Backup are kept in the file and are on without their keys; Erase first is a choice
// of the run and starts clear every time, whatever it was at the close.
TEST_F(MainWindow, VerifyAndBackupAreStoredAndOnWithoutTheirKeysEraseFirstNever)
{
    // The box is a pointer to member, so one row can be applied to the first window and again to
    // the restarted one. ticked is the state expected right after the first start; Verify=yes is
    // no number and counts like a missing key, which leaves the box on.
    struct Case {
        const char* key;
        QCheckBox* TForm1::*box;
        const char* file;
        bool ticked;
    } cases[] = {
        {"Verify", &TForm1::chVerify, "", true},
        {"Verify", &TForm1::chVerify, "[RW]\nCheckCRC=1\n", true},
        {"Verify", &TForm1::chVerify, "[RW]\nVerify=1\n", true},
        {"Verify", &TForm1::chVerify, "[RW]\nVerify=0\n", false},
        {"Verify", &TForm1::chVerify, "[RW]\nVerify=yes\n", true},
        {"Backup", &TForm1::chBackup, "", true},
        {"Backup", &TForm1::chBackup, "[RW]\nBackup=0\n", false},
        {"Backup", &TForm1::chBackup, "[RW]\nBackup=1\nEraseFirst=1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.file);
        QFile::remove(path("vktflash.ini"));
        // An empty string stands for no settings file at all, not for an empty one; the file of
        // the previous row was removed just above.
        if (*c.file)
            writeFile("vktflash.ini", c.file);
        TForm1& f = start();
        EXPECT_EQ((f.*c.box)->isChecked(), c.ticked);
        EXPECT_FALSE(f.chEraseFirst->isChecked());
        (f.*c.box)->setChecked(!c.ticked);
        // Ticked before the close, so that a stored or remembered value would show up at the next
        // start.
        f.chEraseFirst->setChecked(true);
        ASSERT_TRUE(f.close());
        const QByteArray saved = readFile("vktflash.ini").replace("\r\n", "\n");
        // The box was flipped before the close, so the saved digit is the opposite of ticked: the
        // first row starts on, is cleared and must give Verify=0. The line feeds around the key
        // make sure that a whole line matches.
        EXPECT_TRUE(saved.contains(QByteArray("\n") + c.key + "=" + (c.ticked ? "0" : "1") + "\n")) << saved.toStdString();
        // Never written; a line the user put there stays as it was.
        EXPECT_EQ(saved.contains("EraseFirst"), QByteArray(c.file).contains("EraseFirst")) << saved.toStdString();
        // The first window has to be gone before the second start, so that the state seen there
        // comes from the file.
        windows.main.reset();
        TForm1& again = start();
        EXPECT_EQ((again.*c.box)->isChecked(), !c.ticked);
        EXPECT_FALSE(again.chEraseFirst->isChecked());
        windows.main.reset();
    }
    // In a new file the keys follow CheckCRC.
    QFile::remove(path("vktflash.ini"));
    TForm1& f = start();
    f.chVerify->setChecked(false);
    ASSERT_TRUE(f.close());
    EXPECT_TRUE(readFile("vktflash.ini").replace("\r\n", "\n").endsWith("AutoSize=0\nCheckCRC=0\nVerify=0\nBackup=1\n"));
}

TEST_F(MainWindow, VerifyCaptionFromTheLanguageOrEnglish)
{
    writeFile("language.ini", "[First]\n[Second]\nVerify=Pruefen\n[Third]\nConnect=Verbinden\n");
    TForm1& f = start();
    EXPECT_EQ(f.ComboBox7->currentText(), "Second");
    EXPECT_EQ(f.chVerify->text(), "Pruefen");
    // The third section has no Verify key. Its caption must go back to English, not keep the
    // Pruefen of the section chosen before.
    f.ComboBox7->setCurrentIndex(2);
    f.ComboBox7Change();
    EXPECT_EQ(f.bConnect->text(), "Verbinden");
    EXPECT_EQ(f.chVerify->text(), "Verify");
}

// Numbers may be written in hex with 0x or $, and are saved in decimal. Com=0x3 gives entry 2 and
// goes back as Com=3; Com=abc falls back to the first port. A number beyond the list leaves no
// entry selected, index -1, which is saved as Com=0 because the port counts from 1, but as -1 for
// BaudRate and Tuner, which are stored without a shift.
TEST_F(MainWindow, StoredValuesThatDoNotFitTheLists)
{
    struct Case {
        const char* file;
        int port, baud, tuner;
        const char* saved;   // a line the close writes back
    } cases[] = {
        {"[Port]\nCom=0x3\n", 2, 1, 1, "Com=3"},
        {"[Port]\nCom=abc\n", 0, 1, 1, "Com=1"},
        {"[Port]\nCom=9\n", -1, 1, 1, "Com=0"},
        {"[Port]\nBaudRate=$2\n", 0, 2, 1, "BaudRate=2"},
        {"[Port]\nBaudRate=7\n", 0, -1, 1, "BaudRate=-1"},
        {"[General]\nTuner=5\n", 0, 1, -1, "Tuner=-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile("vktflash.ini", c.file);
        TForm1& f = start();
        EXPECT_EQ(f.ComboBox1->currentIndex(), c.port);
        EXPECT_EQ(f.ComboBox2->currentIndex(), c.baud);
        EXPECT_EQ(f.ComboBox8->currentIndex(), c.tuner);
        ASSERT_TRUE(f.close());
        EXPECT_TRUE(readFile("vktflash.ini").contains(QByteArray(c.saved) + "\n"));
        windows.main.reset();
    }
}

TEST_F(MainWindow, DelayThatIsNoNumberStopsTheCloseUntilMended)
{
    writeFile("vktflash.ini", "[Port]\nCom=1\nBaudRate=1\nDelay=abc\n[RW]\nAddress=0xA0800000\n");
    TForm1& f = start();
    EXPECT_EQ(f.ComboBox3->currentText(), "abc");
    // One edit lies before Delay in the order of saving and one after it. When the close fails,
    // the file must already hold Com=3 but still the old address.
    f.ComboBox1->setCurrentIndex(2);
    f.ComboBox4->setEditText("0xA0900000");

    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "VKT Flasher");
    EXPECT_EQ(dialogs.boxes[0].text, "'abc' is not a valid integer value");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
    // Com and BaudRate went out before the failure; Delay and everything after stayed.
    EXPECT_EQ(readFile("vktflash.ini"), "[Port]\nCom=3\nBaudRate=1\nDelay=abc\n[RW]\nAddress=0xA0800000\n");

    // Once the delay is a number, the same close goes through, and the address held back by the
    // failure is written too.
    f.ComboBox3->setEditText("2");
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(readFile("vktflash.ini").contains("Delay=2\n"));
    EXPECT_TRUE(readFile("vktflash.ini").contains("Address=0xA0900000\n"));
}

TEST_F(MainWindow, UnwritableSettingsFileKeepsTheWindowOpenOnce)
{
    // A folder in the place of the file cannot be written by anyone, root included.
    ASSERT_TRUE(QDir(dir.path()).mkdir("vktflash.ini"));
    TForm1& f = start();
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Unable to write to " + path("vktflash.ini"));
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);

    // The next close tries again, and asks before it closes without saving.
    dialogs.answers = {BoxAnswer::No};
    EXPECT_FALSE(f.close());
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].title, "VKT Flasher");
    EXPECT_EQ(dialogs.boxes[1].text,
              "Unable to write to " + path("vktflash.ini") + "\n\nClose without saving the settings?");
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Question);
    EXPECT_EQ(dialogs.boxes[1].buttons, BoxButtons::YesNo);

    // Yes gives up the settings: the window closes, and the folder standing in the place of the
    // file is left as it is.
    dialogs.answers = {BoxAnswer::Yes};
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(dialogs.boxes.size(), 3u);
    EXPECT_TRUE(QFileInfo(path("vktflash.ini")).isDir());
}

// After a failed close the next one first tries to save again and asks only if that fails too.
// With the obstacle gone the save succeeds, so the box count stays at the one from the first
// attempt.
TEST_F(MainWindow, SettingsMendedAfterAFailedCloseAreSavedWithoutAQuestion)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("vktflash.ini"));
    TForm1& f = start();
    EXPECT_FALSE(f.close());
    ASSERT_TRUE(QDir(dir.path()).rmdir("vktflash.ini"));
    EXPECT_TRUE(f.close());
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(readFile("vktflash.ini").contains("Com=1\n"));
}

#ifdef __unix__
// A system-wide install: the settings file may be written, its folder may not. As root the
// folder's bits stop nothing, so the folder is made to refuse new files for the test.
TEST_F(MainWindow, SettingsInAFolderThatTakesNoNewFileAreSavedAndTheWindowCloses)
{
    writeFile("vktflash.ini", "[Port]\nCom=2\n");
    const QByteArray file = path("vktflash.ini").toLocal8Bit();
    ASSERT_EQ(chmod(file.constData(), 0644), 0);
    // Root gives the file to another user, so that a replacement created by root would show by its
    // owner.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(file.constData(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(stat(file.constData(), &before), 0);
    const QByteArray folder = dir.path().toLocal8Bit();
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    // Engaged for root only, and declared outside the condition so that it stays in force through
    // start() and close().
    std::optional<RefuseFilesBeside> refuse;
    if (geteuid() == 0)
        refuse.emplace();

    TForm1& f = start();
    f.ComboBox1->setCurrentIndex(3);
    // The result is kept rather than checked at once. A failing assertion would leave the test
    // here with the folder still read-only, and the temporary folder could not be cleared away.
    const bool closed = f.close();
    chmod(folder.constData(), 0700);

    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(readFile("vktflash.ini").startsWith("[Port]\nCom=4\nBaudRate=1\n"));
    struct stat after {};
    ASSERT_EQ(stat(file.constData(), &after), 0);
    // The same inode means that the file was written in place. A new file renamed over the old one
    // would have another inode.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
}

// Run as root for the serial port, the program must leave the user's file the user's.
TEST_F(MainWindow, CloseAsRootLeavesTheSettingsFileOwnedAsBefore)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    writeFile("vktflash.ini", "[Port]\nCom=2\n");
    const QByteArray file = path("vktflash.ini").toLocal8Bit();
    // The owner and group are set to ones that differ from root, otherwise a file recreated by
    // root would look unchanged.
    ASSERT_EQ(chown(file.constData(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file.constData(), 0644), 0);

    TForm1& f = start();
    EXPECT_TRUE(f.close());
    struct stat after {};
    ASSERT_EQ(stat(file.constData(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    // Tuner was not in the file at first, so this line proves that the close really wrote it and
    // that the owner was not kept merely by leaving the file alone.
    EXPECT_TRUE(readFile("vktflash.ini").contains("Tuner=1\n"));
}
#endif

TEST_F(MainWindow, FieldChecksOnLeavingAField)
{
    TForm1& f = start();
    // Addresses end on a multiple of 4, cut toward zero as signed 32-bit numbers: 0xB0000001 is
    // negative and goes up to 0xB0000004, while 0x100002 goes down to 0x100000. A value that
    // already fits keeps its spelling, such as 4096 or $a0800000; a corrected one is rewritten in
    // hex, 12345 becoming 0x3038. The write size is cut down, 1000 even to 0x0, without a box. The
    // read size is not rounded, but must fit in 32 bits. Wrong input brings back the default of
    // the field.
    struct Case {
        QComboBox* TForm1::*field;
        void (TForm1::*exit)();
        const char* typed;
        const char* after;
        bool wrong;
    } cases[] = {
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "0xB0000002", "0xB0000004", false},
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "0xB0000001", "0xB0000004", false},
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "0x100002", "0x100000", false},
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "12345", "0x3038", false},
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "4096", "4096", false},
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "$a0800000", "$a0800000", false},
        {&TForm1::ComboBox4, &TForm1::ComboBox4Exit, "abc", "0xB0000000", true},
        {&TForm1::ComboBox5, &TForm1::ComboBox5Exit, "0x100123", "0x100000", false},
        {&TForm1::ComboBox5, &TForm1::ComboBox5Exit, "1000", "0x0", false},
        {&TForm1::ComboBox5, &TForm1::ComboBox5Exit, "1048576", "1048576", false},
        {&TForm1::ComboBox5, &TForm1::ComboBox5Exit, "", "0x100000", true},
        {&TForm1::ComboBox6, &TForm1::ComboBox6Exit, "0x12345", "0x12345", false},
        {&TForm1::ComboBox6, &TForm1::ComboBox6Exit, "abc", "0x100000", true},
        {&TForm1::ComboBox6, &TForm1::ComboBox6Exit, "0x123456789", "0x100000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed));
        dialogs.boxes.clear();
        // A value that is neither a default nor a result in the table: a check that touches a
        // neighbouring field, or that restores the previous text instead of the default, shows at
        // once.
        for (QComboBox* other : {f.ComboBox4, f.ComboBox5, f.ComboBox6})
            other->setEditText("0x200000");
        (f.*c.field)->setEditText(c.typed);
        (f.*c.exit)();
        EXPECT_EQ((f.*c.field)->currentText(), c.after);
        if (c.wrong) {
            ASSERT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(dialogs.boxes[0].text, "Wrong value!!!");
            EXPECT_EQ(dialogs.boxes[0].title, "VKT Flasher");
        } else {
            EXPECT_TRUE(dialogs.boxes.empty());
        }
        for (QComboBox* other : {f.ComboBox4, f.ComboBox5, f.ComboBox6}) {
            if (other != f.*c.field) {
                EXPECT_EQ(other->currentText(), "0x200000");
            }
        }
    }
}

TEST_F(MainWindow, LeavingTheAddressFieldForAButtonRunsItsCheck)
{
    TForm1& f = start();
    QApplication::setActiveWindow(&f);
    f.ComboBox4->setFocus();
    f.ComboBox4->setEditText("0xB0000002");
    // A real mouse click moves the focus to bNext, and it is the loss of focus that corrects the
    // address. click() would press the button without moving the focus.
    QTest::mouseClick(f.bNext, Qt::LeftButton);
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0000004");
    EXPECT_TRUE(f.pnTools->isVisible());
}

// The checks belong to moving on within the window. Switching to another program, F1 (the About
// box), a box of any kind and closing leave the field as typed and show nothing.
TEST_F(MainWindow, LeavingTheWindowRunsNoFieldCheck)
{
    TForm1& f = start();
    // The window has to be active before setFocus can make the field the focus widget. Moving the
    // focus here also counts as leaving the field used before, so a call may run the check of that
    // earlier field; the test relies on this further down.
    const auto typeInto = [&](QComboBox* field, const char* text) {
        QApplication::setActiveWindow(&f);
        field->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), field);
        field->setEditText(QString::fromLatin1(text));
    };

    typeInto(f.ComboBox4, "0xB0000002");
    QWidget otherProgram;
    otherProgram.show();
    QApplication::setActiveWindow(&otherProgram);
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), f.ComboBox4);
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0000002");
    otherProgram.hide();

    typeInto(f.ComboBox5, "abc");
    {
        // Set up before the key is sent, because F1 opens a modal box and the key call does not
        // return until that box is closed.
        WhenModal modal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        QTest::keyClick(f.ComboBox5, Qt::Key_F1);
        EXPECT_EQ(modal.className(), "TForm2");
    }
    EXPECT_EQ(f.ComboBox5->currentText(), "abc");
    EXPECT_TRUE(dialogs.boxes.empty());

    // Back in the window, the next control the focus moves to runs the check at last.
    typeInto(f.ComboBox4, "0xB0000002");
    // The text abc was left unchecked while the About box was open. Moving on to ComboBox4 checks
    // it now, which gives the one box and the default.
    EXPECT_EQ(f.ComboBox5->currentText(), "0x100000");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Wrong value!!!");
    dialogs.boxes.clear();
    QTest::keyClick(f.ComboBox4, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), f.ComboBox4);
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0000004");

    // Closing neither corrects nor refuses this text: it goes into the file as typed. The delay is
    // different, since it must be a number before the close can save it.
    typeInto(f.ComboBox6, "abc");
    ASSERT_TRUE(f.close());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(readFile("vktflash.ini").contains("RdLen=abc\n"));
}

// Where buttons take no focus from a click (as on macOS), the click still runs the check first.
TEST_F(MainWindow, AButtonThatTakesNoFocusStillRunsTheCheckBeforeItsAction)
{
    TForm1& f = start();
    // With TabFocus a click on the button leaves the focus where it was, so the check cannot
    // depend on the field losing the focus.
    f.bNext->setFocusPolicy(Qt::TabFocus);
    QApplication::setActiveWindow(&f);
    f.ComboBox5->setFocus();
    f.ComboBox5->setEditText("0x100123");
    QTest::mouseClick(f.bNext, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), f.ComboBox5);
    EXPECT_EQ(f.ComboBox5->currentText(), "0x100000");
    EXPECT_TRUE(f.pnTools->isVisible());
    // The focus stays in the field: the next click checks again, and finds nothing to mend.
    QTest::mouseClick(f.bPrev, Qt::LeftButton);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MainWindow, PageSwitchKeepsButtonStates)
{
    TForm1& f = start();
    // bRead is disabled at the first start. Enabling it makes the set of buttons differ from the
    // starting one, so a page switch that merely restored the starting states would fail at the
    // end.
    f.bRead->setEnabled(true);   // as after a connection
    const QStringList before = enabledButtons(f);

    QTest::mouseClick(f.bNext, Qt::LeftButton);
    EXPECT_FALSE(f.bNext->isEnabled());
    EXPECT_TRUE(f.bPrev->isEnabled());
    EXPECT_FALSE(f.pnFlash->isVisible());
    EXPECT_TRUE(f.pnTools->isVisible());

    QTest::mouseClick(f.bPrev, Qt::LeftButton);
    EXPECT_TRUE(f.pnFlash->isVisible());
    EXPECT_FALSE(f.pnTools->isVisible());
    EXPECT_EQ(enabledButtons(f), before);
}

TEST_F(MainWindow, ModelChangeSetsOnlyTheAddress)
{
    TForm1& f = start();
    f.bRead->setEnabled(true);
    // Both sizes are set to something other than their default of 0x100000, so that a model change
    // resetting them would be seen.
    f.ComboBox5->setEditText("0x80000");
    f.ComboBox6->setEditText("0x20000");

    // Entry 1 is already the choice at the first start, while the address still belongs to the
    // other model. It is the call of ComboBox8Change, not a change of index, that brings in
    // 0xA0800000.
    f.ComboBox8->setCurrentIndex(1);
    f.ComboBox8Change();
    EXPECT_EQ(f.ComboBox4->currentText(), "0xA0800000");
    f.ComboBox8->setCurrentIndex(0);
    f.ComboBox8Change();
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0000000");

    EXPECT_EQ(f.ComboBox5->currentText(), "0x80000");
    EXPECT_EQ(f.ComboBox6->currentText(), "0x20000");
    EXPECT_TRUE(f.bRead->isEnabled());
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(MainWindow, LanguageFromTheFileAndItsSwitch)
{
    // The c of the Polish word is written as \x63, since a plain c right after \x85 would be read
    // as part of the escape. The section holds an empty value and a text full of percent codes on
    // purpose, and leaves out most captions so that they fall back to English.
    writeFile("language.ini", "[English]\n[Polski]\nConnect=Po\xc5\x82\xc4\x85\x63z\nEEtext1=\n"
                              "Wrong=Z\xc5\x82y\nLdrLen=%s%n%x %d\n[Deutsch]\nConnect=Verbinden\n");
    TForm1& f = start();
    EXPECT_EQ(f.ComboBox7->count(), 3);
    EXPECT_EQ(f.ComboBox7->currentText(), "Polski");   // the second section, by default
    EXPECT_EQ(f.bConnect->text(), QString::fromUtf8("Po\xc5\x82\xc4\x85\x63z"));
    EXPECT_EQ(f.bRead->text(), "Read");
    EXPECT_EQ(f.Info->text(), "");   // present but empty
    // The message is put together from parts: only the word from the Wrong key is translated, and
    // the rest stays English.
    EXPECT_EQ(f.Msg[msg::Continue], QString::fromUtf8("Z\xc5\x82y CRC!!!\nDo you want to continue?"));
    EXPECT_EQ(f.Msg[msg::LdrLen], "%s%n%x %d");
    // Only %d is replaced by the number. The other percent codes come from a file that the user
    // can edit, so they must pass through as plain text and not be taken as format directions.
    EXPECT_EQ(QString::fromStdString(formatCount(f.Msg[msg::LdrLen].toStdString(), 2048)), "%s%n%x 2048");

    // After Connect the info bar keeps what the connection put there.
    f.bConnect->setEnabled(false);
    f.setInfo("Turn on receiver.");
    f.ComboBox7->setCurrentIndex(2);
    f.ComboBox7Change();
    EXPECT_EQ(f.bConnect->text(), "Verbinden");
    EXPECT_EQ(f.Info->text(), "Turn on receiver.");
    EXPECT_EQ(f.Msg[msg::Continue], "Wrong CRC!!!\nDo you want to continue?");

    ASSERT_TRUE(f.close());
    // The language is stored as its index counted from 0, so the third section is 2.
    EXPECT_TRUE(readFile("vktflash.ini").contains("Language=2\n"));
}

// Saved by Notepad as "Unicode" (UTF-16 LE with a mark), and as "ANSI" on a Cyrillic system, named
// by the read-only key [Language] Codepage of the settings.
TEST_F(MainWindow, LanguageFileSavedAsUnicodeOrInACodePage)
{
    {
        const std::u16string text = u"[English]\r\n[Polski]\r\nConnect=Po\u0142\u0105cz\r\n";
        // The byte order mark for little endian, then each unit with its low byte first: U+0142
        // becomes 42 01.
        QByteArray bytes("\xFF\xFE", 2);
        for (const char16_t c : text)
            bytes.append(static_cast<char>(c & 0xFF)).append(static_cast<char>(c >> 8));
        writeFile("language.ini", bytes);
        TForm1& f = start();
        EXPECT_EQ(f.ComboBox7->count(), 2);
        EXPECT_EQ(f.ComboBox7->currentText(), "Polski");
        EXPECT_EQ(f.bConnect->text(), QString::fromUtf8("Po\xc5\x82\xc4\x85\x63z"));
        ASSERT_TRUE(f.close());
        windows.main.reset();
    }
    // Windows reads a file in a code page in its own ANSI page, whatever the settings say.
    if (vkt::test::systemCodePage() != 0 && vkt::test::systemCodePage() != 1251)
        return;
    const QByteArray settings = "[Language]\nCodepage=1251\n";
    writeFile("vktflash.ini", settings);
    // The section name and the caption are single bytes of code page 1251. Read as such, D0 is the
    // letter U+0420, which the expected text below holds as the UTF-8 bytes D0 A0.
    writeFile("language.ini", "[English]\n[\xD0\xF3\xF1]\nConnect=\xD1\xE2\xFF\xE7\xFC\n");
    TForm1& f = start();
    EXPECT_EQ(f.ComboBox7->currentText(), QString::fromUtf8("\xD0\xA0\xD1\x83\xD1\x81"));
    EXPECT_EQ(f.bConnect->text(), QString::fromUtf8("\xD0\xA1\xD0\xB2\xD1\x8F\xD0\xB7\xD1\x8C"));
    ASSERT_TRUE(f.close());
    // The section read at the start stays untouched at the top, and the sections written by the
    // close follow it.
    EXPECT_TRUE(readFile("vktflash.ini").startsWith(settings + "[Port]\n")) << "the code page is only read";
}

// Installed system-wide: the settings in the user's folder, the language file beside the program.
TEST_F(MainWindow, LanguageFileOfTheProgramFolderWhenTheSettingsLiveElsewhere)
{
    QTemporaryDir program;
    {
        QFile f(program.filePath("language.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[English]\n[Deutsch]\nConnect=Verbinden\n");
    }
    // Both folders are set before start(), as the window looks for its files while it starts.
    ctx.userFolder = dir.path();
    ctx.executableFolder = program.path();
    TForm1& f = start();
    EXPECT_EQ(f.ComboBox7->count(), 2);
    EXPECT_EQ(f.bConnect->text(), "Verbinden");

    // A language file of the user's own takes its place, from the next start on.
    ASSERT_TRUE(f.close());
    windows.main.reset();
    writeFile("language.ini", "[Mine]\n[Meine]\nConnect=Los\n");
    TForm1& again = start();
    EXPECT_EQ(again.ComboBox7->itemText(0), "Mine");
    EXPECT_EQ(again.bConnect->text(), "Los");
    ASSERT_TRUE(again.close());
    EXPECT_TRUE(exists("vktflash.ini"));
    // The settings belong to the user's folder, even when the language came from the program
    // folder.
    EXPECT_FALSE(QFile::exists(program.filePath("vktflash.ini")));
}

TEST_F(MainWindow, F1FromAnyFieldOpensTheAboutBox)
{
    TForm1& f = start();
    // A combo box, a text field and a button handle keys in different ways, and none of them may
    // keep F1 for itself.
    for (QWidget* focus : {static_cast<QWidget*>(f.ComboBox4), static_cast<QWidget*>(f.Memo1),
                           static_cast<QWidget*>(f.bExit)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        QApplication::setActiveWindow(&f);
        focus->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), focus);
        WhenModal modal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        // Shift and Ctrl are held down to show that modifiers do not stop F1. The call returns
        // only after the handler above has closed the box with Escape.
        QTest::keyClick(focus, Qt::Key_F1, Qt::ShiftModifier | Qt::ControlModifier);
        EXPECT_TRUE(modal.seen());
        EXPECT_EQ(modal.className(), "TForm2");
        EXPECT_FALSE(f.windows().about->isVisible());
    }
}

TEST_F(MainWindow, F1WithAComboListOpenOpensTheAboutBox)
{
    // The language list needs entries, because Qt opens no popup for an empty combo box and the
    // assertion on the popup would fail for ComboBox7.
    writeFile("language.ini", "[English]\n[Polski]\n");
    TForm1& f = start();
    for (QComboBox* combo : {f.ComboBox2, f.ComboBox4, f.ComboBox7, f.ComboBox8}) {
        SCOPED_TRACE(combo->objectName().toStdString());
        QApplication::setActiveWindow(&f);
        combo->setFocus();
        combo->showPopup();
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_NE(list, nullptr);
        WhenModal modal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        // The key goes to the view of the open list, which takes the keyboard at that moment, and
        // not to the combo box. The list must also be closed by the time the box is gone.
        QTest::keyClick(combo->view(), Qt::Key_F1);
        EXPECT_TRUE(modal.seen());
        EXPECT_EQ(modal.className(), "TForm2");
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

TEST_F(MainWindow, F1InsideAToolWindowLeavesTheMainWindowAlone)
{
    TForm1& f = start();
    QString modalAfterF1;
    WhenModal modal([&](QWidget* w) {
        QTest::keyClick(w, Qt::Key_F1);
        // Asks which window is modal after F1 was pressed inside the tool window. If the main
        // window had answered the key, the About box would be on top instead of TFMerge.
        modalAfterF1 = QString::fromLatin1(QApplication::activeModalWidget()->metaObject()->className());
        static_cast<QDialog*>(w)->reject();
    });
    // Turns to the tools page first, as a user would, since the launch button sits there.
    f.bNextClick();
    f.bMerge->click();
    EXPECT_TRUE(modal.seen());
    EXPECT_EQ(modalAfterF1, "TFMerge");
    EXPECT_FALSE(f.windows().about->isVisible());
}

TEST_F(MainWindow, LaunchersShowTheirWindowsModally)
{
    TForm1& f = start();
    f.bNextClick();
    struct Case {
        QPushButton* TForm1::*button;
        const char* window;
    } cases[] = {
        {&TForm1::bMerge, "TFMerge"},
        {&TForm1::bPack, "TForm4"},
        {&TForm1::bCmp, "TFCmp"},
        {&TForm1::bHex, "TFHexEdit"},
    };
    // click() returns only when the opened window has been closed. The handler rejects it at once,
    // so the launchers run one after another and the class name tells which window came up.
    for (const Case& c : cases) {
        WhenModal modal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        (f.*c.button)->click();
        EXPECT_EQ(modal.className(), c.window);
    }
}

TEST_F(MainWindow, AboutBoxClosesOnEscAndOnThePictureOnly)
{
    TForm1& f = start();
    TForm2& about = *f.windows().about;
    EXPECT_EQ(about.size(), QSize(283, 198));

    // Shown without a modal loop, so that the test can go on sending keys and clicks and look at
    // isVisible() after them.
    about.show();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A, Qt::Key_F1})
        QTest::keyClick(&about, key);
    EXPECT_TRUE(about.isVisible());
    // Label1 lies on the box as well, yet a click on it must not close the box; only the picture
    // does that.
    QTest::mouseClick(about.Label1, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(about.isVisible());
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());

    about.show();
    QTest::mouseClick(about.Image1, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(about.isVisible());
}

TEST_F(MainWindow, AboutBoxLineOfThanksFitsInsideTheBox)
{
    TForm1& f = start();
    TForm2& about = *f.windows().about;
    about.show();
    QCoreApplication::processEvents();
    const QRect line = about.Label1->geometry();
    EXPECT_EQ(line.topLeft(), QPoint(66, 168));
    EXPECT_TRUE(about.rect().contains(line)) << line.right() << "," << line.bottom();
    // All of the text, as the label lays it out, within the label.
    const QRect text = about.Label1->fontMetrics().boundingRect(QRect(0, 0, line.width(), 1000),
                                                                 Qt::TextWordWrap, about.Label1->text());
    EXPECT_LE(text.width(), line.width());
    EXPECT_LE(text.height(), line.height());
    // Keeps the text readable: it may not be made to fit by shrinking the font below 8 pixels.
    EXPECT_GE(about.Label1->font().pixelSize(), 8);
    about.hide();
}

TEST_F(MainWindow, ServicesForTheDeviceRoutines)
{
    TForm1& f = start();
    f.log("first");
    f.log("second");
    EXPECT_EQ(f.Memo1->toPlainText(), "first\nsecond");
    EXPECT_TRUE(f.Memo1->isReadOnly());

    f.setInfoColor(QColor(0xC8, 0xC8, 0xC8));
    EXPECT_EQ(f.infoColor(), QColor(0xC8, 0xC8, 0xC8));

    // The maximum is set before the position, and the text follows from the two: 1024 of 4096 is
    // 25%.
    f.showProgress();
    f.setProgressMax(4096);
    f.setProgressPosition(1024);
    EXPECT_TRUE(f.Progress->isVisible());
    EXPECT_EQ(f.Progress->text(), "25%");

    // An address is shown in upper-case hex with at least six digits. Short ones are filled with
    // zeros, so 0x1f0 gives 0001F0, and longer ones are not cut, so 0xabcdef1 keeps its seven
    // digits.
    EXPECT_EQ(TForm1::addressText(0x1f0), "0001F0");
    EXPECT_EQ(TForm1::addressText(0xabcdef1), "ABCDEF1");
    f.showAddress(true);
    f.setAddress(0x20400);
    EXPECT_TRUE(f.Label9->isVisible());
    EXPECT_EQ(f.Label9->text(), "020400");

    {
        // The wait cursor lasts as long as the object does, so the end of the block must leave no
        // override cursor behind.
        BusyCursor busy;
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
