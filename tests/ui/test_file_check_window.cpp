// The Info window over the real main window: what each outcome shows, Apply into the Write
// length field, Repair and its failures, the reset on closing, and the message table's texts.

#include "core/MessageCatalogue.h"
#include "support/AppFixture.h"
#include "support/Modal.h"
#include "tools/test_image_fixture.h"
#include "ui/fileinfo.h"
#include "ui/flasher.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace vkt;
using namespace vkt::test;

namespace {

// Fixture for the tests of the Info window, which run it on the real main window and on files in
// the test's own folder. A test calls start() first, writes an image, opens it with check(), then
// compares a snapshot of the labels, buttons and picture with the expected row. One window object
// serves every check, so what one file leaves behind could show up with the next; several tests
// therefore close it and check a second file.
class FileCheckWindow : public AppFixture {
protected:
    TFInfo& info() { return *windows.tools.fileInfo; }

    // Shows the window on `name` as the main window would, without the modal loop.
    TFInfo& check(const char* name)
    {
        // FileName has to be set before show(), because showing the window is what runs the check.
        // The tests read the labels as soon as show() returns. A window that is already visible is
        // not shown anew, so close it before checking another file.
        TFInfo& w = info();
        w.FileName = path(name);
        w.show();
        return w;
    }

    // Finds the picture by comparing pixels with the window's own image list and returns the first
    // index that matches, or -1 for none. The tests expect 0 for a sound file, 1 for a wrong size
    // or a file that will not open, and 2 for a wrong CRC.
    int picture()
    {
        const QImage shown = info().Image1->pixmap().toImage();
        for (int i = 0; i < int(info().ImageList1.size()); ++i)
            if (shown == info().ImageList1[i].toImage())
                return i;
        return -1;
    }

    // One comparable snapshot of the window. The rows in the tests fill it by position, so the
    // field order matters: two strings or two flags swapped still compile. GoogleTest finds
    // PrintTo through the type and prints both rows readably when they differ.
    struct Shown {
        QString status, size, version, crc1, crc2, minimum, maximum;
        bool bold, red, apply, repair;
        int picture;
        bool operator==(const Shown&) const = default;
        friend void PrintTo(const Shown& s, std::ostream* os)
        {
            *os << qPrintable(QStringList({s.status, s.size, s.version, s.crc1, s.crc2, s.minimum, s.maximum})
                                  .join(QStringLiteral(" | ")))
                << (s.bold ? " bold" : "") << (s.red ? " red" : "") << (s.apply ? " apply" : "")
                << (s.repair ? " repair" : "") << " picture " << s.picture;
        }
    };

    // The button flags use isVisible(), which is false for any child of a closed window, so after
    // closing both read false whatever the buttons' own state. The apply flag needs both Apply
    // buttons; one alone counts as false.
    Shown shown()
    {
        TFInfo& w = info();
        return {w.Label13->text(), w.Label6->text(), w.Label8->text(), w.Label7->text(), w.Label14->text(),
                w.Label9->text(), w.Label10->text(), w.Label13->font().bold(),
                w.Label13->palette().color(QPalette::WindowText) == QColor(Qt::red),
                w.bApply1->isVisible() && w.bApply2->isVisible(), w.bRepair->isVisible(), picture()};
    }

    // Every label of the window shows its whole text inside its container.
    void expectTextsFit()
    {
        // The search goes through nested containers too, and includes labels that are hidden at
        // the moment.
        for (const QLabel* label : info().findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->objectName().toStdString();
            // A label's geometry is in its parent's coordinates, so it is compared with the
            // parent's rect, which starts at 0,0.
            EXPECT_TRUE(label->parentWidget()->rect().contains(label->geometry())) << label->objectName().toStdString();
        }
    }
};

} // namespace

