/*
 * Connects to a receiver's monitor over the serial line, then starts the loader upload for the
 * chosen model. bConnectClick runs Handshake first and uploads only when that returns Connected.
 * Handshake readies the line, lets PromptForMonitor send spaces until PromptMatcher sees the
 * prompt, and then runs the model's dialogue. Each dialogue step builds on the state the step
 * before left in the receiver and on the line, so the order, the pauses and the baud rate change
 * belong together.
 */
#include "link/handshake.h"

#include "link/upload.h"

#include <algorithm>
#include <cctype>

namespace vkt {
namespace {

constexpr uint8_t Space = 0x20;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t At = 0x40;

// The VKR3010 monitor answers '1' CR with a banner that names the maker.
constexpr int Reply3010Wanted = 35;
constexpr int Reply3010Enough = 30;
constexpr int Reply3010Polls = 800;
constexpr std::string_view Reply3010Mark = "PHIL";

constexpr int FirstAtLimit = 1500;
constexpr int LaterAtLimit = 500;

// The number tells which step failed: 1 and 2 come from Dialogue3010, 3 and 4 from Dialogue6010,
// whose first wait logs the text without a number.
std::string failureLine(const LinkSession& s, int n)
{
    return s.msg[msg::Connectfail] + " (" + std::to_string(n) + ")";
}

// Ends the text with LF alone; what must end in CR, such as "FLSH", is sent without this helper.
void sendLine(Line& line, std::string_view text, int pauseMs)
{
    line.writeText(text);
    line.writeChar(LF);
    line.pause(pauseMs);
}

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
    // Only the received byte is raised to upper case, so Prompt itself must hold no lower-case
    // letters.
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

ConnectResult bConnectClick(LinkSession& s, const ConnectOptions& o)
{
    const ConnectResult shaken = Handshake(s, o.portNumber, modelFromIndex(o.modelIndex));
    if (shaken != ConnectResult::Connected)
        return shaken;
    const LinkResult loaded = modelFromIndex(o.modelIndex) == Model::VKR3010 ? UploadLoader3010(s, o)
                                                                            : UploadLoader6010(s, o);
    switch (loaded) {
    case LinkResult::Ready: return ConnectResult::Ready;
    case LinkResult::Stopped: return ConnectResult::Stopped;
    case LinkResult::Failed: break;
    }
    return ConnectResult::Failed;
}

ConnectResult Handshake(LinkSession& s, int portNumber, Model model)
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
            return ConnectResult::PortFailed;
        }
    }
    // Cleared again before the result is tested, so a stop does not leave the flag set.
    s.check.setPrompting(true);
    const bool prompted = PromptForMonitor(s);
    s.check.setPrompting(false);
    if (!prompted)
        return ConnectResult::Stopped;

    s.host.log("READY>");
    // Drops what followed the prompt, since Dialogue3010 counts waiting bytes and would count
    // these too.
    s.line.readText();
    s.line.pause(10);

    const ConnectResult result = model == Model::VKR3010 ? Dialogue3010(s) : Dialogue6010(s);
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

bool PromptForMonitor(LinkSession& s)
{
    PromptMatcher matcher;
    // The first space waits a full interval, so a prompt already on its way is matched without
    // one.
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

ConnectResult Dialogue3010(LinkSession& s)
{
    Line& line = s.line;
    line.writeChar('1');
    line.pause(2);
    line.writeChar(CR);
    // Ends early at 35 bytes. With 32 waiting, all 800 polls run and the reply still goes on to
    // the text test; with 29 it fails.
    for (int polls = 0; polls < Reply3010Polls && line.bytesWaiting() < Reply3010Wanted; ++polls)
        line.pause(1);
    if (line.bytesWaiting() < Reply3010Enough) {
        line.readText();
        s.host.log(failureLine(s, 1));
        return ConnectResult::Failed;
    }
    if (line.readText().find(Reply3010Mark) == std::string::npos) {
        s.host.log(failureLine(s, 2));
        return ConnectResult::Failed;
    }
    return ConnectResult::Connected;
}

// Takes at most one byte per pass and discards all before '@', so an '@' behind 20 other bytes
// needs 21 passes. A limit of 500 gives up at the end of pass 502.
bool WaitForAt(Line& line, int limit)
{
    uint8_t last = 0;
    for (int counter = 0; last != At; ++counter) {
        if (line.bytesWaiting() > 0)
            line.readChar(last);
        line.pause(1);
        if (counter > limit)
            return false;
    }
    return true;
}

// The count is taken once, so bytes arriving during the loop stay on the line.
void Drain(Line& line)
{
    uint8_t byte = 0;
    for (int n = line.bytesWaiting(); n > 0; --n)
        line.readChar(byte);
}

ConnectResult Dialogue6010(LinkSession& s)
{
    Line& line = s.line;
    line.writeChar('0');
    line.pause(2);
    line.writeChar(CR);
    if (!WaitForAt(line, FirstAtLimit)) {
        s.host.log(s.msg[msg::Connectfail]);
        return ConnectResult::Failed;
    }
    // An '@' left waiting here would satisfy the next WaitForAt before the monitor had answered.
    Drain(line);

    sendLine(line, "2904", 3);
    sendLine(line, "2", 3);
    sendLine(line, "BFF42002", 3);
    sendLine(line, "1", 3);
    // "2C" is the monitor's code for 38400 baud; it moves as soon as the line ends.
    sendLine(line, "2C", 5);
    // Must follow the pause in sendLine: the three bytes need about 1.6 ms at 19200 baud and have
    // to leave at the old rate.
    line.setBaudRate(38400);
    line.pause(5);
    line.writeChar(CR);
    line.writeChar(LF);
    if (!WaitForAt(line, LaterAtLimit)) {
        s.host.log(failureLine(s, 3));
        return ConnectResult::Failed;
    }
    Drain(line);

    sendLine(line, "4105", 5);
    line.writeText("FLSH");
    line.writeChar(CR);
    if (!WaitForAt(line, LaterAtLimit)) {
        s.host.log(failureLine(s, 4));
        return ConnectResult::Failed;
    }
    return ConnectResult::Connected;
}

} // namespace vkt
