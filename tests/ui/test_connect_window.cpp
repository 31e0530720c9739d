// Connect from the main window: the routine runs on the link's worker thread against the
// simulated receiver, while the window stays free for a port change, Exit or the close box.

#include "link/PortName.h"
#include "link/Worker.h"
#include "sim/Faults.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/AppFixture.h"
#include "ui/flasher.h"
#include "ui/help.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QtTest/QTest>
#include <set>
#include <gtest/gtest.h>

using namespace vkt;
using vkt::sim::Receiver;
using vkt::sim::SimLine;

namespace {

class ConnectWindow : public vkt::test::AppFixture {
protected:
    // A routine still running when a test ends uses this fixture's receiver: the window and its
    // worker go before the receiver does.
    ~ConnectWindow() override { windows.main.reset(); }

    void plug(sim::Model model, sim::Faults faults = {}, int receiverPort = 1, std::set<int> missingPorts = {})
    {
        rx = std::make_unique<Receiver>(model, faults);
        rx->powerOnAt(1000);
        std::string error;
        ASSERT_TRUE(sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
        ctx.lineFactory = [this, receiverPort, missingPorts] {
            SimLine::Options o;
            o.missingPorts = missingPorts;
            auto line = std::make_unique<SimLine>(*rx, receiverPort, o);
            simLine = line.get();
            return line;
        };
    }

    // Serves the window until `done` holds or five seconds pass.
    bool serveUntil(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        return true;
    }

    QStringList log() const { return windows.main->Memo1->toPlainText().split('\n', Qt::SkipEmptyParts); }

    void choosePort(TForm1& f, int index)
    {
        f.ComboBox1->setCurrentIndex(index);
        f.ComboBox1Change();
    }

    // The routine has ended on a port that is not there, and said so in a box.
    void expectMissingPortBox(TForm1& f, int port)
    {
        ASSERT_TRUE(serveUntil([&] { return !dialogs.boxes.empty() && !f.link().busy(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs.boxes[0].text.toStdString(), "Specified device not found (" + SimLine::deviceName(port) + ").");
    }

    std::unique_ptr<Receiver> rx;
    SimLine* simLine = nullptr;
};

} // namespace

TEST_F(ConnectWindow, PortChangeWhilePromptingMovesThePrompting)
{
    plug(sim::Model::VKR3010, {}, 2);
    writeFile("vktflash.ini", "[Port]\nCom=1\n[General]\nTuner=1\n");
    TForm1& f = start();
    f.bConnect->click();
    EXPECT_FALSE(f.bConnect->isEnabled());
    EXPECT_EQ(f.Info->text(), "Turn on receiver.");
    // Let it prompt into the void on COM1 for a while.
    ASSERT_TRUE(serveUntil([&] { return rx->nowMs() > 3000; }));
    EXPECT_TRUE(rx->receivedBytes().empty());

    f.ComboBox1->setCurrentIndex(1);
    f.ComboBox1Change();
    ASSERT_TRUE(serveUntil([&] { return log().contains("Connected OK."); })) << log().join('|').toStdString();
    ASSERT_TRUE(f.link().waitIdle(5000));
    EXPECT_EQ(log().mid(0, 2), QStringList({"READY>", "Connected OK."}));
    EXPECT_EQ(f.infoColor(), QColor(0xC8, 0xC8, 0xC8));
    const auto opens = simLine->events(SimLine::EventKind::Open);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].value, 1);
    EXPECT_EQ(opens[1].value, 2);
    EXPECT_EQ(simLine->events(SimLine::EventKind::Close).size(), 1u);
}

TEST_F(ConnectWindow, ExitWhilePromptingTellsTheReceiverNothing)
{
    sim::Faults quiet;
    quiet.noPrompt = true;
    plug(sim::Model::VKT6010, quiet);
    TForm1& f = start();
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return rx->receivedBytes().size() >= 3; }));

    f.bExit->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(rx->receivedBytes().find_first_not_of(' '), std::string::npos) << rx->receivedBytes();
    EXPECT_FALSE(f.link().busy());
    EXPECT_TRUE(exists("vktflash.ini"));
}

TEST_F(ConnectWindow, ClosingAfterAFailedHandshakeSendsTheCloseBytes)
{
    sim::Faults noMaker;
    noMaker.idWithoutPhil = true;
    plug(sim::Model::VKR3010, noMaker);
    TForm1& f = start();
    f.ComboBox8->setCurrentIndex(1);
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return log().contains("Connection failed!!! (2)"); }));
    ASSERT_TRUE(serveUntil([&] { return f.bConnect->isEnabled(); }));

    const std::string before = rx->receivedBytes();
    EXPECT_TRUE(f.close());
    const std::string after = rx->receivedBytes().substr(before.size());
    EXPECT_EQ(after, "00\r");
}

