// The flash buttons of the main window: dialogs and field checks on the window's thread, the
// routine on the link's worker against the simulated receiver, the device buttons off meanwhile.

#include "core/BackupName.h"
#include "link/Worker.h"
#include "sim/Faults.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/AppFixture.h"
#include "support/SimBytes.h"
#include "support/Modal.h"
#include "ui/flasher.h"
#include "ui/help.h"
#include "support/Platform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace vkt;
using vkt::sim::Receiver;
using vkt::sim::SimLine;

namespace {

uint8_t flashByte(uint32_t offset) { return static_cast<uint8_t>((offset * 29u) ^ (offset >> 8) ^ 0x3Cu); }

class FlashWindow : public vkt::test::AppFixture {
protected:
    // A routine still running when a test ends calls back into this fixture (its line's pause
    // hook, its receiver): the window and its worker go before the fixture's own members do.
    ~FlashWindow() override { windows.main.reset(); }

    // Connects a VKT6010 at 115200; its flash then holds bytes only the test knows.
    TForm1& connected(sim::Faults faults = {})
    {
        rx = std::make_unique<Receiver>(sim::Model::VKT6010, faults);
        rx->powerOnAt(500);
        std::string error;
        EXPECT_TRUE(sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
        ctx.lineFactory = [this] {
            auto line = std::make_unique<SimLine>(*rx, 1);
            simLine = line.get();
            return line;
        };
        if (!exists("vktflash.ini"))
            writeFile("vktflash.ini", "[Port]\nCom=1\nBaudRate=3\nDelay=1\n[General]\nTuner=0\n");
        TForm1& f = start();
        f.bConnect->click();
        EXPECT_TRUE(serveUntil([&] { return f.bRead->isEnabled() && !f.link().busy(); })) << log().join('|').toStdString();
        // The connection's last log lines may still be on their way to the window.
        EXPECT_TRUE(settle(f));
        std::vector<uint8_t> content(rx->flash().size());
        for (uint32_t i = 0; i < content.size(); ++i)
            content[i] = flashByte(i);
        rx->flash().load(content);
        sentBefore = rx->receivedBytes().size();
        logBefore = log().size();
        return f;
    }

    // The bound only ends a test that has already failed; it is wide because a sanitizer build
    // runs the routines several times slower.
    bool serveUntil(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }

    // Waits for the routine to end and its end to reach the window.
    bool settle(TForm1& f)
    {
        if (!serveUntil([&] { return !f.link().busy(); }))
            return false;
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        return true;
    }

    QStringList log() const { return windows.main->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts); }
    QStringList newLog() const { return log().mid(static_cast<int>(logBefore)); }
    std::string sent() const { return rx->receivedBytes().substr(sentBefore); }

    // Presses Write on `image`, saved as `name`, with auto size off and the fields given, and
    // answers No to the one question that comes.
    void declineWrite(TForm1& f, const char* name, const QByteArray& image, const char* address, const char* length,
                      bool checkCrc)
    {
        writeFile(name, image);
        f.chAuto->setChecked(false);
        f.chCrc->setChecked(checkCrc);
        f.ComboBox4->setEditText(QString::fromLatin1(address));
        f.ComboBox5->setEditText(QString::fromLatin1(length));
        dialogs.fileNames.push_back(path(name));
        dialogs.answers = {BoxAnswer::No};
        f.bWrite->click();
        ASSERT_TRUE(settle(f));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNoDefaultNo);
        EXPECT_EQ(sent(), "");
    }

    static std::vector<bool> deviceButtons(TForm1& f)
    {
        return {f.bRead->isEnabled(), f.bWrite->isEnabled(), f.bErase->isEnabled(), f.bEraseS->isEnabled()};
    }

    std::unique_ptr<Receiver> rx;
    SimLine* simLine = nullptr;
    size_t sentBefore = 0;
    qsizetype logBefore = 0;
};

} // namespace

TEST_F(FlashWindow, ReadRunsOnTheWorkerWithTheButtonsOffAndFillsTheChosenFile)
{
    TForm1& f = connected();
    f.ComboBox4->setEditText("0xB0000400");
    f.ComboBox6->setEditText("0xC00");
    dialogs.fileNames.push_back(path("read.bin"));
    f.bRead->click();
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{false, false, false, false}));
    ASSERT_TRUE(settle(f));
    const QByteArray file = readFile("read.bin");
    ASSERT_EQ(file.size(), 0xC00);
    for (int i = 0; i < file.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(file[i]), flashByte(0x400 + static_cast<uint32_t>(i))) << i;
    ASSERT_EQ(newLog().size(), 2);
    EXPECT_EQ(newLog()[0], "Reading started...");
    EXPECT_TRUE(newLog()[1].startsWith("Reading complete.  Time: 0 min ")) << newLog()[1].toStdString();
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(f.Label9->isVisible());
    EXPECT_EQ(f.Label9->text(), "000C00");
}

