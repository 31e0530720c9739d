/*
 * Turns the calls a routine makes on its host into text entries in one list, so a test can compare
 * their order across logs, progress, buttons and boxes. Button states are not kept apart: button()
 * reads them back out of that list. Boxes and questions also add a mark.
 */
#include "support/RecordingHost.h"

#include <cstdio>

namespace vkt::test {

namespace {
const char* buttonName(DeviceButton b)
{
    switch (b) {
    case DeviceButton::Connect: return "Connect";
    case DeviceButton::Read: return "Read";
    case DeviceButton::Write: return "Write";
    case DeviceButton::Erase: return "Erase";
    case DeviceButton::EraseSectors: return "EraseSectors";
    }
    // A value outside the cases gives "?", so such buttons would share one name in the events.
    return "?";
}
} // namespace

void RecordingHost::log(const std::string& line)
{
    events.push_back("log:" + line);
    logLines.push_back(line);
}

void RecordingHost::setInfo(const std::string& caption) { events.push_back("info:" + caption); }

void RecordingHost::setInfoColor(uint32_t rgb)
{
    // Eight hex digits and the terminator fit; 0xFF becomes "0000FF", padded to six digits.
    char text[16];
    std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(rgb));
    events.push_back(std::string("colour:") + text);
}

void RecordingHost::showProgress() { events.push_back("progress:show"); }
void RecordingHost::setProgressMax(int64_t bytes) { events.push_back("progress:max=" + std::to_string(bytes)); }
void RecordingHost::setProgressPosition(int64_t bytes) { events.push_back("progress:pos=" + std::to_string(bytes)); }
void RecordingHost::showAddress(bool visible) { events.push_back(visible ? "address:show" : "address:hide"); }
void RecordingHost::setAddress(uint32_t offset) { events.push_back("address:" + std::to_string(offset)); }

void RecordingHost::enableButton(DeviceButton button, bool enabled)
{
    events.push_back(std::string(buttonName(button)) + (enabled ? ":on" : ":off"));
}

void RecordingHost::setTwoMegabyteMark() { events.push_back("2MB"); }

void RecordingHost::messageBox(const std::string& title, const std::string& text)
{
    events.push_back("box:" + title + "|" + text);
    marks.push_back(BoxMark::Plain);
}

bool RecordingHost::question(const std::string& title, const std::string& text)
{
    events.push_back("question:" + title + "|" + text);
    marks.push_back(BoxMark::Question);
    if (answers.empty())
        return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

void RecordingHost::iconBox(const std::string& title, const std::string& text, BoxMark mark)
{
    // messageBox has just added a Plain mark, which is then overwritten, so each box leaves
    // exactly one mark. The event text is the same as for a plain box.
    messageBox(title, text);
    marks.back() = mark;
}

bool RecordingHost::iconQuestion(const std::string& title, const std::string& text, BoxMark mark)
{
    const bool yes = question(title, text);
    marks.back() = mark;
    return yes;
}

// Adds no mark, so marks line up with the "box:" and "question:" entries only.
void RecordingHost::errorBox(const std::string& text) { events.push_back("error:" + text); }

int RecordingHost::button(DeviceButton b) const
{
    const std::string name = buttonName(b);
    // Searches from the newest entry back, so "Read:on" followed by "Read:off" gives 0. Whole
    // entries are compared, which keeps "Erase:on" apart from "EraseSectors:on".
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        if (*it == name + ":on")
            return 1;
        if (*it == name + ":off")
            return 0;
    }
    return -1;
}

} // namespace vkt::test
