#pragma once
// What a device routine asks of whoever runs it: the main window, the command line, or a test.
// Calls come from the routine's thread; an implementation keeps their order.

#include <cstdint>
#include <string>

namespace vkt {

// The flash chip the identification found.
struct FlashChip {
    std::string name;    // "AMD 29LV800B"; empty for a chip the table does not know
    std::string token;   // the short name backups carry in their names ("29LV800B", "ID012249")
};

enum class DeviceButton { Connect, Read, Write, Erase, EraseSectors };

// The icon a box or question carries; Plain is the toolkit's box with no icon.
enum class BoxMark { Plain, Error, Warning, Question };

class Host {
public:
    virtual ~Host() = default;

    virtual void log(const std::string& line) = 0;
    virtual void setInfo(const std::string& caption) = 0;
    virtual void setInfoColor(uint32_t rgb) = 0;

    virtual void showProgress() = 0;
    virtual void setProgressMax(int64_t bytes) = 0;
    virtual void setProgressPosition(int64_t bytes) = 0;

    virtual void showAddress(bool visible) = 0;
    virtual void setAddress(uint32_t offset) = 0;

    virtual void enableButton(DeviceButton button, bool enabled) = 0;
    virtual void setTwoMegabyteMark() = 0;
    // The flash chip the identification found, for the questions before a change of the flash
    // and the names of backups; a host that needs neither keeps nothing.
    virtual void chipIdentified(const FlashChip& chip) { (void)chip; }

    // Block until the user has answered.
    virtual void messageBox(const std::string& title, const std::string& text) = 0;
    virtual bool question(const std::string& title, const std::string& text) = 0;
    // The same with an icon; a host that shows no icons shows the plain ones.
    virtual void iconBox(const std::string& title, const std::string& text, BoxMark mark)
    {
        (void)mark;
        messageBox(title, text);
    }
    virtual bool iconQuestion(const std::string& title, const std::string& text, BoxMark mark)
    {
        (void)mark;
        return question(title, text);
    }
    // The error box of a failed operation ("VKT Flasher" and the error's message).
    virtual void errorBox(const std::string& text) = 0;
};

// A host with nothing to show: progress, address, buttons and the info line go nowhere. What it
// says and asks (log, boxes, questions) is left to the host made from it.
class UnseenHost : public Host {
public:
    void setInfo(const std::string&) override {}
    void setInfoColor(uint32_t) override {}
    void showProgress() override {}
    void setProgressMax(int64_t) override {}
    void setProgressPosition(int64_t) override {}
    void showAddress(bool) override {}
    void setAddress(uint32_t) override {}
    void enableButton(DeviceButton, bool) override {}
    void setTwoMegabyteMark() override {}
};

// Where a routine lets the window run: it learns whether it must stop (Exit, the window
// closing, the port gone) and applies a port change the user made meanwhile.
class CheckPoint {
public:
    virtual ~CheckPoint() = default;
    // True when the routine must return now.
    virtual bool mustStop() = 0;
    // Prompting for the boot monitor: Exit then closes the port without a word to the receiver.
    virtual void setPrompting(bool on) { (void)on; }
};

} // namespace vkt