TEST_F(FlashWindow, AFieldThatDoesNotConvertSendsNothing)
{
    TForm1& f = connected();
    struct Case {
        QComboBox* field;
        const char* text;
        const char* box;
    } cases[] = {
        {f.ComboBox6, "zz", "'zz' is not a valid integer value"},
        {f.ComboBox4, "B0000000", "'B0000000' is not a valid integer value"},
        {f.ComboBox6, "0x80000000", "Wrong value!!!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        f.ComboBox4->setEditText("0xB0000000");
        f.ComboBox6->setEditText("0x400");
        k.field->setEditText(k.text);
        dialogs.boxes.clear();
        dialogs.fileNames.push_back(path("never.bin"));
        f.bRead->click();
        ASSERT_TRUE(settle(f));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, k.box);
        EXPECT_EQ(sent(), "");
        EXPECT_FALSE(exists("never.bin"));
        EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
    }
}

TEST_F(FlashWindow, ChipEraseTimeOutLeavesTheDeviceButtonsOff)
{
    const sim::Faults silent = vkt::test::faultsNamed({"erase-silent"});
    writeFile("vktflash.ini", "[Port]\nCom=1\nBaudRate=3\nDelay=1\n[General]\nTuner=0\n[RW]\nEraseTimeout=300\n");
    TForm1& f = connected(silent);
    f.chBackup->setChecked(false);
    f.bErase->click();
    ASSERT_TRUE(settle(f));
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].title, "Question...");
    // The Part's question, then what goes: the model and the chip the connection identified.
    EXPECT_EQ(dialogs.boxes[0].text,
              "Do you want to clear flash?\n\nThe whole flash of the VKT6010: AMD 29LV160B (4 MB).");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Question);
    EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNoDefaultNo);
    EXPECT_EQ(sent(), "E");
    EXPECT_EQ(newLog(), QStringList({"CHIP ERASE started. This will take below 1 min.", "Flash erase timeout!!!"}));
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{false, false, false, false}));
}

TEST_F(FlashWindow, SectorEraseWithoutBackupErasesTheSectorsTickedInTheDialog)
{
    TForm1& f = connected();
    f.chBackup->setChecked(false);
    TForm3* sectors = f.windows().sectors;
    vkt::test::WhenModal tick([sectors](QWidget*) {
        sectors->sectorBox(0)->setChecked(true);
        sectors->sectorBox(26)->setChecked(true);
        sectors->Button1->click();
    });
    f.bEraseS->click();
    ASSERT_TRUE(settle(f));
    EXPECT_TRUE(tick.seen());
    EXPECT_EQ(sent(), std::string("C\xB0\0\0\0C\xB0\x2E\0\0", 10));
    EXPECT_EQ(newLog(), QStringList({"Sector no. 0 erased.", "Sector no. 26 erased."}));
    EXPECT_EQ(rx->flash().at(0x2E0000), 0xFF);
    EXPECT_EQ(rx->flash().at(0x300000), flashByte(0x300000));
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(QFileInfo::exists(backupsFolder(ctx.folder, ctx.userFolder)));
}

TEST_F(FlashWindow, WriteWithAutoSizeSetsTheFieldsAndWritesTheImage)
{
    TForm1& f = connected();
    rx->flash().load(std::vector<uint8_t>(rx->flash().size(), 0xFF));
    // The model the image is made for: its address is where the flash lies.
    f.ComboBox8->setCurrentIndex(1);
    // A VKR3010 image of 0x800 bytes in a longer file: auto size takes 0xA0800000 and 0x800.
    QByteArray image(0xC00, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7);
    image[4] = 0;
    image[5] = 0;
    image[6] = 0x07;
    image[7] = static_cast<char>(0xE0);   // size 0x7E0: image length 0x800
    image[8] = static_cast<char>(0xA0);
    writeFile("image.bin", image);
    f.chAuto->setChecked(true);
    f.chCrc->setChecked(false);
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    EXPECT_EQ(f.ComboBox4->currentText(), "0xA0800000");
    EXPECT_EQ(f.ComboBox5->currentText(), "0x800");
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(newLog(), QStringList({"Writting started...", "Writting finished OK  Time: 0 min 0 s.", "Verifying...",
                                     "Verify OK  Time: 0 min 0 s."}));
    for (int i = 0; i < 0x800; ++i)
        ASSERT_EQ(rx->flash().at(static_cast<uint32_t>(i)), static_cast<uint8_t>(image[i])) << i;
    EXPECT_EQ(rx->flash().at(0x800), 0xFF);
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

namespace {

// A file of `size` bytes no flash holds of its own.
QByteArray writeImage(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 11) ^ (i >> 7));
    return image;
}

} // namespace

TEST_F(FlashWindow, WriteWithVerifyReadsTheRangeBackAndSaysSo)
{
    TForm1& f = connected();
    rx->flash().load(std::vector<uint8_t>(rx->flash().size(), 0xFF));
    writeFile("image.bin", writeImage(0x1000));
    f.chAuto->setChecked(false);
    f.ComboBox4->setEditText("0xB0002000");
    f.ComboBox5->setEditText("0x1000");
    f.chVerify->setChecked(true);
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{false, false, false, false}));
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(newLog(), QStringList({"Writting started...", "Writting finished OK  Time: 0 min 0 s.", "Verifying...",
                                     "Verify OK  Time: 0 min 0 s."}));
    // Only the question before the write.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Write ")) << dialogs.boxes[0].text.toStdString();
    // The read's command for the written range follows the last block.
    const std::string readCommand = std::string("R\xB0\x00\x20\x00\x00\x00\x10\x00", 9);
    EXPECT_EQ(sent().substr(9 + 4 * 1028, 9), readCommand);
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(f.Label9->isVisible());
    EXPECT_EQ(f.Label9->text(), "001000");
}