// A port that cannot be opened is no dead end: Connect stays usable, and another port connects.
TEST_F(ConnectWindow, AFailedOpenLeavesConnectForAnotherPort)
{
    plug(sim::Model::VKR3010, {}, 2, {1});
    writeFile("vktflash.ini", "[Port]\nCom=1\n[General]\nTuner=1\n");
    TForm1& f = start();
    f.bConnect->click();
    expectMissingPortBox(f, 1);
    EXPECT_TRUE(f.bConnect->isEnabled());
    // Not yet the time to switch the receiver on: the info bar says again what comes first.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.Info->text(), "Turn off receiver by unplugging from main power.");

    choosePort(f, 1);
    EXPECT_TRUE(f.bConnect->isEnabled());
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return log().size() >= 8 && !f.link().busy(); })) << log().join('|').toStdString();
    EXPECT_TRUE(log().contains("Connected OK."));
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_FALSE(f.bConnect->isEnabled());
    EXPECT_EQ(f.Info->text(), "Turn on receiver.");

    // Connected, the user picks another port: a receiver there needs a Connect of its own.
    choosePort(f, 3);
    EXPECT_TRUE(f.bConnect->isEnabled());
}

// Prompting moves to a port that is not there: the prompting ends with the port's error, and
// Connect is back for the next try.
TEST_F(ConnectWindow, APortThatFailsWhilePromptingGivesConnectBack)
{
    plug(sim::Model::VKR3010, {}, 2, {3});
    writeFile("vktflash.ini", "[Port]\nCom=1\n[General]\nTuner=1\n");
    TForm1& f = start();
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return rx->nowMs() > 500; }));
    EXPECT_FALSE(f.bConnect->isEnabled());

    choosePort(f, 2);
    EXPECT_FALSE(f.bConnect->isEnabled());   // still prompting until the routine meets the port
    expectMissingPortBox(f, 3);
    EXPECT_TRUE(f.bConnect->isEnabled());

    choosePort(f, 1);
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return log().contains("Connected OK."); })) << log().join('|').toStdString();
}

namespace {

QString portItem(int number, const char* device)
{
#ifdef _WIN32
    (void)device;
    return QStringLiteral("COM%1").arg(number);
#else
    return QStringLiteral("COM%1  %2").arg(number).arg(QString::fromLatin1(device));
#endif
}

QStringList portItems(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// Each entry names the device it opens, from the ports present and [Ports]; the device opened is
// the one the entry shows, and the stored choice is still the entry's number.
TEST_F(ConnectWindow, PortEntriesNameTheDevicesTheyOpen)
{
    std::vector<std::string> present = {dir.filePath("ttyUSB0").toStdString(), dir.filePath("ttyS0").toStdString()};
    ctx.portLister = [&present] { return present; };
    ctx.lineFactory = serialLineFactory(path("vktflash.ini").toStdString(), ctx.portLister);
    writeFile("vktflash.ini", "[Port]\nCom=2\n[Ports]\nCOM3=/dev/pts/77\n");
    TForm1& f = start();
#ifdef _WIN32
    // The five ports by the names Windows gives them, with no device column.
    EXPECT_EQ(portItems(f.ComboBox1), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5"}));
#else
    EXPECT_EQ(portItems(f.ComboBox1), QStringList({portItem(1, present[0].c_str()), portItem(2, present[1].c_str()),
                                                   portItem(3, "pts/77"), portItem(4, "ttyS3"), portItem(5, "ttyS4")}));
#endif
    EXPECT_EQ(f.ComboBox1->currentIndex(), 1);

    // The ports present are looked at again when the list is opened.
    present.insert(present.begin(), dir.filePath("ttyUSB1").toStdString());
    QTest::mouseClick(f.ComboBox1, Qt::LeftButton);
    f.ComboBox1->hidePopup();
    EXPECT_EQ(f.ComboBox1->itemText(0), portItem(1, present[0].c_str()));
    EXPECT_EQ(f.ComboBox1->currentText(), portItem(2, present[1].c_str()));

#ifndef _WIN32
    // None of them is there: the error names the device of the chosen entry.
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return !dialogs.boxes.empty() && !f.link().busy(); }));
    EXPECT_EQ(dialogs.boxes[0].text.toStdString(), "Specified device not found (" + present[1] + ").");
#endif
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(readFile("vktflash.ini").contains("Com=2"));
}

TEST_F(ConnectWindow, PortChoiceMovesAnOpenIdlePortAndOnlyRecordsAClosedOne)
{
    sim::Faults noMaker;
    noMaker.idWithoutPhil = true;
    plug(sim::Model::VKR3010, noMaker);
    TForm1& f = start();
    f.ComboBox8->setCurrentIndex(1);

    // Closed: the number is only recorded; Connect opens the new port.
    f.ComboBox1->setCurrentIndex(2);
    f.ComboBox1Change();
    ASSERT_TRUE(f.link().waitIdle(5000));
    EXPECT_TRUE(!simLine || simLine->events(SimLine::EventKind::Open).empty());
    f.ComboBox1->setCurrentIndex(0);
    f.ComboBox1Change();
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return f.bConnect->isEnabled(); }));
    ASSERT_TRUE(f.link().waitIdle(5000));

    // Open and idle after the failed handshake: closed, renumbered, opened again.
    f.ComboBox1->setCurrentIndex(3);
    f.ComboBox1Change();
    ASSERT_TRUE(f.link().waitIdle(5000));
    const auto opens = simLine->events(SimLine::EventKind::Open);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].value, 1);
    EXPECT_EQ(opens[1].value, 4);
    EXPECT_TRUE(simLine->active());
}

