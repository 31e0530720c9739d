/*
 * Puts the flash loader into the receiver through its boot monitor, then hands the line to
 * SetBaudAndIdentify. Each model has an upload routine that opens the talk with the monitor, calls
 * its own sender for the file and then settles the line. The 6010 path is paced by a '*' for each
 * line of the file and ends when the loader's text is seen. The 3010 path announces the file size,
 * streams the bytes without acknowledgement and relies on the output queue running empty. Both
 * need the monitor's dialogue to be over already, and both poll the session's stop check while
 * they send.
 */
#include "link/upload.h"

#include <fstream>
#include <iterator>

namespace vkt {
namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t Star = 0x2A;
constexpr std::string_view Title = "VKT Flasher";
constexpr int AnswerWaitMs = 2000;
// A poll pauses 1 ms, so each awaited character gets about a second.
constexpr int MonitorPolls = 1000;

std::string loaderPath(const ConnectOptions& o, const char* name) { return o.folder + "/" + name; }

// The opening both senders share: the file whole in memory, the progress bar, two log lines.
std::optional<std::string> openLoader(LinkSession& s, const std::string& path, const char* failText)
{
    std::optional<std::string> data = readWholeFile(path);
    if (!data) {
        s.host.messageBox(std::string(Title), failText);
        return std::nullopt;
    }
    // Old input goes first, so an earlier '*' cannot pass for the answer to the first line.
    s.line.purgeRead();
    s.host.showProgress();
    s.host.setProgressMax(static_cast<int64_t>(data->size()));
    s.host.log(s.msg[msg::Sending]);
    s.host.log(formatCount(s.msg[msg::LdrLen], static_cast<long long>(data->size())));
    return data;
}

// Reads one byte a poll for up to `polls` polls until `wanted` comes.
bool waitForByte(Line& line, uint8_t wanted, int polls, bool pauseFirst)
{
    // Bytes other than the wanted one are consumed and lost, so successive calls look for their
    // characters in order.
    for (int i = 0; i < polls; ++i) {
        uint8_t byte = 0;
        if (pauseFirst) {
            line.pause(1);
            if (line.readChar(byte) && byte == wanted)
                return true;
        } else {
            if (line.readChar(byte) && byte == wanted)
                return true;
            line.pause(1);
        }
    }
    return false;
}

// Waits until the output queue is empty; false when it stays full for AckWaitMs or the
// routine must stop.
bool waitForEmptyQueue(LinkSession& s)
{
    // One deadline covers the whole drain; a queue that is merely shrinking does not extend it.
    const int64_t deadline = s.line.ticks() + AckWaitMs;
    while (s.line.bytesQueued() > 0) {
        if (s.line.ticks() >= deadline || s.check.mustStop())
            return false;
        s.line.pause(1);
    }
    return true;
}

} // namespace

std::optional<std::string> readWholeFile(const std::string& path)
{
    // Binary mode keeps every CR and LF as stored: the 6010 sender waits at each LF, and the 3010
    // monitor is told the exact byte count.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
        // LF is never sent; it only marks where to wait. For "AB", CR, LF, "CD" the line carries
        // A, B, CR, then nothing until '*' comes, then C, D. A last line without LF is not waited
        // for.
        if (byte != LF) {
            line.writeChar(byte);
            continue;
        }
        // The monitor takes a line at a time and answers each with '*'.
        const int64_t deadline = line.ticks() + AckWaitMs;
        uint8_t answer = 0;
        // Anything but '*' is read and skipped. The time limit starts anew at each LF, so it
        // bounds one line and not the whole file.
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
    // Progress so far stood at the last LF, which is short of the full size.
    s.host.setProgressPosition(static_cast<int64_t>(data->size()));
    s.host.log(s.msg[msg::Sent]);
    return SendResult::Sent;
}