TEST_F(FlashWindow, VerifyThatFindsADifferenceLogsItAndShowsAnErrorBox)
{
    const sim::Faults corrupt = vkt::test::faultsNamed({"write-corrupt=2"});
    TForm1& f = connected(corrupt);
    rx->flash().load(std::vector<uint8_t>(rx->flash().size(), 0xFF));
    const QByteArray image = writeImage(0x1000);
    writeFile("image.bin", image);
    f.chAuto->setChecked(false);
    f.ComboBox4->setEditText("0xB0000000");
    f.ComboBox5->setEditText("0x1000");
    f.chVerify->setChecked(true);
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    ASSERT_TRUE(settle(f));
    // Block 2 went into the flash four bytes round: its first byte holds the file's byte 0x804.
    const auto hex = [](char b) { return QStringLiteral("%1").arg(static_cast<uint8_t>(b), 2, 16, QChar('0')).toUpper(); };
    const QString line =
        QStringLiteral("Verify failed at address 0xB0000800: flash 0x%1 file 0x%2").arg(hex(image[0x804]), hex(image[0x800]));
    ASSERT_EQ(newLog().size(), 4) << newLog().join('|').toStdString();
    EXPECT_EQ(newLog()[1], "Writting finished OK  Time: 0 min 0 s.");
    EXPECT_TRUE(newLog()[3].startsWith(line + " (")) << newLog()[3].toStdString();
    EXPECT_TRUE(newLog()[3].endsWith(" bytes differ)")) << newLog()[3].toStdString();
    // The question before the write, then the verify's error.
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, newLog()[3]);
    EXPECT_EQ(dialogs.boxes[1].title, "VKT Flasher");
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Critical);
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

TEST_F(FlashWindow, ExitDuringVerifyStopsTheReadBackAndSaysGoodbye)
{
    TForm1& f = connected();
    writeFile("image.bin", writeImage(0x8000));
    f.chAuto->setChecked(false);
    f.ComboBox4->setEditText("0xB0000000");
    f.ComboBox5->setEditText("0x8000");
    f.chVerify->setChecked(true);
    const std::size_t writeBytes = 9 + 32 * 1028;
    // Once the read-back has begun, each of its pauses takes a moment of real time, so Exit
    // comes in the middle of it.
    simLine->options().onPause = [this, writeBytes](int64_t) {
        if (rx->receivedBytes().size() > sentBefore + writeBytes)
            QThread::msleep(1);
    };
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    ASSERT_TRUE(serveUntil([&] { return newLog().contains("Verifying..."); })) << newLog().join('|').toStdString();
    dialogs.answers = {BoxAnswer::Yes};
    f.bExit->click();
    ASSERT_EQ(dialogs.boxes.size(), 2u) << "the question before the write, then the one before the stop";
    EXPECT_EQ(dialogs.boxes[1].text, "A write is running. Stop it and close?");
    EXPECT_EQ(dialogs.boxes[1].buttons, BoxButtons::YesNoDefaultNo);
    EXPECT_TRUE(newLog().contains("Stopped on closing: the flash may hold only the first part of the file."))
        << newLog().join('|').toStdString();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.link().busy());
    // The read was left with 'X' before the goodbye; nothing says the verify ended either way.
    const std::string after = sent().substr(writeBytes);
    EXPECT_EQ(after.substr(0, 9), std::string("R\xB0\0\0\0\0\0\x80\0", 9));
    const std::size_t x = after.find('X', 9);
    ASSERT_NE(x, std::string::npos);
    EXPECT_LT(std::count(after.begin() + 9, after.begin() + static_cast<std::ptrdiff_t>(x), '+'), 32);
    EXPECT_EQ(newLog().filter("Verify ").size(), 0);
    EXPECT_EQ(dialogs.boxes.size(), 2u);
}

// Exit and the close button ask before they stop a routine; No leaves it running to its end and
// the window open, and once nothing runs they close without asking.
TEST_F(FlashWindow, ExitAndCloseDuringARoutineAskAndNoLetsItFinish)
{
    struct Case {
        const char* name;
        bool closeButton;   // else Exit
        const char* question;
    };
    const Case cases[] = {
        {"Exit during a write", false, "A write is running. Stop it and close?"},
        {"close button during a read", true, "A read is running. Stop it and close?"},
        {"Exit during an erase", false, "An erase is running. Stop it and close?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.main.reset();
        dialogs.boxes.clear();
        dialogs.answers.clear();
        TForm1& f = connected();
        // Each pause of the routine takes a moment of real time, so the question comes while it runs.
        simLine->options().onPause = [](int64_t) { QThread::msleep(1); };
        const std::string what = c.question;
        if (what.find("write") != std::string::npos) {
            writeFile("image.bin", writeImage(0x4000));
            f.chAuto->setChecked(false);
            f.ComboBox4->setEditText("0xB0000000");
            f.ComboBox5->setEditText("0x4000");
            dialogs.fileNames.push_back(path("image.bin"));
            f.bWrite->click();
        } else if (what.find("read") != std::string::npos) {
            f.ComboBox4->setEditText("0xB0000000");
            f.ComboBox6->setEditText("0x4000");
            dialogs.fileNames.push_back(path("read.bin"));
            f.bRead->click();
        } else {
            f.chBackup->setChecked(false);
            f.bErase->click();
        }
        const std::size_t before = dialogs.boxes.size();
        ASSERT_TRUE(f.link().busy());
        dialogs.answers = {BoxAnswer::No};
        if (c.closeButton)
            EXPECT_FALSE(f.close());
        else
            f.bExit->click();
        ASSERT_EQ(dialogs.boxes.size(), before + 1);
        EXPECT_EQ(dialogs.boxes.back().text, c.question);
        EXPECT_EQ(dialogs.boxes.back().buttons, BoxButtons::YesNoDefaultNo);
        EXPECT_TRUE(f.isVisible());
        ASSERT_TRUE(settle(f));
        // The routine ran to its end: no 'X' stopped the read, nothing says a stop came.
        if (what.find("read") != std::string::npos) {
            EXPECT_EQ(sent().find('X'), std::string::npos);
            EXPECT_EQ(readFile("read.bin").size(), 0x4000);
        }
        EXPECT_TRUE(newLog().filter("Stopped").isEmpty()) << newLog().join('|').toStdString();
        EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true})) << newLog().join('|').toStdString();
        const std::size_t after = dialogs.boxes.size();
        EXPECT_TRUE(f.close());
        EXPECT_EQ(dialogs.boxes.size(), after) << "nothing runs: no question";
    }
}

