// The pack window: what a showing resets, a pack and an unpack through the buttons with the
// texts, status bar and bar they leave, cancelled dialogs, the boxes of failures, and the
// hourglass while the work runs.

#include "support/ScriptedDialogs.h"
#include "tools/test_pack_fixture.h"
#include "ui/AppContext.h"
#include "ui/pack.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace vkt::test;

namespace {

// Runs the pack window through its buttons against a temporary folder that holds the template,
// with scripted dialogs supplying the file names. A run queues an input and an output name, clicks
// Pack or Unpack, and then compares the files on disk, the info text, the status and the recorded
// boxes. Packed output is inflated separately by a helper, so the pack is checked without relying
// on the window's own unpack. Failure cases are made by removing the template, cutting a stream
// short or overwriting the bytes before it.
class PackWindow : public ::testing::Test {
protected:
    PackWindow()
    {
        // window is already constructed at this point, so it has to read the dialogs through ctx
        // when a button is pressed. One test relies on this to swap in another dialogs object
        // later.
        ctx.folder = folder.dir.path();
        ctx.dialogs = &dialogs;
        window.show();
    }

    QString path(const char* name) const { return folder.path(QString::fromLatin1(name)); }

    // Clicks `button` with the open and save dialogs answering `input` and `output`.
    void run(QPushButton* button, const char* input, const char* output)
    {
        // The order matters: the open dialog takes the first name and the save dialog the second.
        // An empty string stands for a cancelled dialog.
        dialogs.fileNames.push_back(input ? path(input) : QString());
        dialogs.fileNames.push_back(output ? path(output) : QString());
        button->click();
    }

    PackFolder folder;
    ScriptedDialogs dialogs;
    vkt::AppContext ctx;
    TForm4 window{ctx};
};

TEST_F(PackWindow, PackThenUnpackThroughTheButtons)
{
    EXPECT_TRUE(window.Info->isHidden());
    EXPECT_EQ(window.statusPanelText(0), QString());
    EXPECT_EQ(window.statusPanelText(1), QStringLiteral("zlib version: ") + QString::fromLatin1(zlibVersion()));

    const QByteArray plain = mixedBytes(150000, 21);
    writeBytes(path("image.bin"), plain);
    // Typed values are changed on their way into the file: "05a2" is stored as the text "0502",
    // and the decimal 888 as the big-endian number 0x378.
    window.cVer->setEditText(QStringLiteral("05a2"));
    window.cId->setEditText(QStringLiteral("888"));
    run(window.bPack, "image.bin", "packed.bin");

    const QByteArray packed = readBytes(path("packed.bin"));
    const InflatedStream stream = inflateAt(packed, 0x5F00);
    // Must stop the test on failure, because streamLength from this result is used below to find
    // the version and to build the expected texts.
    ASSERT_EQ(stream.plain, plain);
    EXPECT_FALSE(window.Info->isHidden());
    // The "out" figure is the length of the compressed stream, not the size of packed.bin, which
    // also holds the 0x5F00 bytes ahead of the stream.
    EXPECT_EQ(window.Info->text(), QStringLiteral("Done. TOTAL in: %1  out: %2").arg(plain.size()).arg(stream.streamLength));
    EXPECT_EQ(window.StatusText, QStringLiteral("image.bin => packed.bin"));
    EXPECT_EQ(window.Progress->value(), window.Progress->maximum());
    EXPECT_EQ(window.Progress->text(), QStringLiteral("100%"));
    EXPECT_EQ(getBigEndian32(packed, 0), 0x378u);
    EXPECT_EQ(packed.mid(versionAt(stream.streamLength), 4), QByteArray("0502"));
    EXPECT_TRUE(dialogs.boxes.empty());

    run(window.bUnp, "packed.bin", "back.bin");
    EXPECT_EQ(readBytes(path("back.bin")), plain);
    EXPECT_EQ(window.Info->text(), QStringLiteral("UNPACK bytes in: %1 out: %2").arg(stream.streamLength).arg(plain.size()));
    EXPECT_EQ(window.StatusText, QStringLiteral("packed.bin => back.bin"));
    EXPECT_TRUE(dialogs.boxes.empty());

    // Every showing starts afresh; the settings stay as the user left them.
    window.Button1->click();
    EXPECT_FALSE(window.isVisible());
    window.show();
    EXPECT_TRUE(window.Info->isHidden());
    EXPECT_EQ(window.Progress->value(), 0);
    EXPECT_EQ(window.StatusText, QString());
    // The box keeps the text as typed, not the "0502" that went into the file.
    EXPECT_EQ(window.cVer->currentText(), QStringLiteral("05a2"));
}

TEST_F(PackWindow, CancelledDialogsDoNothing)
{
    writeBytes(path("image.bin"), QByteArray("plain"));
    for (QPushButton* button : {window.bPack, window.bUnp}) {
        // A cancelled open dialog asks for no output.
        dialogs.fileNames.push_back(QString());
        button->click();
        // One title means that just the open dialog appeared. The run below adds an open and a
        // save dialog, bringing the count to 3 before it is cleared for the next button.
        EXPECT_EQ(dialogs.fileDialogTitles.size(), 1);
        run(button, "image.bin", nullptr);
        EXPECT_EQ(dialogs.fileDialogTitles.size(), 3);
        dialogs.fileDialogTitles.clear();
    }
    EXPECT_TRUE(window.Info->isHidden());
    EXPECT_EQ(window.StatusText, QString());
    EXPECT_TRUE(dialogs.boxes.empty());
    // An empty queue shows that each scripted answer was asked for, so the checks above did not
    // pass merely because a button ignored its click.
    EXPECT_TRUE(dialogs.fileNames.empty());
    EXPECT_FALSE(QFileInfo::exists(path("packed.bin")));
}

TEST_F(PackWindow, MissingTemplateShowsItsBoxAndTheNameAlone)
{
    // The fixture folder comes with a template, so it is taken away to make the pack fail. The box
    // then names vktpack.bin without its folder.
    QFile::remove(folder.templatePath());
    writeBytes(path("image.bin"), QByteArray("plain"));
    run(window.bPack, "image.bin", "packed.bin");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("VKTFlasher"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("ERROR: Can't open file vktpack.bin"));
    EXPECT_EQ(dialogs.boxes[0].icon, vkt::BoxIcon::Critical);
    EXPECT_EQ(window.Info->text(), QStringLiteral(" (file error)"));
    EXPECT_FALSE(QFileInfo::exists(path("packed.bin")));
}

TEST_F(PackWindow, FailedUnpackNamesTheCodeAndShowsTheErrorBox)
{
    const QByteArray packed = folder.pack(mixedBytes(200000, 22)).bytes;
    // Keeps everything ahead of the stream and half of the stream itself, so inflating starts
    // normally and then runs out of input, which zlib reports as a buffer error.
    writeBytes(path("cut.bin"), packed.left(0x5F00 + recordedStreamLength(packed) / 2));
    // No 0xFF run in the window: the warning comes first, and 0x4800 is used whatever cOffset says.
    QByteArray unmarked = packed;
    // Overwrites 0x5EC0 to 0x5EFF, the 0x40 bytes just ahead of the stream. The stream itself
    // stays whole, so this file can still be unpacked once the right offset is used.
    unmarked.replace(0x5F00 - 0x40, 0x40, QByteArray(0x40, 0x11));
    writeBytes(path("unmarked.bin"), unmarked);

    // Gives the failed unpack something to spoil: the old content must survive, with the partial
    // result going to out.bin.partial beside it.
    writeBytes(path("out.bin"), "an older unpack");
    run(window.bUnp, "cut.bin", "out.bin");
    EXPECT_EQ(window.Info->text(), "ERROR: Inflate (buffer error)\nThe output file was left as it was; what was unpacked is in " +
                                       QDir::toNativeSeparators(path("out.bin.partial")) + ".");
    EXPECT_EQ(readBytes(path("out.bin")), "an older unpack");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("VKTFlasher"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Unpack Error"));
    EXPECT_EQ(dialogs.boxes[0].icon, vkt::BoxIcon::Critical);

    dialogs.boxes.clear();
    // The box already holds the correct offset, so the failure that follows comes from the search
    // falling back to 0x4800 and not from a wrong setting.
    ASSERT_EQ(window.cOffset->currentText(), QStringLiteral("0x5F00"));
    run(window.bUnp, "unmarked.bin", "out.bin");
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].title, QStringLiteral("Unpack"));
    EXPECT_EQ(dialogs.boxes[0].text, QStringLiteral("Data offset not found. Using default: 0x4800."));
    EXPECT_EQ(dialogs.boxes[0].icon, vkt::BoxIcon::Warning);
    EXPECT_EQ(dialogs.boxes[1].text, QStringLiteral("Unpack Error"));

