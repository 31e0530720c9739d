#pragma once
// A Host for routine tests: records every call in order and answers questions from a script.

#include "link/Host.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vkt::test {

class RecordingHost : public Host {
public:
    std::vector<std::string> events;   // "log:READY>", "info:...", "colour:C8C8C8", "Connect:on", ...
    std::vector<std::string> chips;    // each chip the identification named
    std::vector<std::string> logLines;
    std::deque<bool> answers;          // for questions; empty: yes
    std::vector<BoxMark> marks;        // the icon of each box and question, in order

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
    void chipIdentified(const FlashChip& chip) override { chips.push_back(chip.name); }
    void messageBox(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
    void iconBox(const std::string& title, const std::string& text, BoxMark mark) override;
    bool iconQuestion(const std::string& title, const std::string& text, BoxMark mark) override;
    void errorBox(const std::string& text) override;

    // The last state a button was set to by the routine; -1 when never touched.
    int button(DeviceButton b) const;
};

// A check point run by the test: stop when the function says so.
class ScriptedCheck : public CheckPoint {
public:
    std::function<bool()> stopWhen = [] { return false; };
    int calls = 0;
    bool mustStop() override
    {
        ++calls;
        return stopWhen();
    }
};

} // namespace vkt::test
