#pragma once
// The device routines' host on a terminal: log lines to standard output, a progress bar on
// standard error when that is a terminal, questions answered by a flag.

#include "link/Host.h"

#include <cstdint>

namespace vkt {

class ConsoleHost : public Host {
public:
    explicit ConsoleHost(bool answerYes);

    void log(const std::string& line) override;
    void setInfo(const std::string& caption) override;
    void setInfoColor(uint32_t) override {}
    void showProgress() override;
    void setProgressMax(int64_t bytes) override;
    void setProgressPosition(int64_t bytes) override;
    void showAddress(bool) override {}
    void setAddress(uint32_t) override {}
    void enableButton(DeviceButton button, bool enabled) override;
    void setTwoMegabyteMark() override { twoMegabytes = true; }
    void messageBox(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
    void errorBox(const std::string& text) override;

    bool twoMegabytes = false;
    bool boxShown = false;   // a routine reported a failure in a box
    bool readEnabled = false;

private:
    void endProgressLine();
    bool answerYes_;
    bool progressOn_ = false;
    bool tty_ = false;
    int64_t max_ = 0;
    int lastPercent_ = -1;
};

} // namespace vkt