    // The typed offset is used when the search is off.
    dialogs.boxes.clear();
    // The same file that failed above now unpacks without a box, because the typed 0x5F00 is taken
    // in place of the search result.
    window.chAutoOff->setChecked(false);
    run(window.bUnp, "unmarked.bin", "out.bin");
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_TRUE(window.Info->text().startsWith(QStringLiteral("UNPACK bytes in: ")));
}

// Records the cursor while a box is up: the work's boxes come while it runs.
class CursorDialogs : public ScriptedDialogs {
public:
    // Holds one entry per box, in the order shown: true if the wait cursor was up at that moment.
    std::vector<bool> busy;
    vkt::BoxAnswer messageBox(QWidget* parent, const QString& title, const QString& text, vkt::BoxIcon icon,
                              vkt::BoxButtons buttons) override
    {
        // overrideCursor() returns null when no override is set, so the pointer is tested before
        // its shape. The call then goes on to the base class, which still records the box and
        // answers it.
        const QCursor* cursor = QApplication::overrideCursor();
        busy.push_back(cursor && cursor->shape() == Qt::WaitCursor);
        return ScriptedDialogs::messageBox(parent, title, text, icon, buttons);
    }
};

TEST_F(PackWindow, HourglassShowsWhileTheWorkRunsAndGoesAfter)
{
    CursorDialogs cursorDialogs;
    ctx.dialogs = &cursorDialogs;
    // Without the template, Pack has to show a box while it works, which gives the cursor check
    // something to observe.
    QFile::remove(folder.templatePath());
    writeBytes(path("image.bin"), QByteArray("plain"));
    // Four answers for two clicks: input and output for Pack, then the same for Unpack. The unpack
    // reads the five-byte "plain" file, far too short to hold a stream, so it must fail as well.
    cursorDialogs.fileNames = {path("image.bin"), path("packed.bin"), path("image.bin"), path("out.bin")};
    window.bPack->click();
    window.bUnp->click();
    // Pack's template box, then unpack's warning (inside the work) and its error box (after it).
    EXPECT_EQ(cursorDialogs.busy, (std::vector<bool>{true, true, false}));
    // Both runs failed, so this also shows that the cursor is restored on the error paths.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
