#pragma once
// A host that passes every call on to another: the base of the hosts a routine puts between
// itself and a routine it runs inside (a read that serves a verify or a backup), which change
// only what they must.

#include "link/Host.h"

namespace vkt {

class ForwardingHost : public Host {
public:
    explicit ForwardingHost(Host& host) : host_(host) {}

    void log(const std::string& line) override { host_.log(line); }
    void setInfo(const std::string& caption) override { host_.setInfo(caption); }
    void setInfoColor(uint32_t rgb) override { host_.setInfoColor(rgb); }
    void showProgress() override { host_.showProgress(); }
    void setProgressMax(int64_t bytes) override { host_.setProgressMax(bytes); }
    void setProgressPosition(int64_t bytes) override { host_.setProgressPosition(bytes); }
    void showAddress(bool visible) override { host_.showAddress(visible); }
    void setAddress(uint32_t offset) override { host_.setAddress(offset); }
    void enableButton(DeviceButton button, bool enabled) override { host_.enableButton(button, enabled); }
    void setTwoMegabyteMark() override { host_.setTwoMegabyteMark(); }
    void chipIdentified(const FlashChip& chip) override { host_.chipIdentified(chip); }
    void messageBox(const std::string& title, const std::string& text) override { host_.messageBox(title, text); }
    bool question(const std::string& title, const std::string& text) override { return host_.question(title, text); }
    void iconBox(const std::string& title, const std::string& text, BoxMark mark) override
    {
        host_.iconBox(title, text, mark);
    }
    bool iconQuestion(const std::string& title, const std::string& text, BoxMark mark) override
    {
        return host_.iconQuestion(title, text, mark);
    }
    void errorBox(const std::string& text) override { host_.errorBox(text); }

protected:
    Host& host_;
};

} // namespace vkt
