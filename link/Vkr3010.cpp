/*
 * Brings a loader into the receiver through its boot monitor and provides the model's
 * identification and exit bytes. Dialogue3010 wakes the monitor and checks its banner;
 * UploadLoader3010 then announces the length, has SendLoaderFile3010 stream the file and starts
 * the loader with CR. CTS flow control is switched on before the upload and off once the output
 * queue has drained.
 */
#include "link/Vkr3010.h"

namespace vkt {
namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

// The monitor answers '1' CR with a banner that names the maker.
constexpr int ReplyWanted = 35;
constexpr int ReplyEnough = 30;
constexpr int ReplyPolls = 800;
constexpr std::string_view ReplyMark = "PHIL";

constexpr int MonitorPolls = 1000;

// Reads one byte a poll for up to `polls` polls until `wanted` comes.
bool waitForByte(Line& line, uint8_t wanted, int polls, bool pauseFirst)
{
    // Other bytes are read and dropped on the way. With pauseFirst the pause comes before each
    // read, otherwise after it.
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

} // namespace

ConnectResult Dialogue3010(LinkSession& s)
{
    Line& line = s.line;
    line.writeChar('1');
    line.pause(2);
    line.writeChar(CR);
    // The banner is left in the input until it is complete, so that one read below returns it in
    // one piece. The wait aims at 35 bytes, but 30 are enough to go on.
    for (int polls = 0; polls < ReplyPolls && line.bytesWaiting() < ReplyWanted; ++polls)
        line.pause(1);
    if (line.bytesWaiting() < ReplyEnough) {
        line.readText();
        s.host.log(connectFailureLine(s.msg, 1));
        return ConnectResult::Failed;
    }
    if (line.readText().find(ReplyMark) == std::string::npos) {
        s.host.log(connectFailureLine(s.msg, 2));
        return ConnectResult::Failed;
    }
    return ConnectResult::Connected;
}

SendResult SendLoaderFile3010(LinkSession& s, const std::string& path)
{
    const std::optional<std::string> data = openLoader(s, path, "Can't open loader file (flsh3010.ldr)!");
    if (!data)
        return SendResult::NoFile;
    Line& line = s.line;
    for (std::size_t p = 0; p < data->size(); ++p) {
        line.writeChar(static_cast<uint8_t>((*data)[p]));
        uint8_t ignored = 0;
        // One read for each byte sent takes incoming bytes off the input as the stream goes out;
        // their values do not matter.
        line.readChar(ignored);
        // Progress and the stop request are handled at bytes 0, 100, 200 and so on, not at every
        // byte.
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

LinkResult UploadLoader3010(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o)
{
    Line& line = s.line;
    line.setCtsFlow(true);
    line.pause(150);
    // Old input goes first, or a ']' in it could pass for the monitor's answer.
    line.readText();
    line.writeChar('4');
    line.writeChar(LF);
    if (!waitForByte(line, ']', MonitorPolls, false)) {
        s.host.log(s.msg[msg::NotSent] + " (])");
        return LinkResult::Failed;
    }
    if (!waitForByte(line, ' ', MonitorPolls, true)) {
        s.host.log(s.msg[msg::NotSent]);
        return LinkResult::Failed;
    }
    const std::string path = loaderPath(o.folder, model.loaderFile);
    // The file is read here because its length must be sent ahead of it, as decimal text; the
    // sender opens it again by its path.
    const std::optional<std::string> probe = readWholeFile(path);
    if (!probe || probe->empty()) {
        s.host.messageBox(ApplicationTitle, "Loader (flsh3010.ldr) not found!!!");
        return LinkResult::Failed;
    }
    line.writeText(std::to_string(probe->size()));
    line.pause(1);
    line.writeChar(LF);
    line.pause(10);
    line.readText();

    if (SendLoaderFile3010(s, path) == SendResult::Stopped)
        return LinkResult::Stopped;

    line.readText();
    line.purgeRead();
    // The queue is checked twice, with 100 ms after the first time and 50 ms after the second.
    for (int pauseAfter : {100, 50}) {
        if (!waitForEmptyQueue(s)) {
            // A false from the wait can also mean a stop request, which must be told apart from a
            // loader that does not work.
            if (s.check.mustStop())
                return LinkResult::Stopped;
            s.host.log(s.msg[msg::NotWork]);
            return LinkResult::Failed;
        }
        line.pause(pauseAfter);
    }
    line.setCtsFlow(false);
    line.pause(100);
    line.writeChar(CR);
    return LinkResult::Ready;
}

std::array<uint8_t, 4> identificationCommand3010(int32_t address)
{
    // An address of 0xB0123456 gives A0 12 00 00.
    return {0xA0, static_cast<uint8_t>((static_cast<uint32_t>(address) >> 16) & 0xFF), 0x00, 0x00};
}

void ExitSteps3010(Line& line, int d)
{
    // With d = 5 the pauses are 40 and 400 ms.
    line.writeChar('\r');
    line.pause(8 * d);
    line.writeChar('\r');
    line.pause(80 * d);
}

} // namespace vkt
