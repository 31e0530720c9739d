/*
 * Carries the device routines' calls from the worker thread to the window. Reports go through
 * post, which queues a call and returns without waiting; boxes and questions go through ask, which
 * queues the call and then sleeps until it has run or can no longer start. mutex_ guards closing_
 * and the flags of each waiting call, and changed_ wakes the waiting routine. Queued reports own
 * copies of their data, while boxes refer to the caller's strings.
 */
#include "ui/WindowHost.h"

#include "core/ApplicationTitle.h"
#include "ui/Dialogs.h"

#include <QColor>
#include <QThread>
#include <QWidget>
#include <memory>

namespace vkt {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

BoxIcon iconOf(BoxMark mark)
{
    switch (mark) {
    case BoxMark::Plain: return BoxIcon::None;
    case BoxMark::Error: return BoxIcon::Critical;
    case BoxMark::Warning: return BoxIcon::Warning;
    case BoxMark::Question: return BoxIcon::Question;
    }
    return BoxIcon::None;
}
} // namespace

template <class F>
void WindowHost::post(F&& f)
{
    calls_.post(std::forward<F>(f));
}

template <class F>
bool WindowHost::ask(F&& f)
{
    // Called from the window's own thread (a routine run directly), the call runs at once.
    if (QThread::currentThread() == window_.boxParent()->thread()) {
        // Queuing the call and waiting would block the very thread that has to run it.
        f();
        return true;
    }
    // What the call refers to lives in the asking routine's frame: once the routine has given up
    // waiting, the call must not start any more; once it has started, the routine waits for it.
    struct Call {
        bool started = false;
        bool done = false;
        bool abandoned = false;
    };
    // Shared, so the queued call can still read abandoned after the routine has returned.
    auto call = std::make_shared<Call>();
    std::unique_lock lock(mutex_);
    if (closing_)
        return false;
    calls_.post([this, call, f]() mutable {
        {
            std::lock_guard held(mutex_);
            if (call->abandoned || closing_)
                return;
            // Set under the same lock as the test above, so a close cannot slip in between the
            // two. The lock ends before f runs, because a box can stay open for long and
            // setClosing needs the mutex meanwhile.
            call->started = true;
        }
        f();
        std::lock_guard held(mutex_);
        call->done = true;
        changed_.notify_all();
    });
    // The wait releases the mutex while it sleeps. If closing begins before the call has started,
    // the routine gives up and the call later returns without running f; if f is already running,
    // the routine stays, since f may still write to its locals.
    changed_.wait(lock, [&] { return call->done || (closing_ && !call->started); });
    call->abandoned = !call->done;
    return call->done;
}

void WindowHost::setClosing(bool on)
{
    std::lock_guard lock(mutex_);
    closing_ = on;
    changed_.notify_all();
}

void WindowHost::log(const std::string& line)
{
    // Converted here, so the queued call owns its text and line may end first.
    post([this, t = qs(line)] { window_.log(t); });
}

void WindowHost::setInfo(const std::string& caption)
{
    post([this, t = qs(caption)] { window_.setInfo(t); });
}

void WindowHost::setInfoColor(uint32_t rgb)
{
    // fromRgb reads 0xRRGGBB and ignores the top byte, so 0xFF0000 is opaque red.
    post([this, rgb] { window_.setInfoColor(QColor::fromRgb(rgb)); });
}

void WindowHost::showProgress()
{
    post([this] { window_.showProgress(); });
}

void WindowHost::setProgressMax(int64_t bytes)
{
    post([this, bytes] { window_.setProgressMax(bytes); });
}

void WindowHost::setProgressPosition(int64_t bytes)
{
    post([this, bytes] { window_.setProgressPosition(bytes); });
}

void WindowHost::showAddress(bool visible)
{
    post([this, visible] { window_.showAddress(visible); });
}

void WindowHost::setAddress(uint32_t offset)
{
    post([this, offset] { window_.setAddress(offset); });
}

void WindowHost::enableButton(DeviceButton button, bool enabled)
{
    post([this, button, enabled] { window_.enableDeviceButton(button, enabled); });
}

void WindowHost::setTwoMegabyteMark()
{
    post([this] { window_.setTwoMegabyteMark(); });
}

void WindowHost::chipIdentified(const FlashChip& chip)
{
    post([this, n = qs(chip.name), t = qs(chip.token)] { window_.setChip(n, t); });
}

void WindowHost::messageBox(const std::string& title, const std::string& text)
{
    ask([this, &title, &text] {
        window_.dialogs().messageBox(window_.boxParent(), qs(title), qs(text), BoxIcon::None, BoxButtons::Ok);
    });
}

bool WindowHost::question(const std::string& title, const std::string& text)
{
    // Stays false when ask gives up, so a closing window counts as No.
    bool yes = false;
    ask([this, &title, &text, &yes] {
        yes = window_.dialogs().messageBox(window_.boxParent(), qs(title), qs(text), BoxIcon::Question,
                                                   BoxButtons::YesNoDefaultNo) == BoxAnswer::Yes;
    });
    return yes;
}

void WindowHost::iconBox(const std::string& title, const std::string& text, BoxMark mark)
{
    ask([this, &title, &text, mark] {
        window_.dialogs().messageBox(window_.boxParent(), qs(title), qs(text), iconOf(mark), BoxButtons::Ok);
    });
}

bool WindowHost::iconQuestion(const std::string& title, const std::string& text, BoxMark mark)
{
    bool yes = false;
    ask([this, &title, &text, mark, &yes] {
        yes = window_.dialogs().messageBox(window_.boxParent(), qs(title), qs(text), iconOf(mark),
                                                   BoxButtons::YesNoDefaultNo) == BoxAnswer::Yes;
    });
    return yes;
}

void WindowHost::errorBox(const std::string& text)
{
    ask([this, &text] {
        window_.dialogs().messageBox(window_.boxParent(), QString::fromLatin1(ApplicationTitle), qs(text),
                                            BoxIcon::Critical, BoxButtons::Ok);
    });
}

} // namespace vkt