TEST_F(FlashWindow, WriteAsksWithFileAddressLengthAndModelAndNoSendsNothing)
{
    TForm1& f = connected();
    declineWrite(f, "image.bin", writeImage(0x1000), "0xB0002000", "0x800", false);
    EXPECT_EQ(dialogs.boxes[0].text,
              "Write " + QDir::toNativeSeparators(path("image.bin")) + " (0x800 bytes) to 0xB0002000 of the VKT6010?");
    EXPECT_EQ(dialogs.boxes[0].title, "Question...");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Question);
    EXPECT_EQ(newLog(), QStringList({"Writting aborted!!!"}));
    EXPECT_EQ(rx->flash().at(0x2000), flashByte(0x2000));
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

TEST_F(FlashWindow, WriteOfAnImageForTheOtherModelIsWarnedAboutInTheQuestion)
{
    TForm1& f = connected();
    // A VKR3010 image (marker 0xA0) while the window is set to the VKT6010.
    QByteArray image = writeImage(0x1000);
    image[8] = static_cast<char>(0xA0);
    declineWrite(f, "vkr.bin", image, "0xB0000000", "0x1000", false);
    EXPECT_EQ(dialogs.boxes[0].text, "Write " + QDir::toNativeSeparators(path("vkr.bin")) +
                                         " (0x1000 bytes) to 0xB0000000 of the VKT6010?\n\n"
                                         "Warning: this file is an image for the VKR3010, not for the VKT6010.");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Warning);
}

TEST_F(FlashWindow, WrongCrcQuestionDefaultsToNoAndNoSendsNothing)
{
    TForm1& f = connected();
    QByteArray image = writeImage(0x1000);
    image[20] = static_cast<char>(image[20] ^ 0x01);   // CRC 2 no longer matches bytes 0 to 19
    declineWrite(f, "bad.bin", image, "0xB0000000", "0x1000", true);
    EXPECT_EQ(dialogs.boxes[0].text, "Wrong CRC!!!\nDo you want to continue?");
}

TEST_F(FlashWindow, SectorEraseAsksHowManySectorsOfWhichModelAndNoSendsNothing)
{
    TForm1& f = connected();
    f.chBackup->setChecked(false);
    TForm3* sectors = f.windows().sectors;
    for (BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
        dialogs.boxes.clear();
        dialogs.answers = {answer};
        vkt::test::WhenModal tick([sectors](QWidget*) {
            sectors->sectorBox(1)->setChecked(true);
            sectors->sectorBox(2)->setChecked(true);
            sectors->sectorBox(3)->setChecked(true);
            sectors->Button1->click();
        });
        f.bEraseS->click();
        ASSERT_TRUE(settle(f));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, "Erase 3 sectors of the VKT6010: 1 (0xB0008000-0xB000BFFF), "
                                         "2 (0xB000C000-0xB000FFFF), 3 (0xB0010000-0xB001FFFF)?");
        EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNoDefaultNo);
        if (answer == BoxAnswer::No) {
            EXPECT_EQ(sent(), "");
            EXPECT_TRUE(newLog().isEmpty());
        }
    }
    EXPECT_EQ(sent(), std::string("C\xB0\0\x80\0C\xB0\0\xC0\0C\xB0\x01\0\0", 15));
    EXPECT_EQ(newLog().size(), 3);
}

// An image for the other model takes its own address, where this model's flash does not lie:
// the loader would drop the high address bits and write it over the start of the flash.
TEST_F(FlashWindow, AutoSizeOfAnImageForTheOtherModelSetsTheFieldsAndRefusesTheWrite)
{
    TForm1& f = connected();
    QByteArray image(0xC00, '\0');
    image[6] = 0x07;
    image[7] = static_cast<char>(0xE0);
    image[8] = static_cast<char>(0xA0);
    writeFile("image.bin", image);
    f.chAuto->setChecked(true);
    f.chCrc->setChecked(false);
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    ASSERT_TRUE(settle(f));
    EXPECT_EQ(f.ComboBox4->currentText(), "0xA0800000");
    EXPECT_EQ(f.ComboBox5->currentText(), "0x800");
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "The range 0xA0800000-0xA08007FF lies outside the 4 MB flash of the VKT6010 "
                                     "(0xB0000000-0xB03FFFFF)!!!");
    EXPECT_EQ(sent(), "");
    EXPECT_EQ(rx->flash().at(0), flashByte(0));
}

