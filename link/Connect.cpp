#include "link/Connect.h"

#include "link/SetBaudAndIdentify.h"

#include <algorithm>
#include <cctype>

namespace vkt {
namespace {

constexpr uint8_t Space = 0x20;

} // namespace

bool PromptMatcher::push(uint8_t byte)
{
    // Shift in the new byte; compare once six bytes have come.
    for (std::size_t i = 0; i + 1 < last_.size(); ++i)
        last_[i] = last_[i + 1];
    last_.back() = byte;
    if (count_ < last_.size())
        ++count_;
    if (count_ < last_.size())
        return false;
    for (std::size_t i = 0; i < last_.size(); ++i)
        if (std::toupper(last_[i]) != static_cast<unsigned char>(Prompt[i]))
            return false;
    return true;
}

void PromptMatcher::reset()
{
    last_.fill(0);
    count_ = 0;
}

ConnectResult Connect(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o)
{
    // 1. The port opened, the boot monitor prompted until "READY>", the model's dialogue with it.
    const ConnectResult shaken = Handshake(s, o.portNumber, model);
    if (shaken != ConnectResult::Connected)
        return shaken;
    // 2. The model's loader sent, up to the loader's running.
    LinkResult step = model.uploadLoader(s, model, o);
    // 3. The loader's "OK", the rate switch, the device buttons and the flash chip's codes.
    if (step == LinkResult::Ready)
        step = SetBaudAndIdentify(s, model, o);
    switch (step) {
    case LinkResult::Ready: return ConnectResult::Ready;
    case LinkResult::Stopped: return ConnectResult::Stopped;
    case LinkResult::Failed: break;
    }
    return ConnectResult::Failed;
}

ConnectResult Handshake(LinkSession& s, int portNumber, const ReceiverModel& model)
{
    s.host.setInfo(s.msg[msg::EEtext2]);
    s.host.enableButton(DeviceButton::Connect, false);
    if (s.line.active()) {
        // The VKT6010 dialogue may have left the line at 38400; a receiver switched on again
        // starts its monitor at 19200.
        s.line.setBaudRate(19200);
    } else {
        try {
            s.line.setPortNumber(portNumber);
            s.line.open();
        } catch (const LineError& e) {
            s.host.errorBox(e.what());
            // The user may pick another port, or plug the adapter in, and try again.
            s.host.enableButton(DeviceButton::Connect, true);
            return ConnectResult::PortFailed;
        }
    }
    s.check.setPrompting(true);
    const bool prompted = PromptForMonitor(s);
    s.check.setPrompting(false);
    if (!prompted)
        return ConnectResult::Stopped;

    s.host.log("READY>");
    s.line.readText();
    s.line.pause(10);

    const ConnectResult result = model.dialogue(s);
    if (result == ConnectResult::Failed)
        s.host.log(connectFailureHint(model));
    if (result != ConnectResult::Connected) {
        // Either model may be tried again without restarting the program.
        s.host.enableButton(DeviceButton::Connect, true);
        return result;
    }
    s.host.log(s.msg[msg::Connected]);
    s.line.pause(3);
    s.host.setInfoColor(ConnectedColour);
    return ConnectResult::Connected;
}

std::string connectFailureHint(const ReceiverModel& model)
{
    const std::string chosen = model.name.empty() ? std::string() : " (" + std::string(model.name) + ")";
    return "Check that the model chosen" + chosen +
           " is the receiver's, that the cable is on the chosen port, and that the receiver was switched off "
           "before connecting and on after.";
}

bool PromptForMonitor(LinkSession& s)
{
    PromptMatcher matcher;
    int64_t nextSpace = s.line.ticks() + PromptIntervalMs;
    for (;;) {
        if (s.check.mustStop())
            return false;
        uint8_t byte = 0;
        while (s.line.readChar(byte))
            if (matcher.push(byte))
                return true;
        const int64_t now = s.line.ticks();
        if (now >= nextSpace) {
            s.line.writeChar(Space);
            // Like a window timer: a late tick is not made up for.
            nextSpace = std::max(nextSpace + PromptIntervalMs, s.line.ticks());
        }
        s.line.pause(1);
    }
}

} // namespace vkt
