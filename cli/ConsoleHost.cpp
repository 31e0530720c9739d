#include "cli/ConsoleHost.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace vkt {

ConsoleHost::ConsoleHost(bool answerYes) : answerYes_(answerYes), tty_(isatty(fileno(stderr)) != 0) {}

void ConsoleHost::endProgressLine()
{
    if (progressOn_ && tty_ && lastPercent_ >= 0) {
        std::cerr << "\n";
        lastPercent_ = -1;
    }
}

void ConsoleHost::log(const std::string& line)
{
    endProgressLine();
    std::cout << line << std::endl;
}

void ConsoleHost::setInfo(const std::string& caption)
{
    // The info bar tells the user what to do ("Turn on receiver.").
    endProgressLine();
    std::cerr << caption << std::endl;
}

void ConsoleHost::showProgress() { progressOn_ = true; }

void ConsoleHost::setProgressMax(int64_t bytes)
{
    max_ = bytes;
    lastPercent_ = -1;
}

void ConsoleHost::setProgressPosition(int64_t bytes)
{
    if (!progressOn_ || !tty_ || max_ <= 0)
        return;
    const int percent = static_cast<int>(bytes * 100 / max_);
    if (percent == lastPercent_)
        return;
    lastPercent_ = percent;
    const int filled = percent * 40 / 100;
    std::cerr << "\r[" << std::string(filled, '#') << std::string(40 - filled, ' ') << "] " << percent << "%"
              << std::flush;
}

void ConsoleHost::enableButton(DeviceButton button, bool enabled)
{
    if (button == DeviceButton::Read)
        readEnabled = enabled;
}

void ConsoleHost::messageBox(const std::string&, const std::string& text)
{
    endProgressLine();
    boxShown = true;
    std::cerr << text << std::endl;
}

bool ConsoleHost::question(const std::string&, const std::string& text)
{
    endProgressLine();
    std::cerr << text << (answerYes_ ? " yes (--yes)" : " no (give --yes to answer yes)") << std::endl;
    return answerYes_;
}

void ConsoleHost::errorBox(const std::string& text)
{
    endProgressLine();
    boxShown = true;
    std::cerr << "vktflash: " << text << std::endl;
}

} // namespace vkt
