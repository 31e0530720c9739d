// The file dialogs start in the folder a file was last chosen in, across windows and across
// runs (vktflash.ini [General] LastDir), and a save dialog offers a name for what it saves.

#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "core/SuggestedNames.h"
#include "support/AppFixture.h"
#include "ui/flasher.h"
#include "ui/HexEditor.h"
#include "ui/merge.h"
#include "ui/pack.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vkt;
using namespace vkt::test;

// Two plain tests check the name builders and the settings round trip without a window; the
// fixture tests then click through the application's windows with scripted dialogs. In those,
// dialogs.fileNames holds the files the dialogs will return, and dialogs.fileDialogStarts records
// the path each dialog was opened with. Steps within a test depend on their order, because a
// chosen file moves the start of the next dialog.
TEST(SuggestedNames, NameWhatIsSaved)
{
    EXPECT_EQ(flashDumpName("VKT6010", QDate(2026, 12, 6)), "flash-VKT6010-2026-12-06.bin");
    EXPECT_EQ(flashDumpName("", QDate(2026, 1, 31)), "flash-2026-01-31.bin");
    EXPECT_EQ(mergedName("VKR3010"), "merged-VKR3010.bin");
    // Only the last extension is dropped, so "fw.v2.bin" keeps its ".v2"; a name without an
    // extension is kept whole.
    EXPECT_EQ(derivedName("/data/fw.v2.bin", "packed"), "fw.v2-packed.bin");
    EXPECT_EQ(derivedName("/data/upgrade", "unpacked"), "upgrade-unpacked.bin");
}

TEST(LastDirSetting, IsWrittenOnlyWhenItReadsBackAsTheSameFolder)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        std::string folder;
        // False means the folder must come back empty after saving and loading, not that the save
        // fails.
        bool written;
    } cases[] = {
        {"plain folder", "/home/user/firmware", true},
        {"non-ASCII folder", "/home/us\xC3\xA9r/Pr\xC3\xBC" "fung", true},
        {"none chosen yet", "", false},
        {"line break: would add a key of its own", "/tmp/x\nCom=5", false},
        {"carriage return", "/tmp/x\rTuner=0", false},
        {"blanks at the end: trimmed on reading", "/tmp/x ", false},
        {"quoted: the quotes go on reading", "\"/tmp/x\"", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter gives each case its own file, case1.ini onwards, so a key saved by one case
        // cannot be read back by the next.
        const std::string path = QDir(dir.path()).filePath(QStringLiteral("case%1.ini").arg(++n)).toStdString();
        ProfileFile file(path);
        MainSettings s;
        s.lastDir = c.folder;
        saveSettings(file, s);
        const MainSettings back = loadSettings(file, {});
        EXPECT_EQ(back.lastDir, c.written ? c.folder : "");
        EXPECT_EQ(back.portIndex, 0) << "no key comes from the folder's name";
        // The carriage return case carries "Tuner=0", so 1 here shows that the text did not turn
        // into a key.
        EXPECT_EQ(back.tunerIndex, 1);
        EXPECT_EQ(file.sections(), (std::vector<std::string>{"Port", "General", "RW"}));
    }
}

namespace {

class FileDialogFolders : public AppFixture {
protected:
    QString makeFolder(const char* name)
    {
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(name)));
        return path(name);
    }
};

} // namespace

TEST_F(FileDialogFolders, EveryWindowStartsWhereAFileWasLastChosenAndTheFolderOutlivesTheRun)
{
    const QString a = makeFolder("a");
    const QString b = makeFolder("b");
    TForm1& f = start();
    TFMerge* merge = f.windows().merge;

    dialogs.fileNames = {a + "/one.bin"};
    merge->BitBtn1Click();
    EXPECT_EQ(dialogs.fileDialogStarts, QStringList({QString()})) << "nothing chosen yet: the current folder";

    dialogs.fileNames = {b + "/two.bin"};
    merge->BitBtn2Click();
    // The start is the folder of one.bin, as two.bin is chosen only once this dialog is open.
    EXPECT_EQ(dialogs.fileDialogStarts.last(), a);

    // Another window, a save dialog: the last folder and a name for what is saved.
    dialogs.fileNames = {};
    // With no file name queued nothing is chosen, so b is still the start for the read below.
    merge->bMerge2Click();
    EXPECT_EQ(dialogs.fileDialogStarts.last(), b + "/merged-VKT6010.bin");

    f.ComboBox8->setCurrentIndex(0);
    f.bReadClick();
    EXPECT_EQ(dialogs.fileDialogStarts.last(),
              b + "/flash-VKT6010-" + QDate::currentDate().toString(Qt::ISODate) + ".bin");

    // The single name answers the dialog for the input; the save dialog after it is the last start
    // recorded, named after fw.bin.
    dialogs.fileNames = {a + "/fw.bin"};
    f.windows().pack->bPackClick();
    EXPECT_EQ(dialogs.fileDialogStarts.last(), a + "/fw-packed.bin");

    EXPECT_TRUE(f.close());
    EXPECT_TRUE(readFile("vktflash.ini").contains("[General]\nLanguage=-1\nTuner=0\nLastDir=" + a.toUtf8() + "\n"))
        << readFile("vktflash.ini").toStdString();

    // The next run starts where this one left off.
    windows.main.reset();
    // With the remembered folder cleared, the ini file is the only place the next run can get a
    // from.
    dialogs.setLastFolder(QString());
    dialogs.fileDialogStarts.clear();
    TForm1& again = start();
    dialogs.fileNames = {};
    again.bCheckClick();
    EXPECT_EQ(dialogs.fileDialogStarts, QStringList({a}));
}

TEST_F(FileDialogFolders, AStoredFolderThatIsGoneIsNotOffered)
{
    writeFile("vktflash.ini", "[General]\nLastDir=" + path("gone").toUtf8() + "\n");
    TForm1& f = start();
    f.bCheckClick();
    EXPECT_EQ(dialogs.fileDialogStarts, QStringList({QString()}));
    EXPECT_TRUE(f.close());
    // The missing folder is passed over for the dialog only; closing must not blank or replace the
    // stored value.
    EXPECT_TRUE(readFile("vktflash.ini").contains("LastDir=" + path("gone").toUtf8())) << "kept as it was";
}

TEST_F(FileDialogFolders, HexEditorSaveAsOffersTheOpenFileItself)
{
    const QString a = makeFolder("a");
    writeFile("a/dump.bin", QByteArray(64, '\x5A'));
    TForm1& f = start();
    TFHexEdit* hex = f.windows().hexEdit;
    dialogs.fileNames = {a + "/dump.bin"};
    hex->OpenExecute();
    hex->bSaveasClick();
    // Save as gets the full path of the opened file, with no suffix added as packing does.
    EXPECT_EQ(dialogs.fileDialogStarts, QStringList({QString(), a + "/dump.bin"}));
}
