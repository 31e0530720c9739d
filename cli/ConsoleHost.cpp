/*
 * Turns the device routines' callbacks into terminal text. Boxes, captions and questions go
 * through err(), which first ends a progress line still being redrawn so that they start on a line
 * of their own. setProgressMax starts the meter and setProgressPosition feeds it, writing only
 * when the meter returns text.
 */
#include "cli/ConsoleHost.h"

#include <algorithm>
#include <cctype>
#include <istream>
#include <ostream>
#include <string>

namespace vkt {

bool isYes(const std::string& answer)
{
    // Whitespace is dropped wherever it stands, so " Yes" followed by a carriage return still
    // becomes "yes".
    std::string word;
    for (char c : answer)
        if (!std::isspace(static_cast<unsigned char>(c)))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

ConsoleHost::ConsoleHost(const Console& console, Answers answers)
    : console_(console), answers_(answers), meter_(console.errorIsTerminal)
{
}

std::ostream& ConsoleHost::err()
{
    // A progress line being redrawn gets its newline before anything else is written.
    *console_.err << meter_.closeLine();
    return *console_.err;
}

void ConsoleHost::log(const std::string& line)
{
    // Called only to end an open progress line: both streams may share one terminal, and the flush
    // puts that newline out before the log line.
    err().flush();
    *console_.out << line << std::endl;
}

void ConsoleHost::setInfo(const std::string& caption)
{
    // The info bar tells the user what to do ("Turn on receiver.").
    err() << caption << std::endl;
}

void ConsoleHost::setProgressMax(int64_t bytes)
{
    meter_.start(bytes, console_.millis());
}

void ConsoleHost::setProgressPosition(int64_t bytes)
{
    // Positions are ignored until showProgress has been called.
    if (!progressOn_)
        return;
    if (const auto text = meter_.update(bytes, console_.millis()))
        *console_.err << *text << std::flush;
}

void ConsoleHost::enableButton(DeviceButton button, bool enabled)
{
    if (button == DeviceButton::Read)
        readEnabled = enabled;
}

void ConsoleHost::messageBox(const std::string&, const std::string& text)
{
    // Nothing in this class clears the flag again, so it covers the host's whole life.
    boxShown = true;
    err() << text << std::endl;
}

bool ConsoleHost::question(const std::string&, const std::string& text)
{
    switch (answers_) {
    case Answers::Answered:
        return true;
    case Answers::Yes:
        err() << text << " yes (--yes)" << std::endl;
        return true;
    case Answers::Ask:
        break;
    }
    if (!console_.inputIsTerminal) {
        err() << text << " no (standard input is no terminal to answer on; give --yes to answer yes)" << std::endl;
        return false;
    }
    err() << text << " [y/N] " << std::flush;
    std::string answer;
    // At the end of input no Enter has ended the prompt's line, so a newline is written before
    // answering no.
    if (!std::getline(*console_.in, answer)) {
        *console_.err << std::endl;
        return false;
    }
    return isYes(answer);
}

void ConsoleHost::errorBox(const std::string& text)
{
    boxShown = true;
    err() << "vktflash: " << text << std::endl;
}

} // namespace vkt
