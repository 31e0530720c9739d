#pragma once
// The device routines' host on a terminal: log lines to standard output; instructions, boxes,
// questions and the progress of a transfer on standard error.

#include "cli/Console.h"
#include "cli/ProgressMeter.h"
#include "link/Host.h"

#include <cstdint>

namespace vkt {

class ConsoleHost : public Host {
public:
    // How questions are answered.
    enum class Answers {
        Ask,       // on a terminal the user answers; elsewhere the answer is no
        Yes,       // --yes: every question is answered yes, and says so
        Answered,  // the user has said yes before the connection: the routine's own question is not asked again
    };

    ConsoleHost(const Console& console, Answers answers);
    void setAnswers(Answers answers) { answers_ = answers; }

    void log(const std::string& line) override;
    void setInfo(const std::string& caption) override;
    void setInfoColor(uint32_t) override {}
    void showProgress() override { progressOn_ = true; }
    void setProgressMax(int64_t bytes) override;
    void setProgressPosition(int64_t bytes) override;
    void showAddress(bool) override {}
    void setAddress(uint32_t) override {}
    void enableButton(DeviceButton button, bool enabled) override;
    void setTwoMegabyteMark() override { twoMegabytes = true; }
    void chipIdentified(const FlashChip& chip) override { chipToken = chip.token; }
    void messageBox(const std::string& title, const std::string& text) override;
    bool question(const std::string& title, const std::string& text) override;
    void errorBox(const std::string& text) override;

    bool twoMegabytes = false;
    std::string chipToken;   // the identified chip's short name, for backups

    bool boxShown = false;   // a routine reported a failure in a box
    bool readEnabled = false;

private:
    std::ostream& err();
    Console console_;
    Answers answers_;
    bool progressOn_ = false;
    ProgressMeter meter_;
};

// A yes or no from the user: "y" or "yes" in any case is yes; anything else, or the end of the
// input, is no.
bool isYes(const std::string& answer);

} // namespace vkt
