// Installed system-wide: vktflash.ini in the user's configuration folder, the loader files beside
// the program. Connect uploads the loader from where it is.

#include "link/Worker.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/AppFixture.h"
#include "ui/flasher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace vkt;

namespace {

// Connects once to a simulated receiver with the settings and the loader files in two separate
// folders. The test writes the loader files to the program folder alone and fills ctx before
// start(), then clicks through the window and judges the result by its buttons, its log and the
// absence of message boxes.
class SystemWideInstall : public test::AppFixture {};

QStringList logOf(const TForm1& f) { return f.Memo1->toPlainText().split('\n', Qt::SkipEmptyParts); }

} // namespace

TEST_F(SystemWideInstall, ConnectUploadsTheLoaderFromTheProgramFolder)
{
    QTemporaryDir program;
    std::string error;
    ASSERT_TRUE(sim::writeLoaderFiles(program.path().toStdString(), error)) << error;
    ctx.userFolder = dir.path();
    ctx.executableFolder = program.path();
    sim::Receiver rx(sim::Model::VKR3010, {});
    rx.powerOnAt(1000);
    ctx.lineFactory = [&rx] { return std::make_unique<sim::SimLine>(rx, 1); };
    writeFile("vktflash.ini", "[Port]\nCom=1\n[General]\nTuner=1\n");

    TForm1& f = start();
    f.bConnect->click();
    QElapsedTimer t;
    t.start();
    // Either button ends the wait, so an attempt that fails and enables bConnect again stops here
    // instead of using up the five seconds.
    while (!(f.bRead->isEnabled() || f.bConnect->isEnabled()) && t.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    ASSERT_TRUE(f.link().waitIdle(5000));
    // Delivers what was still queued when the link went idle, before the checks read the window.
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.bRead->isEnabled()) << logOf(f).join('|').toStdString();
    EXPECT_TRUE(logOf(f).contains("Loader sent OK")) << logOf(f).join('|').toStdString();
    EXPECT_TRUE(dialogs.boxes.empty());
    f.bExit->click();
}