TEST_F(FileCheckWindow, SoundFileThenATwentyByteFileAfterClosing)
{
    TForm1& f = start();
    writeFile("good.bin", makeImage());
    // Twenty bytes end just before the second CRC, which is stored at offset 20.
    writeFile("tiny.bin", makeImage().left(20));

    TFInfo& w = check("good.bin");
    EXPECT_EQ(w.File->text(), "good.bin");
    EXPECT_EQ(shown(), (Shown{"OK", "0x012345", "6010  (VKT6010)", "OK", "OK", "0x012400", "0x012800", false,
                              false, true, false, 0}));
    expectTextsFit();

    // The two buttons copy different values: the first the minimum length, the second the maximum.
    w.bApply1->click();
    EXPECT_EQ(f.ComboBox5->currentText(), "0x012400");
    w.bApply2->click();
    EXPECT_EQ(f.ComboBox5->currentText(), "0x012800");
    EXPECT_TRUE(w.isVisible()) << "Apply does not close the window";

    w.Button1->click();
    EXPECT_FALSE(w.isVisible());
    // The reset turns the values to dashes and the status to bold red, but leaves the status word
    // and the picture as they were. The next check has to replace both.
    EXPECT_EQ(shown(), (Shown{"OK", "---", "---", "---", "---", "---", "---", true, true, false, false, 0}));

    check("tiny.bin");
    EXPECT_EQ(w.File->text(), "tiny.bin");
    EXPECT_EQ(shown(), (Shown{"Wrong size", "---", "---", "---", "---", "---", "---", true, true, false, false, 1}));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FileCheckWindow, DamagedBodyIsRepairedInPlace)
{
    start();
    QByteArray damaged = makeImage();
    // Flips one bit inside the body, which starts at offset 32 and is 0x12345 bytes long. CRC1
    // covers the body and goes wrong; CRC2 covers only the first 20 bytes and stays right.
    damaged[0x5000] = static_cast<char>(damaged[0x5000] ^ 0x10);
    writeFile("damaged.bin", damaged);

    TFInfo& w = check("damaged.bin");
    // A wrong CRC still leaves the size and both lengths readable, so Apply stays on offer beside
    // Repair.
    const Shown wrongCrc{"Wrong CRC", "0x012345", "6010  (VKT6010)", "Wrong", "OK", "0x012400", "0x012800",
                         true, true, true, true, 2};
    EXPECT_EQ(shown(), wrongCrc);
    expectTextsFit();

    w.bRepair->click();
    // The status and the picture show the file as the repair left it.
    EXPECT_EQ(shown(), (Shown{"OK", "0x012345", "6010  (VKT6010)", "OK", "OK", "0x012400", "0x012800", false, false,
                              true, false, 0}));
    // Repair does not bring the flipped bit back: it accepts the body as it is and computes new
    // sums. Only bytes 16 to 23 may change, CRC1 at 16 and CRC2 at 20. CRC2 has to be renewed as
    // well, since the 20 bytes it covers include CRC1.
    const QByteArray after = readFile("damaged.bin");
    EXPECT_EQ(after.left(16), damaged.left(16));
    EXPECT_EQ(after.mid(24), damaged.mid(24));
    EXPECT_EQ(getBigEndian32(after, 16), bitwiseCrc(after.constData() + 32, 0x12345));
    EXPECT_TRUE(dialogs.boxes.empty());

    // Opening the file again takes the verdict from the disk, not from what the window showed
    // after the repair.
    w.close();
    check("damaged.bin");
    EXPECT_EQ(w.Label13->text(), "OK");
    EXPECT_EQ(picture(), 0);
}

TEST_F(FileCheckWindow, DamagedCrc2OnlyIsRepairedWithCrc1Unchanged)
{
    start();
    QByteArray damaged = makeImage();
    // Inverts the first byte of CRC2 and leaves the body and CRC1 alone. The repair computes the
    // same CRC1 again, so the whole file must come out equal to a fresh image.
    damaged[20] = static_cast<char>(damaged[20] ^ 0xFF);
    writeFile("crc2.bin", damaged);

    TFInfo& w = check("crc2.bin");
    EXPECT_EQ(w.Label13->text(), "Wrong CRC");
    EXPECT_EQ(w.Label7->text(), "OK");
    EXPECT_EQ(w.Label14->text(), "Wrong");
    w.bRepair->click();
    EXPECT_EQ(readFile("crc2.bin"), makeImage());
    EXPECT_EQ(w.Label14->text(), "OK");
}

