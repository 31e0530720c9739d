#pragma once
// The main window as the host of the device routines, which run on the link's worker thread:
// every call is handed to the window's thread in order; boxes and questions wait there for the
// user's answer. A routine asks only before it erases, writes or goes on past a fault, so its
// questions answer No to Enter and Escape.

#include "link/Host.h"
#include "link/QueuedCall.h"
#include "ui/DeviceWindow.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace vkt {

class WindowHost : public Host {
public:
    explicit WindowHost(DeviceWindow& window) : window_(window) {}

    // From the window's thread. While the window closes nothing waits on it: a box is not shown
    // and a question answers No at once, also one that is already waiting for the window (the
    // close may be waiting for the routine that asked it).
    void setClosing(bool on);

    // From the worker's thread: `call` runs on the window's thread behind everything the routine
    // has handed to the window so far.
    void later(std::function<void()> call) { calls_.post(std::move(call)); }

    void log(const std::string& line) override;
    void setInfo(const std::string& caption) override;
    void setInfoColor(uint32_t rgb) override;
    void showProgress() override;
    void setProgressMax(int64_t bytes) override;
    void setProgressPosition(int64_t bytes) override;
    void showAddress(bool visible) override;
    void setAddress(uint32_t offset) override;
    void enableButton(DeviceButton button, bool enabled) override;
    void setTwoMegabyteMark() override;
    void chipIdentified(const FlashChip& chip) override;
    void messageBox(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
    void iconBox(const std::string& title, const std::string& text, BoxMark mark) override;
    bool iconQuestion(const std::string& title, const std::string& text, BoxMark mark) override;
    void errorBox(const std::string& text) override;

private:
    template <class F> void post(F&& f);
    // Runs `f` on the window's thread and waits for it; false when it did not run because the
    // window is closing.
    template <class F> bool ask(F&& f);
    DeviceWindow& window_;
    CallSink calls_;   // on the window's thread
    std::mutex mutex_;
    std::condition_variable changed_;   // a call ran, or the window began to close
    bool closing_ = false;
};

} // namespace vkt