// On a 2 MB chip the loader drops the address bit above 2 MB: a read past the end brought the
// chip's start again, a write at 3 MB landed at 1 MB, sector 20 erased 0x20000.
TEST_F(FlashWindow, RangesBeyondATwoMegabyteChipAreRefusedBeforeAnythingIsSent)
{
    const sim::Faults chip = vkt::test::faultsNamed({"chip-2mb"});
    TForm1& f = connected(chip);
    ASSERT_TRUE(f.twoMegabyteMark());
    f.chBackup->setChecked(false);
    writeFile("image.bin", writeImage(0x400));

    f.ComboBox4->setEditText("0xB01FFC00");
    f.ComboBox6->setEditText("0x800");
    dialogs.fileNames.push_back(path("read.bin"));
    f.bRead->click();
    ASSERT_TRUE(settle(f));

    f.chAuto->setChecked(false);
    f.ComboBox4->setEditText("0xB0300000");
    f.ComboBox5->setEditText("0x400");
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    ASSERT_TRUE(settle(f));

    // A tick the sector dialog kept from before the chip was known; the box is greyed now.
    TForm3* sectors = f.windows().sectors;
    vkt::test::WhenModal tick([sectors](QWidget*) {
        sectors->sectorBox(20)->setChecked(true);
        sectors->Button1->click();
    });
    f.bEraseS->click();
    ASSERT_TRUE(settle(f));

    QStringList texts;
    for (const auto& box : dialogs.boxes)
        texts << box.text;
    EXPECT_EQ(texts, QStringList({"The range 0xB01FFC00-0xB02003FF lies outside the 2 MB flash of the VKT6010 "
                                  "(0xB0000000-0xB01FFFFF): nothing was read.",
                                  "The range 0xB0300000-0xB03003FF lies outside the 2 MB flash of the VKT6010 "
                                  "(0xB0000000-0xB01FFFFF)!!!",
                                  "Erase 1 sector of the VKT6010: 20 (0xB0220000-0xB023FFFF)?",
                                  "Sector no. 20 (220000-23FFFF) lies beyond the 2 MB of this flash chip: nothing "
                                  "was erased."}));
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(exists("read.bin"));
    for (uint32_t offset : {0x0u, 0x20000u, 0x100000u})
        EXPECT_EQ(rx->flash().at(offset), flashByte(offset));
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

// The Delay is a pause of milliseconds the goodbye takes up to 80 times: above 10 seconds it is
// refused as a text that does not convert, before anything is sent.
TEST_F(FlashWindow, ADelayAboveTenSecondsIsRefusedWithTheConversionError)
{
    TForm1& f = connected();
    writeFile("image.bin", writeImage(0x400));
    f.ComboBox3->setEditText("10001");
    f.ComboBox4->setEditText("0xB0000000");
    f.ComboBox6->setEditText("0x400");
    dialogs.fileNames.push_back(path("read.bin"));
    f.bRead->click();
    ASSERT_TRUE(settle(f));
    f.chAuto->setChecked(false);
    f.ComboBox5->setEditText("0x400");
    f.chVerify->setChecked(true);
    dialogs.fileNames.push_back(path("image.bin"));
    f.bWrite->click();
    ASSERT_TRUE(settle(f));
    // And Exit, whose goodbye pauses up to 80 times the Delay: the port stays open, the window stays.
    f.bExit->click();
    ASSERT_EQ(dialogs.boxes.size(), 3u);
    for (const auto& box : dialogs.boxes)
        EXPECT_EQ(box.text, "'10001' is not a valid integer value");
    EXPECT_EQ(sent(), "");
    EXPECT_FALSE(exists("read.bin"));
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.link().lineOpen());
}

// /dev/full took a whole read and "Reading complete." followed; a FIFO held the read.
TEST_F(FlashWindow, ReadIntoAnOutputThatIsNoRegularFileIsRefused)
{
    VKT_SKIP_ON_WINDOWS("no FIFOs, no /dev/full");
    TForm1& f = connected();
    const QString fifo = path("fifo.bin");
    ASSERT_TRUE(vkt::test::makeFifo(fifo));
    f.ComboBox4->setEditText("0xB0000000");
    f.ComboBox6->setEditText("0x400");
    for (const QString& output : {QStringLiteral("/dev/full"), fifo}) {
        SCOPED_TRACE(output.toStdString());
        dialogs.boxes.clear();
        dialogs.fileNames.push_back(output);
        f.bRead->click();
        ASSERT_TRUE(settle(f));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].text, "Cannot create file " + output + ".\nIt exists and is not a regular file.");
        EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
        EXPECT_EQ(sent(), "");
        EXPECT_TRUE(newLog().isEmpty()) << newLog().join('|').toStdString();
    }
}

// ---------------------------------------------------------------- backups, erase first, restore

