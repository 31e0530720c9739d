#pragma once
// The main window as the host of the device routines, which run on the link's worker thread:
// every call is handed to the window's thread in order; boxes and questions wait there for the
// user's answer. A routine asks only before it erases, writes or goes on past a fault, so its
// questions answer No to Enter and Escape.

#include "link/Host.h"

class TForm1;

namespace vkt {

class WindowHost : public Host {
public:
    explicit WindowHost(TForm1& form) : form_(form) {}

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
    void messageBox(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
    void iconBox(const std::string& title, const std::string& text, BoxMark mark) override;
    bool iconQuestion(const std::string& title, const std::string& text, BoxMark mark) override;
    void errorBox(const std::string& text) override;

private:
    template <class F> void post(F&& f);
    template <class F> void ask(F&& f);
    TForm1& form_;
};

} // namespace vkt
