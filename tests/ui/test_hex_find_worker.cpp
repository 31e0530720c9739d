// The hex editor's search runs on a worker thread: the window's thread only watches it. While it
// runs the window takes no edits; Cancel stops it; closing or destroying the window during a long
// search stops the worker and waits for it.

#include "support/ScriptedDialogs.h"
#include "ui/AppContext.h"
#include "ui/HexEditor.h"
#include "ui/HexFind.h"
#include "ui/HexView.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Long enough to search for a good while; holes, so it costs no disk.
constexpr qint64 BigSize = qint64{2} << 30;

class HexFindWorker : public ::testing::Test {
protected:
    HexFindWorker()
    {
        ctx.folder = dir.path();
        ctx.dialogs = &dialogs;
    }

    QString makeFile(const char* name, const QByteArray& bytes, qint64 size)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_TRUE(f.resize(size));
        f.write(bytes);
        return path;
    }

    void openIn(TFHexEdit& window, const QString& path, const char* text)
    {
        window.show();
        dialogs.fileNames.push_back(path);
        window.OpenExecute();
        window.findDialog()->Edit1->setText(QString::fromLatin1(text));
        window.findDialog()->chText->setChecked(true);
    }

    QTemporaryDir dir;
    vkt::test::ScriptedDialogs dialogs;
    vkt::AppContext ctx;
};

TEST_F(HexFindWorker, TheSearchRunsOnAThreadOtherThanTheWindows)
{
    TFHexEdit window(ctx);
    openIn(window, makeFile("small.bin", "..NEEDLE..", 10), "NEEDLE");
    window.Hex1->setSelStart(0);
    window.FindnextExecute();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(window.Hex1->selectionStart(), 2u);
    EXPECT_EQ(window.Hex1->selectionLength(), 6u);
    EXPECT_NE(window.lastFindThread(), std::thread::id());
    EXPECT_NE(window.lastFindThread(), std::this_thread::get_id());
    EXPECT_FALSE(window.searching());
    EXPECT_TRUE(window.Hex1->isEnabled());
}

// What the window looks like 50 ms into a long search, and then what `during` does to it.
struct Midway {
    bool searching = false;
    bool editable = true;
    bool toolBar = true;
};

TEST_F(HexFindWorker, CancelStopsALongSearchAndTheWindowTakesNoEditsMeanwhile)
{
    TFHexEdit window(ctx);
    openIn(window, makeFile("big.bin", "", BigSize), "ABSENT");
    Midway seen;
    QTimer::singleShot(50, &window, [&] {
        seen = {window.searching(), window.Hex1->isEnabled(), window.ToolBar1->isEnabled()};
        auto* progress = window.findChild<QProgressDialog*>();
        ASSERT_NE(progress, nullptr);
        progress->cancel();
    });
    QElapsedTimer clock;
    clock.start();
    window.FindnextExecute();
    EXPECT_TRUE(seen.searching);
    EXPECT_FALSE(seen.editable);
    EXPECT_FALSE(seen.toolBar);
    EXPECT_TRUE(dialogs.boxes.empty()) << "the search went on to its end: " << dialogs.boxes[0].text.toStdString();
    EXPECT_FALSE(window.searching());
    EXPECT_TRUE(window.Hex1->isEnabled());
    EXPECT_TRUE(window.ToolBar1->isEnabled());
    EXPECT_NE(window.lastFindThread(), std::this_thread::get_id());

    // And the next search runs to its end as usual (Find next: from the byte after the cursor).
    openIn(window, makeFile("small.bin", "NEEDLE", 6), "EEDL");
    window.FindnextExecute();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(window.Hex1->selectionStart(), 1u);
}

TEST_F(HexFindWorker, ClosingTheWindowDuringALongSearchStopsIt)
{
    TFHexEdit window(ctx);
    openIn(window, makeFile("big.bin", "", BigSize), "ABSENT");
    bool searchingAtClose = false;
    QTimer::singleShot(50, &window, [&] {
        searchingAtClose = window.searching();
        window.close();
    });
    window.FindnextExecute();
    EXPECT_TRUE(searchingAtClose);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_FALSE(window.searching());

    // Shown again, the window works as before.
    window.show();
    EXPECT_TRUE(window.Hex1->isEnabled());
    window.findDialog()->Edit1->setText(QStringLiteral("00 00"));
    window.findDialog()->chText->setChecked(false);
    window.FindnextExecute();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(window.Hex1->selectionLength(), 2u);
}

TEST_F(HexFindWorker, DestroyingTheWindowDuringALongSearchWaitsForTheWorker)
{
    auto* window = new TFHexEdit(ctx);
    openIn(*window, makeFile("big.bin", "", BigSize), "ABSENT");
    QPointer<TFHexEdit> alive(window);
    QTimer::singleShot(50, [window] { delete window; });
    window->FindnextExecute();   // returns once the window is gone; it is not touched after
    EXPECT_TRUE(alive.isNull());
    EXPECT_TRUE(dialogs.boxes.empty());
}

} // namespace