namespace {

class BackupWindow : public FlashWindow {
protected:
    QString backups() const { return backupsFolder(ctx.folder, ctx.userFolder); }
    QStringList backupFiles() const { return QDir(backups()).entryList(QDir::Files); }

    QByteArray readPath(const QString& file) const
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Ticks `which` in the sector dialog and presses its Erase.
    void eraseSectors(TForm1& f, std::initializer_list<int> which)
    {
        TForm3* sectors = f.windows().sectors;
        vkt::test::WhenModal tick([sectors, which](QWidget*) {
            for (int i : which)
                sectors->sectorBox(static_cast<std::size_t>(i))->setChecked(true);
            sectors->Button1->click();
        });
        f.bEraseS->click();
        ASSERT_TRUE(settle(f));
        EXPECT_TRUE(tick.seen());
    }

    // Writes `image`, as image.bin, at `address` for `length` through the Write button with the
    // automatic sizing off, and waits for the routine to end.
    void writeThroughButton(TForm1& f, const QByteArray& image, const char* address, const char* length)
    {
        writeFile("image.bin", image);
        f.chAuto->setChecked(false);
        f.ComboBox4->setEditText(QString::fromLatin1(address));
        f.ComboBox5->setEditText(QString::fromLatin1(length));
        dialogs.fileNames.push_back(path("image.bin"));
        f.bWrite->click();
        ASSERT_TRUE(settle(f));
    }

    // The flash holds what it held after connected() outside [from, from + size), `inside` within.
    void expectFlash(uint32_t from, const QByteArray& inside)
    {
        for (uint32_t i = 0; i < rx->flash().size(); ++i) {
            const bool in = i >= from && i < from + static_cast<uint32_t>(inside.size());
            const uint8_t want = in ? static_cast<uint8_t>(inside[static_cast<int>(i - from)]) : flashByte(i);
            ASSERT_EQ(rx->flash().at(i), want) << "offset 0x" << std::hex << i;
        }
    }

    static QByteArray oldFlash(uint32_t from, int size)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(flashByte(from + static_cast<uint32_t>(i)));
        return bytes;
    }
};

} // namespace

TEST_F(BackupWindow, SectorEraseWithBackupKeepsWhatItErasesInANamedFileFirst)
{
    TForm1& f = connected();
    ASSERT_TRUE(f.chBackup->isChecked());
    eraseSectors(f, {1, 2});

    ASSERT_EQ(dialogs.boxes.size(), 1u);
    const QString question = dialogs.boxes[0].text;
    EXPECT_TRUE(question.startsWith("Erase 2 sectors of the VKT6010: 1 (0xB0008000-0xB000BFFF), "
                                    "2 (0xB000C000-0xB000FFFF)?\n\nA backup of 0xB0008000-0xB000FFFF (32 KiB) is read "
                                    "first into the backups folder: about "))
        << question.toStdString();
    EXPECT_TRUE(question.endsWith(" at 115200 baud.")) << question.toStdString();

    // Neighbouring sectors make one file, named after what it holds.
    ASSERT_EQ(backupFiles().size(), 1) << backupFiles().join('|').toStdString();
    const std::optional<BackupName> name = parseBackupName(backupFiles()[0]);
    ASSERT_TRUE(name) << backupFiles()[0].toStdString();
    EXPECT_EQ(name->model, "VKT6010");
    EXPECT_EQ(name->chip, "29LV160B");
    EXPECT_EQ(name->address, 0xB0008000u);
    EXPECT_EQ(name->length, 0x8000u);
    const QString file = backups() + "/" + backupFiles()[0];
    EXPECT_EQ(readPath(file), oldFlash(0x8000, 0x8000));

    // The log names the file and the command that puts it back, before the sectors go.
    const QStringList lines = newLog();
    ASSERT_GE(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines.first(), "Backup of 0xB0008000-0xB000FFFF...");
    const QString saved = lines[lines.size() - 3];
    EXPECT_EQ(saved, "Backup saved as " + QDir::toNativeSeparators(file) + "; to put it back: " +
                         QString::fromStdString(restoreCommand(file)));
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({"Sector no. 1 erased.", "Sector no. 2 erased."}));
    expectFlash(0x8000, QByteArray(0x8000, '\xFF'));
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

// A read that gives up (every block of the first comes with a wrong check byte) ends the backup,
// and the erase does not happen; the buttons come back, as nothing timed out.
TEST_F(BackupWindow, ABackupThatCannotBeReadErasesNothing)
{
    struct Case {
        const char* name;
        bool chip;
        const char* range;
    } cases[] = {
        {"sectors", false, "0xB0008000-0xB000BFFF"},
        {"chip", true, "0xB0000000-0xB03FFFFF"},
    };
    const sim::Faults unreadable = vkt::test::faultsNamed({"read-bad-check-always=0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.main.reset();
        dialogs.boxes.clear();
        TForm1& f = connected(unreadable);
        if (c.chip) {
            f.bErase->click();
            ASSERT_TRUE(settle(f));
        } else {
            eraseSectors(f, {1});
        }
        ASSERT_EQ(dialogs.boxes.size(), 2u);
        // The question says what the backup takes.
        EXPECT_TRUE(dialogs.boxes[0].text.contains(QStringLiteral("\n\nA backup of %1 ").arg(c.range)))
            << dialogs.boxes[0].text.toStdString();
        const QString failed = QStringLiteral("Backup of %1 failed: the flash could not be read; the erase did not happen.")
                                   .arg(c.range);
        EXPECT_EQ(dialogs.boxes[1].text, failed);
        EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Critical);
        EXPECT_EQ(newLog().last(), failed);
        EXPECT_TRUE(newLog().filter("erased").isEmpty()) << newLog().join('|').toStdString();
        EXPECT_TRUE(newLog().filter("ERASE").isEmpty()) << newLog().join('|').toStdString();
        expectFlash(0, {});
        EXPECT_TRUE(backupFiles().isEmpty());
        EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
    }
}