LinkResult UploadLoader6010(LinkSession& s, const ConnectOptions& o)
{
    Line& line = s.line;
    for (uint8_t byte : {'9', '0', '0', '2', '\n'})
        line.writeChar(byte);
    // Whatever the monitor answers to the command is discarded before the file starts.
    line.pause(10);
    line.readText();

    const SendResult sent = SendLoaderFile6010(s, loaderPath(o, Loader6010));
    if (sent == SendResult::Stopped)
        return LinkResult::Stopped;
    if (sent == SendResult::NoAnswer) {
        line.setCtsFlow(false);
        s.host.log(s.msg[msg::NotWork]);
        return LinkResult::Failed;
    }
    line.pause(10);

    std::string reply;
    const int64_t deadline = line.ticks() + AnswerWaitMs;
    bool running = false;
    while (line.ticks() < deadline) {
        uint8_t byte = 0;
        if (line.readChar(byte)) {
            reply += static_cast<char>(byte);
            // The text is gathered over passes because only one byte is read at a time; the mark
            // may follow any other output.
            if (reply.find("m...") != std::string::npos) {
                running = true;
                break;
            }
        }
        if (s.check.mustStop())
            return LinkResult::Stopped;
        line.pause(1);
    }
    // Switched off before the outcome is tested, so success and timeout both leave CTS flow
    // control off.
    line.setCtsFlow(false);
    if (!running) {
        s.host.log(s.msg[msg::NotWork]);
        return LinkResult::Failed;
    }
    line.writeChar(CR);
    return SetBaudAndIdentify(s, o);
}

// Sent means only that every byte was handed to the line; the caller must still wait for the queue
// to empty.
SendResult SendLoaderFile3010(LinkSession& s, const std::string& path)
{
    const std::optional<std::string> data = openLoader(s, path, "Can't open loader file (flsh3010.ldr)!");
    if (!data)
        return SendResult::NoFile;
    Line& line = s.line;
    for (std::size_t p = 0; p < data->size(); ++p) {
        line.writeChar(static_cast<uint8_t>((*data)[p]));
        uint8_t ignored = 0;
        // Taking at most one incoming byte per byte sent keeps replies from piling up; their
        // content does not matter.
        line.readChar(ignored);
        // A 250-byte file reports and checks for a stop at 0, 100 and 200; the end position is set
        // after the loop.
        if (p % 100 == 0) {
            s.host.setProgressPosition(static_cast<int64_t>(p));
            if (s.check.mustStop())
                return SendResult::Stopped;
        }
    }
    s.host.log(s.msg[msg::Sent]);
    s.host.setProgressPosition(static_cast<int64_t>(data->size()));
    return SendResult::Sent;
}

LinkResult UploadLoader3010(LinkSession& s, const ConnectOptions& o)
{
    Line& line = s.line;
    line.setCtsFlow(true);
    line.pause(150);
    line.readText();
    line.writeChar('4');
    line.writeChar(LF);
    if (!waitForByte(line, ']', MonitorPolls, false)) {
        s.host.log(s.msg[msg::NotSent] + " (])");
        return LinkResult::Failed;
    }
    // The search starts behind the ']', so a space that came before it does not count.
    if (!waitForByte(line, ' ', MonitorPolls, true)) {
        s.host.log(s.msg[msg::NotSent]);
        return LinkResult::Failed;
    }
    const std::string path = loaderPath(o, Loader3010);
    // Read here for its size, which the monitor must get before the data; the sender reads the
    // file again.
    const std::optional<std::string> probe = readWholeFile(path);
    if (!probe || probe->empty()) {
        s.host.messageBox(std::string(Title), "Loader (flsh3010.ldr) not found!!!");
        return LinkResult::Failed;
    }
    // The size goes out as decimal digits, 1234 bytes as "1234", closed by the LF below.
    line.writeText(std::to_string(probe->size()));
    line.pause(1);
    line.writeChar(LF);
    line.pause(10);
    line.readText();

    if (SendLoaderFile3010(s, path) == SendResult::Stopped)
        return LinkResult::Stopped;

    line.readText();
    line.purgeRead();
    if (!waitForEmptyQueue(s)) {
        // The wait returns false for a stop and for a timeout alike, so the stop check tells them
        // apart.
        if (s.check.mustStop())
            return LinkResult::Stopped;
        s.host.log(s.msg[msg::NotWork]);
        return LinkResult::Failed;
    }
    line.pause(100);
    // The queue must be found empty a second time, after a pause, before flow control may go off.
    if (!waitForEmptyQueue(s)) {
        if (s.check.mustStop())
            return LinkResult::Stopped;
        s.host.log(s.msg[msg::NotWork]);
        return LinkResult::Failed;
    }
    line.pause(50);
    line.setCtsFlow(false);
    line.pause(100);
    line.writeChar(CR);
    return SetBaudAndIdentify(s, o);
}

} // namespace vkt
