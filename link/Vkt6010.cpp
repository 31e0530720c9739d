/*
 * Talks the receiver's boot monitor into accepting a loader, sends the loader and waits until it
 * reports that it runs. Dialogue6010 enters a fixed series of lines and uses '@' as the sign that
 * the monitor is ready, with a change to 38400 baud in the middle. UploadLoader6010 comes after it
 * and relies on SendLoaderFile6010, which holds back each line until the one before it has been
 * acknowledged. Input left over from one step is cleared before the next wait, since a stale byte
 * could satisfy it.
 */
#include "link/Vkt6010.h"

namespace vkt {
namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t At = 0x40;
constexpr uint8_t Star = 0x2A;

constexpr int FirstAtLimit = 1500;
constexpr int LaterAtLimit = 500;
constexpr int AnswerWaitMs = 2000;

void sendLine(Line& line, std::string_view text, int pauseMs)
{
    line.writeText(text);
    line.writeChar(LF);
    line.pause(pauseMs);
}

} // namespace

bool WaitForAt(Line& line, int limit)
{
    uint8_t last = 0;
    for (int counter = 0; last != At; ++counter) {
        if (line.bytesWaiting() > 0)
            line.readChar(last);
        line.pause(1);
        // Checked after the read and the pause, so the wait gives up once the counter passes the
        // limit: with 500, in the pass where it stands at 501.
        if (counter > limit)
            return false;
    }
    return true;
}

void Drain(Line& line)
{
    uint8_t byte = 0;
    // The count is taken once, so the loop ends even when the line goes on sending; bytes that
    // arrive meanwhile stay for the next reader.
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
    // Removes what followed the '@', including any further '@' that the next wait would mistake
    // for its own answer.
    Drain(line);

    sendLine(line, "2904", 3);
    sendLine(line, "2", 3);
    sendLine(line, "BFF42002", 3);
    sendLine(line, "1", 3);
    // "2C" is the monitor's code for 38400 baud; it moves as soon as the line ends.
    sendLine(line, "2C", 5);
    // The line follows only after the pause in sendLine, which gives the command time to leave at
    // the old rate. The CR and LF below are the first bytes at the new rate, and the '@' they
    // bring shows that both sides have changed.
    line.setBaudRate(38400);
    line.pause(5);
    line.writeChar(CR);
    line.writeChar(LF);
    if (!WaitForAt(line, LaterAtLimit)) {
        s.host.log(connectFailureLine(s.msg, 3));
        return ConnectResult::Failed;
    }
    Drain(line);

    sendLine(line, "4105", 5);
    line.writeText("FLSH");
    line.writeChar(CR);
    if (!WaitForAt(line, LaterAtLimit)) {
        s.host.log(connectFailureLine(s.msg, 4));
        return ConnectResult::Failed;
    }
    return ConnectResult::Connected;
}

SendResult SendLoaderFile6010(LinkSession& s, const std::string& path)
{
    const std::optional<std::string> data = openLoader(s, path, "Can't open loader file (flsh6010.ldr)!!");
    if (!data)
        return SendResult::NoFile;
    if (s.check.mustStop())
        return SendResult::Stopped;
    Line& line = s.line;
    for (std::size_t i = 0; i < data->size(); ++i) {
        const uint8_t byte = static_cast<uint8_t>((*data)[i]);
        // The LF itself is not sent; it only marks where a line ends and an answer is due. Text
        // after the last LF goes out without waiting for one.
        if (byte != LF) {
            line.writeChar(byte);
            continue;
        }
        // The monitor takes a line at a time and answers each with '*'.
        const int64_t deadline = line.ticks() + AckWaitMs;
        uint8_t answer = 0;
        // Bytes other than '*' are skipped, and the pause comes only after a pass that did not
        // bring it.
        while (!(line.readChar(answer) && answer == Star)) {
            if (s.check.mustStop())
                return SendResult::Stopped;
            if (line.ticks() >= deadline)
                return SendResult::NoAnswer;
            line.pause(1);
        }
        s.host.setProgressPosition(static_cast<int64_t>(i));
        if (s.check.mustStop())
            return SendResult::Stopped;
    }
    s.host.setProgressPosition(static_cast<int64_t>(data->size()));
    s.host.log(s.msg[msg::Sent]);
    return SendResult::Sent;
}

LinkResult UploadLoader6010(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o)
{
    Line& line = s.line;
    for (uint8_t byte : {'9', '0', '0', '2', '\n'})
        line.writeChar(byte);
    line.pause(10);
    // Discards the monitor's response to "9002", so that a '*' in it is not counted as the answer
    // to the first line.
    line.readText();

    const SendResult sent = SendLoaderFile6010(s, loaderPath(o.folder, model.loaderFile));
    if (sent == SendResult::Stopped)
        return LinkResult::Stopped;
    // This exit skips the wait below, so it has to switch CTS flow control off itself.
    if (sent == SendResult::NoAnswer) {
        line.setCtsFlow(false);
        s.host.log(s.msg[msg::NotWork]);
        return LinkResult::Failed;
    }
    line.pause(10);

    // Kept across the passes, so an "m..." that arrives as "m." and ".." is still found.
    std::string reply;
    const int64_t deadline = line.ticks() + AnswerWaitMs;
    bool running = false;
    while (line.ticks() < deadline && !running) {
        // Each pass takes everything waiting (a loader may print a long banner before "m..."),
        // up to the "m...": what follows it belongs to the next step.
        bool came = false;
        uint8_t byte = 0;
        while (!running && line.readChar(byte)) {
            came = true;
            reply += static_cast<char>(byte);
            running = reply.ends_with("m...");
        }
        if (running)
            break;
        if (s.check.mustStop())
            return LinkResult::Stopped;
        // Pauses only when nothing came, so a long banner is read without added delay.
        if (!came)
            line.pause(1);
    }
    // Done before the outcome is looked at, so that a loader that never reported leaves flow
    // control off as well.
    line.setCtsFlow(false);
    if (!running) {
        s.host.log(s.msg[msg::NotWork]);
        return LinkResult::Failed;
    }
    line.writeChar(CR);
    return LinkResult::Ready;
}

// The parameter is unused; it gives the function the same signature as identificationCommand3010.
std::array<uint8_t, 4> identificationCommand6010(int32_t) { return {0xB0, 0x00, 0x00, 0x00}; }

} // namespace vkt