// Erase first: the sector the range lies in is read, erased and written back with the file laid
// over it; the rest of the sector and of the flash stay as they were.
TEST_F(BackupWindow, WriteWithEraseFirstReplacesTheRangeAndKeepsTheRestOfItsSector)
{
    TForm1& f = connected();
    EXPECT_FALSE(f.chEraseFirst->isChecked());
    const QByteArray image = writeImage(0x1000);
    f.chEraseFirst->setChecked(true);
    writeThroughButton(f, image, "0xB0009000", "0x1000");

    ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.boxes.back().text.toStdString();
    const QString question = dialogs.boxes[0].text;
    EXPECT_TRUE(question.startsWith("Write ")) << question.toStdString();
    EXPECT_TRUE(question.contains("\n\nErase first: sector 1 (0xB0008000-0xB000BFFF) is read into the backups folder, "
                                  "erased, written with the file laid over it and read back to compare: about "))
        << question.toStdString();
    EXPECT_EQ(dialogs.boxes[0].buttons, BoxButtons::YesNoDefaultNo);

    QByteArray expected = oldFlash(0x8000, 0x4000);
    expected.replace(0x1000, 0x1000, image);
    expectFlash(0x8000, expected);
    EXPECT_TRUE(newLog().last().startsWith("Verify OK")) << newLog().join('|').toStdString();
    // What the sector held is kept.
    ASSERT_EQ(backupFiles().size(), 1);
    EXPECT_EQ(readPath(backups() + "/" + backupFiles()[0]), oldFlash(0x8000, 0x4000));
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

// An erase before a write that goes unanswered leaves the loader in a state nothing knows: as
// after any erase time-out the device buttons stay off, nothing is written, and the log names the
// backup of what the sector held.
TEST_F(BackupWindow, AnEraseFirstThatTimesOutLeavesTheButtonsOffAndNamesTheBackup)
{
    const sim::Faults silent = vkt::test::faultsNamed({"sector-erase-silent"});
    writeFile("vktflash.ini", "[Port]\nCom=1\nBaudRate=3\nDelay=1\n[General]\nTuner=0\n[RW]\nErSectTimeout=200\n");
    TForm1& f = connected(silent);
    f.chEraseFirst->setChecked(true);
    writeThroughButton(f, writeImage(0x1000), "0xB0009000", "0x1000");

    const QStringList lines = newLog();
    EXPECT_TRUE(lines.contains("Sector erase timeout!!!")) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.filter("Writting started").isEmpty()) << lines.join('|').toStdString();
    ASSERT_EQ(backupFiles().size(), 1);
    EXPECT_EQ(readPath(backups() + "/" + backupFiles()[0]), oldFlash(0x8000, 0x4000));
    EXPECT_TRUE(lines.last().startsWith("What the flash held before is in ")) << lines.last().toStdString();
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{false, false, false, false}));
}

// NOR bits only go from 1 to 0: a write over flash that was not erased is acknowledged block by
// block, and only the read-back, on by default, shows it did not take.
TEST_F(BackupWindow, WriteOverUnerasedFlashEndsWithTheVerifyError)
{
    TForm1& f = connected();
    ASSERT_TRUE(f.chVerify->isChecked());
    const QByteArray image = writeImage(0x1000);
    writeThroughButton(f, image, "0xB0009000", "0x1000");
    // The first byte the flash could not take: one that needs a bit to go from 0 to 1.
    int first = 0;
    while ((flashByte(0x9000u + static_cast<uint32_t>(first)) & static_cast<uint8_t>(image[first])) ==
           static_cast<uint8_t>(image[first]))
        ++first;
    const QString address = QStringLiteral("0xB000%1").arg(0x9000 + first, 4, 16, QChar('0')).toUpper().replace("0X", "0x");
    EXPECT_TRUE(newLog().last().startsWith("Verify failed at address " + address + ": "))
        << address.toStdString() << " " << newLog().join('|').toStdString();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[1].text, newLog().last());
    EXPECT_EQ(dialogs.boxes[1].icon, BoxIcon::Critical);
    EXPECT_FALSE(dialogs.boxes[0].text.contains("Erase first")) << dialogs.boxes[0].text.toStdString();
    EXPECT_TRUE(backupFiles().isEmpty());
}