TEST_F(FileCheckWindow, RepairDoesNotCallCrc1RightForABodyPastTheEndOfTheFile)
{
    start();
    // The header now places the body at 0x8000, and 0x8000 + 0x12345 = 0x1A345 lies past the end
    // of the file. No CRC1 can be confirmed for it, while CRC2 needs only the header and can still
    // be put right.
    QByteArray past = makeImage({.bodyOffset = 0x8000});
    past[21] = static_cast<char>(past[21] ^ 0x01);
    writeFile("past.bin", past);

    TFInfo& w = check("past.bin");
    EXPECT_EQ(w.Label7->text(), "Wrong");
    EXPECT_EQ(w.Label14->text(), "Wrong");
    w.bRepair->click();
    EXPECT_EQ(w.Label7->text(), "Wrong");
    EXPECT_EQ(w.Label14->text(), "OK");
    EXPECT_EQ(w.Label13->text(), "Wrong CRC") << "the body past the end still fails";
    EXPECT_FALSE(w.bRepair->isVisible()) << "a second repair would write the same bytes";
    // The sum is taken over the first 20 bytes as they were before the repair. It matches only if
    // the repair left the stored CRC1 among them untouched.
    EXPECT_EQ(getBigEndian32(readFile("past.bin"), 20), bitwiseCrc(past.constData(), 20));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(FileCheckWindow, RepairOfAReadOnlyOrRemovedFileIsReportedAndShowsNoOk)
{
    start();
    QByteArray damaged = makeImage();
    damaged[0x5000] = static_cast<char>(damaged[0x5000] ^ 0x10);
    // Both rounds use the same file name and the same window, so each one empties the list of
    // boxes, writes the file afresh and closes the window at its end.
    for (const char* how : {"read-only", "removed"}) {
        SCOPED_TRACE(how);
        dialogs.boxes.clear();
        writeFile("locked.bin", damaged);
        TFInfo& w = check("locked.bin");
        ASSERT_EQ(w.Label7->text(), "Wrong");
        // The file changes only after the check, so the window already offers Repair and the
        // failure comes from the repair itself.
        if (std::string(how) == "read-only")
            QFile::setPermissions(path("locked.bin"), QFileDevice::ReadOwner);
        else
            QFile::remove(path("locked.bin"));

        w.bRepair->click();
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].title, "VKT Flasher");
        EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
        EXPECT_TRUE(dialogs.boxes[0].text.contains(path("locked.bin"))) << qPrintable(dialogs.boxes[0].text);
        // A failed repair leaves the verdict of the check standing: CRC1 wrong, CRC2 right, Repair
        // still there.
        EXPECT_EQ(w.Label7->text(), "Wrong");
        EXPECT_EQ(w.Label14->text(), "OK");
        EXPECT_TRUE(w.bRepair->isVisible()) << "the repair may be tried again";
        // The read-only file keeps its bytes, and the removed one is not created again by the
        // attempt.
        EXPECT_EQ(readFile("locked.bin"), std::string(how) == "read-only" ? damaged : QByteArray());
        EXPECT_EQ(exists("locked.bin"), std::string(how) == "read-only");

        // Gives back write permission so the next round can write the file again. For the removed
        // file the call just fails, and its result is not used.
        QFile::setPermissions(path("locked.bin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        w.close();
    }
}

TEST_F(FileCheckWindow, StatusAndCrcWordsComeFromTheMessageTable)
{
    TForm1& f = start();
    // The table is changed before the check, because the words are looked up when a file is
    // checked.
    f.Msg[msg::WrongS] = QStringLiteral("Zły rozmiar");
    f.Msg[msg::Wrong] = QStringLiteral("Błąd");
    QByteArray damaged = makeImage();
    damaged[21] = static_cast<char>(damaged[21] ^ 1);
    writeFile("damaged.bin", damaged);
    writeFile("tiny.bin", QByteArray(48, 'x'));

    TFInfo& w = check("damaged.bin");
    // The status is put together from the table's word and "CRC", so one entry serves both this
    // label and the CRC fields.
    EXPECT_EQ(w.Label13->text(), "Błąd CRC");
    EXPECT_EQ(w.Label14->text(), "Błąd");
    w.close();
    check("tiny.bin");
    EXPECT_EQ(w.Label13->text(), "Zły rozmiar");
    expectTextsFit();
}

// After a sound file, a file that will not open: the box, and behind it nothing of the sound
// file (its name, its "OK", its green tick), but the name of the file that failed.
TEST_F(FileCheckWindow, FileThatCannotBeOpenedGetsTheErrorBoxAndNoneOfTheLastVerdict)
{
    start();
    writeFile("good.bin", makeImage());
    TFInfo& w = check("good.bin");
    EXPECT_EQ(picture(), 0);
    w.Button1->click();

    check("missing.bin");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Cannot open file " + path("missing.bin")));
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.File->text(), "missing.bin");
    // Closing left "OK" and the tick in place, so the dashes in the status and picture 1 must come
    // from the failed open itself.
    EXPECT_EQ(shown(), (Shown{"---", "---", "---", "---", "---", "---", "---", true, true, false, false, 1}));
}

TEST_F(FileCheckWindow, CheckFileButtonOpensTheWindowModallyOnTheChosenFile)
{
    TForm1& f = start();
    writeFile("good.bin", makeImage());
    f.bNextClick();

    dialogs.fileNames = {path("good.bin")};
    QString statusInside;
    // The click on bCheck does not return until the modal window closes, so the handler is set up
    // beforehand and has to close the window itself. It copies the texts first, because closing
    // resets them.
    WhenModal modal([&](QWidget* w) {
        statusInside = static_cast<TFInfo*>(w)->Label13->text() + " " + static_cast<TFInfo*>(w)->Label9->text();
        QTest::keyClick(w, Qt::Key_Escape);
    });
    f.bCheck->click();
    EXPECT_EQ(modal.className(), "TFInfo");
    EXPECT_EQ(statusInside, "OK 0x012400");
    EXPECT_EQ(info().Label9->text(), "---") << "closing with Esc resets too";

    // Cancelling the file dialog shows nothing.
    dialogs.fileNames.clear();
    f.bCheck->click();
    EXPECT_FALSE(info().isVisible());
}