namespace {

// Gaps in ms between the receiver's taking of the last `n` bytes.
std::vector<int64_t> lastGaps(const Receiver& rx, size_t n)
{
    const sim::Trace t = rx.traceFromHost();
    std::vector<int64_t> gaps;
    for (size_t i = t.size() - n + 1; i < t.size(); ++i)
        gaps.push_back((t[i].ns - t[i - 1].ns) / sim::NsPerMs);
    return gaps;
}

std::string lastBytes(const Receiver& rx, size_t n)
{
    const std::string all = rx.traceFromHost().sentBytes();
    return all.substr(all.size() - n);
}

} // namespace

TEST_F(ConnectWindow, ReadyStateThenExitSendsTheDelayPacedGoodbye)
{
    sim::Faults twoMb;
    std::string error;
    ASSERT_TRUE(sim::applyFault("chip-2mb", twoMb, error));
    plug(sim::Model::VKR3010, twoMb);
    writeFile("vktflash.ini", "[Port]\nCom=1\nBaudRate=3\nDelay=2\n[General]\nTuner=1\n");
    TForm1& f = start();
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return log().size() >= 8 && !f.link().busy(); })) << log().join('|').toStdString();
    ASSERT_TRUE(f.link().waitIdle(5000));
    EXPECT_EQ(log().mid(5), QStringList({"Baud rate set to 115200.", "Flash manufacturer code: 20 - STM (Thomson)",
                                         "Flash device code: 005B - M29W800AB (2 MB)"}));
    EXPECT_TRUE(f.bRead->isEnabled());
    EXPECT_TRUE(f.bWrite->isEnabled());
    EXPECT_TRUE(f.bErase->isEnabled());
    EXPECT_FALSE(f.bEraseS->isEnabled());   // sectors are offered for the VKT6010 only
    EXPECT_FALSE(f.bConnect->isEnabled());
    EXPECT_TRUE(f.Progress->isVisible());
    EXPECT_EQ(f.Progress->value(), f.Progress->maximum());
    EXPECT_TRUE(f.twoMegabyteMark());
    EXPECT_FALSE(f.windows().sectors->CheckBox20->isEnabled());

    f.bExit->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(lastBytes(*rx, 7), std::string("0\r\r0\r0\n"));
    EXPECT_EQ(lastGaps(*rx, 7), (std::vector<int64_t>{10, 16, 160, 0, 2, 2}));
    EXPECT_FALSE(simLine->active());
}

TEST_F(ConnectWindow, ExitWithADelayThatIsNoNumberKeepsEverythingOpen)
{
    plug(sim::Model::VKT6010);
    writeFile("vktflash.ini", "[Port]\nBaudRate=1\n[General]\nTuner=0\n");
    TForm1& f = start();
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return log().size() >= 8 && !f.link().busy(); })) << log().join('|').toStdString();
    EXPECT_TRUE(f.bEraseS->isEnabled());
    f.ComboBox3->setEditText("two");
    const size_t before = rx->traceFromHost().size();
    f.bExit->click();
    EXPECT_TRUE(f.isVisible());
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "'two' is not a valid integer value");
    EXPECT_EQ(rx->traceFromHost().size(), before);

    // Closed by its close box instead: the fixed goodbye, whatever the Delay says.
    f.ComboBox3->setEditText("1");
    EXPECT_TRUE(f.close());
    EXPECT_EQ(lastBytes(*rx, 3), std::string("00\r"));
    EXPECT_EQ(lastGaps(*rx, 3), (std::vector<int64_t>{5, 0}));
}

TEST_F(ConnectWindow, ExitDuringTheUploadStopsItAndSaysGoodbye)
{
    plug(sim::Model::VKT6010);
    ctx.lineFactory = [this] {
        sim::SimLine::Options o;
        // Hold each pause of the upload for a moment of real time, so Exit can come in between.
        o.onPause = [this](int64_t) {
            if (rx->stage() == sim::Stage::Upload)
                QThread::msleep(1);
        };
        auto line = std::make_unique<SimLine>(*rx, 1, o);
        simLine = line.get();
        return line;
    };
    writeFile("vktflash.ini", "[Port]\nDelay=1\n[General]\nTuner=0\n");
    TForm1& f = start();
    f.bConnect->click();
    ASSERT_TRUE(serveUntil([&] { return rx->stage() == sim::Stage::Upload; }));
    f.bExit->click();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.link().busy());
    EXPECT_NE(rx->stage(), sim::Stage::Loader);   // the upload never finished
    EXPECT_EQ(lastBytes(*rx, 4), std::string("00\r0\n").substr(1));
}