// A file named as a backup goes back to the range its name gives, after a question of its own;
// the Address and Write length fields play no part.
TEST_F(BackupWindow, WriteOfABackupOffersToRestoreItAndNoWritesNothing)
{
    TForm1& f = connected();
    const QByteArray backup = writeImage(0x4000);
    const char* name = "VKT6010-29LV160B-B0008000-00004000-20261217-2130.bin";
    writeFile(name, backup);
    f.chAuto->setChecked(true);
    f.ComboBox4->setEditText("0xB0100000");
    f.ComboBox5->setEditText("0x80000");
    for (BoxAnswer answer : {BoxAnswer::No, BoxAnswer::Yes}) {
        SCOPED_TRACE(answer == BoxAnswer::Yes ? "Yes" : "No");
        dialogs.boxes.clear();
        dialogs.answers = {answer};
        logBefore = log().size();
        dialogs.fileNames.push_back(path(name));
        f.bWrite->click();
        ASSERT_TRUE(settle(f));
        ASSERT_GE(dialogs.boxes.size(), 1u);
        const vkt::test::ShownBox& asked = dialogs.boxes[0];
        EXPECT_EQ(asked.title, "Question...");
        EXPECT_EQ(asked.icon, BoxIcon::Question);
        EXPECT_EQ(asked.buttons, BoxButtons::YesNoDefaultNo);
        EXPECT_TRUE(asked.text.startsWith(QStringLiteral("This is a backup of 0xB0008000\u20130xB000BFFF taken on "
                                                         "2026-12-17 21:30: restore it?\n\nErase first: sector 1 "
                                                         "(0xB0008000-0xB000BFFF) is ")))
            << asked.text.toStdString();
        if (answer == BoxAnswer::No) {
            EXPECT_EQ(dialogs.boxes.size(), 1u);
            EXPECT_EQ(sent(), "");
            EXPECT_EQ(newLog(), QStringList({"Writting aborted!!!"}));
            expectFlash(0, {});
        } else {
            EXPECT_EQ(dialogs.boxes.size(), 1u) << dialogs.boxes.back().text.toStdString();
            EXPECT_TRUE(newLog().last().startsWith("Verify OK")) << newLog().join('|').toStdString();
            expectFlash(0x8000, backup);
        }
    }
    EXPECT_EQ(f.ComboBox4->currentText(), "0xB0100000");
    EXPECT_EQ(f.ComboBox5->currentText(), "0x80000");
    EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
}

TEST_F(BackupWindow, ABackupOfAnotherModelOrChipIsRefusedWithNothingSent)
{
    TForm1& f = connected();
    struct Case {
        const char* name;
        int size;
        const char* box;   // how the box's text ends
    } cases[] = {
        {"VKR3010-29LV160B-A0808000-00004000-20261217-2130.bin", 0x4000, "was taken of a VKR3010, not of the VKT6010"},
        {"VKT6010-29LV800B-B0008000-00004000-20261217-2130.bin", 0x4000,
         "The backup was taken of a 29LV800B flash chip; this receiver has a 29LV160B: nothing was erased"},
        {"VKT6010-29LV160B-B0008000-00004000-20261217-2131.bin", 0x3000, "holds 12288 bytes; its name says 16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.boxes.clear();
        logBefore = log().size();
        writeFile(c.name, writeImage(c.size));
        dialogs.fileNames.push_back(path(c.name));
        f.bWrite->click();
        ASSERT_TRUE(settle(f));
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_TRUE(dialogs.boxes[0].text.endsWith(c.box)) << dialogs.boxes[0].text.toStdString();
        EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::Critical);
        EXPECT_EQ(newLog(), QStringList({"Writting aborted!!!"}));
        EXPECT_EQ(sent(), "");
    }
    expectFlash(0, {});
}

// The backup before an erase is part of the erase, and an erase before a write part of the
// write: Exit asks as it does for them, and No lets them finish.
TEST_F(BackupWindow, ExitDuringABackupOrAnEraseBeforeAWriteAsksAndNoLetsItFinish)
{
    struct Case {
        const char* question;
        bool write;
    } cases[] = {
        {"An erase is running. Stop it and close?", false},
        {"A write is running. Stop it and close?", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        windows.main.reset();
        dialogs.boxes.clear();
        dialogs.answers.clear();
        QDir(backups()).removeRecursively();
        TForm1& f = connected();
        simLine->options().onPause = [](int64_t) { QThread::msleep(1); };
        if (c.write) {
            writeFile("image.bin", writeImage(0x1000));
            f.chAuto->setChecked(false);
            f.chEraseFirst->setChecked(true);
            f.ComboBox4->setEditText("0xB0000000");
            f.ComboBox5->setEditText("0x1000");
            dialogs.fileNames.push_back(path("image.bin"));
            f.bWrite->click();
        } else {
            TForm3* sectors = f.windows().sectors;
            vkt::test::WhenModal tick([sectors](QWidget*) {
                sectors->sectorBox(0)->setChecked(true);
                sectors->Button1->click();
            });
            f.bEraseS->click();
        }
        ASSERT_TRUE(f.link().busy());
        const std::size_t before = dialogs.boxes.size();
        dialogs.answers = {BoxAnswer::No};
        f.bExit->click();
        ASSERT_EQ(dialogs.boxes.size(), before + 1);
        EXPECT_EQ(dialogs.boxes.back().text, c.question);
        ASSERT_TRUE(settle(f));
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(backupFiles().size(), 1);
        if (c.write)
            EXPECT_TRUE(newLog().last().startsWith("Verify OK")) << newLog().join('|').toStdString();
        else
            EXPECT_EQ(newLog().last(), "Sector no. 0 erased.");
        EXPECT_EQ(deviceButtons(f), (std::vector<bool>{true, true, true, true}));
    }
}
