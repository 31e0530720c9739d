// Closing the main window while a routine on the link's worker is still running: the routine
// may ask the window a question at any moment, and the close must neither show it nor wait on it.

#include "link/Host.h"
#include "link/Worker.h"
#include "support/AppFixture.h"
#include "support/ScriptLine.h"
#include "ui/flasher.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <gtest/gtest.h>

using namespace vkt;

namespace {

// Ends the test program with a message when the guarded steps have not finished in time: a
// deadlock would otherwise hang the run until the test runner's own time-out.
class HangGuard {
public:
    HangGuard(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "HangGuard: %s did not finish within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

class CloseWindow : public vkt::test::AppFixture {
protected:
    CloseWindow()
    {
        ctx.lineFactory = [] { return std::make_unique<vkt::test::ScriptLine>(); };
    }

    std::atomic<int> answers{0};       // questions that came back
    std::atomic<int> yesAnswers{0};    // of which Yes
};

// A routine that sees the stop only after the close has stopped waiting, then asks: before the
// close could not deadlock, the window's thread sat in the worker's destructor while the worker
// sat in the question, waiting on the window's thread.
TEST_F(CloseWindow, QuestionAfterTheCloseGaveUpWaitingAnswersNoAndTheWindowGoes)
{
    TForm1& f = start();
    Host& host = f.host();   // as the window gives it to every routine it runs
    std::atomic<bool> release{false};
    ASSERT_TRUE(f.link().run([&](Line&, CheckPoint&) {
        while (!release)
            QThread::msleep(1);
        if (host.question("Question", "Go on?"))
            ++yesAnswers;
        ++answers;
        host.messageBox("VKT Flasher", "Done");
    }));
    const auto shown = dialogs.boxes.size();
    {
        HangGuard guard("closing the main window", std::chrono::seconds(30));
        EXPECT_TRUE(f.close());
        EXPECT_TRUE(f.link().busy());   // the routine outlived the close's waits
        release = true;
        windows.main.reset();
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(yesAnswers, 0);
    EXPECT_EQ(dialogs.boxes.size(), shown);
}

// A routine that notices the stop during the close's wait and asks then: the question is not put
// to the user of a window that is going, and its answer is No, so nothing more goes to the line.
TEST_F(CloseWindow, QuestionWhileTheCloseWaitsAnswersNoWithoutABox)
{
    TForm1& f = start();
    Host& host = f.host();   // as the window gives it to every routine it runs
    ASSERT_TRUE(f.link().run([&](Line&, CheckPoint& check) {
        while (!check.mustStop())
            QThread::msleep(1);
        if (host.iconQuestion("Question", "Erase?", BoxMark::Question))
            ++yesAnswers;
        ++answers;
        host.errorBox("Stopped");
    }));
    const auto shown = dialogs.boxes.size();
    {
        HangGuard guard("closing the main window", std::chrono::seconds(30));
        EXPECT_TRUE(f.close());
    }
    EXPECT_FALSE(f.link().busy());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(yesAnswers, 0);
    EXPECT_EQ(dialogs.boxes.size(), shown);
}

// Exit that the settings stop leaves the window open, and the routines' questions reach the
// user again.
TEST_F(CloseWindow, QuestionsReachTheUserAgainWhenExitIsRefused)
{
    writeFile("vktflash.ini", "[Port]\nDelay=x\n");
    TForm1& f = start();
    Host& host = f.host();   // as the window gives it to every routine it runs
    f.bExit->click();
    ASSERT_TRUE(f.isVisible());
    const auto shown = dialogs.boxes.size();
    dialogs.answers.push_back(BoxAnswer::Yes);
    ASSERT_TRUE(f.link().run([&](Line&, CheckPoint&) {
        if (host.question("Question", "Go on?"))
            ++yesAnswers;
        ++answers;
    }));
    {
        HangGuard guard("a question on the open window", std::chrono::seconds(30));
        ASSERT_TRUE(f.link().waitIdle(10000));
    }
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(yesAnswers, 1);
    ASSERT_EQ(dialogs.boxes.size(), shown + 1);
    EXPECT_EQ(dialogs.boxes.back().text, QStringLiteral("Go on?"));
}

} // namespace
