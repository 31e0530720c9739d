#include "link/read.h"

#include "link/LinkOptions.h"
#include "link/ReadImageCheck.h"
#include "tools/OutputFile.h"
#include "shell/numconv.h"
#include "shell/settings.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace vkt {
namespace {

constexpr uint8_t ReadCommand = 'R';
constexpr uint8_t Next = '+';
constexpr uint8_t GiveUp = 'X';

constexpr int BlockSize = 1024;
constexpr int WithCheck = BlockSize + 1;
constexpr int IdlePassLimit = 100;   // passes without a byte before a block counts as lost
constexpr int DoubtLimit = 4;        // restarts in a row without a block stored; the fifth doubt fails
// A line that never goes quiet (a receiver babbling, a line dip) ends the read after this many
// quiet periods, or this many milliseconds if that is longer.
constexpr int QuietBoundFactor = 20;
constexpr int QuietBoundMinMs = 5000;

int32_t checkedLength(std::string_view text)
{
    const int32_t length = strToInt(text);
    if (length < 0 || length > MaxTransferLength)
        throw std::invalid_argument(WrongValueText);
    return length;
}

uint8_t xorOf(std::span<const uint8_t> bytes)
{
    uint8_t x = 0;
    for (uint8_t b : bytes)
        x ^= b;
    return x;
}

// The read as a small machine. The one rule for every doubt lives in doubt(): whenever the program
// cannot prove where the loader is in its stream, the command is ended, the line left to go quiet
// and the rest asked for afresh. 'N' is never sent: a copy of the block it asks for may still be
// on its way, and the two copies would be read as one block and the head of the next.
class FlashReader {
public:
    FlashReader(LinkSession& s, const ReadOptions& o, const ReadSink& sink, const ReadFinish& finish)
        : s_(s), line_(s.line), o_(o), sink_(sink), finish_(finish), delay_(std::max(o.delay, 1)),
          image_(o.model, o.length)
    {
    }

    ReadResult run();

private:
    enum class Got { Bytes, Doubt, Stop };
    enum class Outcome { Going, Failed, Stopped };

    void sendCommand(int64_t from);
    Got receive(int count);
    Outcome takeBlock(int count);
    Outcome takeOverlap();
    Outcome accept(std::span<const uint8_t> data);
    Outcome doubt();
    Outcome askAfresh(int64_t from);
    Outcome proveShortBlock();
    Got waitForQuiet();
    bool tailIsQuiet();
    bool store(std::span<const uint8_t> bytes);
    ReadResult fail();
    ReadResult stop();
    ReadResult complete(int64_t started);

    // One block takes this long on the wire at the current rate, plus the Delay.
    int quietMs() const { return (WithCheck * 10 * 1000 + line_.baudRate() - 1) / std::max(line_.baudRate(), 1) + delay_; }
    uint32_t addressOf(int64_t offset) const
    {
        return static_cast<uint32_t>(o_.address) + static_cast<uint32_t>(offset);
    }

    LinkSession& s_;
    Line& line_;
    const ReadOptions& o_;
    const ReadSink& sink_;
    const ReadFinish& finish_;
    const int delay_;
    ReadImageCheck image_;

    std::array<uint8_t, WithCheck> block_{};
    std::array<uint8_t, BlockSize> lastStored_{};
    int64_t accepted_ = 0;       // bytes of the range stored, from its start
    int doubts_ = 0;             // in a row, since the last block stored
    bool overlapDue_ = false;    // the next block must be the last stored one, sent again
    bool probe_ = false;         // ...or, with nothing stored, the first block twice over
    bool probeHeld_ = false;     // its first copy is in lastStored_
    bool sinkFailed_ = false;
    int shortHeld_ = 0;          // the short last block has come and waits in the buffer
};

// Asks for the range from `from` on. After a restart it starts one block early: that block, which
// the file already holds, shows whether what comes is the new command's stream or is still
// something of the old one.
void FlashReader::sendCommand(int64_t from)
{
    line_.writeChar(ReadCommand);
    sendNumber(line_, addressOf(from));
    sendNumber(line_, static_cast<uint32_t>(o_.length - from));
}

// Gathers `count` bytes into the block buffer, taking no byte beyond them: what comes after the
// range is for tailIsQuiet() to see.
FlashReader::Got FlashReader::receive(int count)
{
    int held = 0;
    int idle = 0;
    for (;;) {
        uint8_t byte = 0;
        while (held < count && line_.readChar(byte)) {
            block_[static_cast<std::size_t>(held++)] = byte;
            idle = 0;
        }
        if (held == count)
            return Got::Bytes;
        line_.pause(delay_);
        if (s_.check.mustStop())
            return Got::Stop;
        if (++idle > IdlePassLimit)
            return Got::Doubt;
    }
}

// The next block of the range: a full one with its check byte, or the short last one, which comes
// without. A full block is stored at once; the short one only once the end proved quiet.
FlashReader::Outcome FlashReader::takeBlock(int count)
{
    const bool full = count == BlockSize;
    const Got got = receive(full ? WithCheck : count);
    if (got == Got::Stop)
        return Outcome::Stopped;
    if (got == Got::Doubt)
        return doubt();
    if (!full) {
        shortHeld_ = count;
        return Outcome::Going;
    }
    const std::span<const uint8_t> data(block_.data(), BlockSize);
    if (block_[BlockSize] != xorOf(data))
        return doubt();
    return accept(data);
}

// A full block that passed: acknowledged, stored, shown.
FlashReader::Outcome FlashReader::accept(std::span<const uint8_t> data)
{
    line_.writeChar(Next);
    if (!store(data))
        return Outcome::Failed;
    doubts_ = 0;
    s_.host.setProgressPosition(accepted_);
    s_.host.setAddress(static_cast<uint32_t>(accepted_));
    return s_.check.mustStop() ? Outcome::Stopped : Outcome::Going;
}

// The first block after a restart is the last one stored: only the same bytes and check byte
// prove the stream is the new command's. With nothing stored yet, the range's first block is
// asked for twice, by two commands with a quiet line between them, and must come the same both
// times: a late copy from before the restart may come first once, but it cannot come behind the
// second command too, as the quiet wait takes whatever followed it.
FlashReader::Outcome FlashReader::takeOverlap()
{
    const int count = probe_ ? static_cast<int>(std::min<int64_t>(o_.length, BlockSize)) : BlockSize;
    const bool full = count == BlockSize;
    const Got got = receive(full ? WithCheck : count);
    if (got == Got::Stop)
        return Outcome::Stopped;
    if (got == Got::Doubt)
        return doubt();
    const std::span<const uint8_t> data(block_.data(), static_cast<std::size_t>(count));
    if (full && block_[BlockSize] != xorOf(data))
        return doubt();
    if (probe_ && !probeHeld_) {
        std::copy(data.begin(), data.end(), lastStored_.begin());
        probeHeld_ = true;
        return askAfresh(0);
    }
    if (!std::equal(data.begin(), data.end(), lastStored_.begin()))
        return doubt();
    overlapDue_ = false;
    if (!probe_) {
        line_.writeChar(Next);
        return s_.check.mustStop() ? Outcome::Stopped : Outcome::Going;
    }
    probe_ = probeHeld_ = false;
    if (!full) {
        shortHeld_ = count;
        return Outcome::Going;
    }
    return accept(data);
}

// Ends the read command and asks for the rest afresh, once nothing of the old command can still
// arrive. The fifth doubt in a row gives the read up.
FlashReader::Outcome FlashReader::doubt()
{
    shortHeld_ = 0;
    probeHeld_ = false;
    if (++doubts_ > DoubtLimit) {
        line_.writeChar(GiveUp);
        return Outcome::Failed;
    }
    overlapDue_ = true;
    probe_ = accepted_ < BlockSize;
    return askAfresh(probe_ ? 0 : accepted_ - BlockSize);
}

// 'X', then a new command from `from` once the line is quiet.
FlashReader::Outcome FlashReader::askAfresh(int64_t from)
{
    line_.writeChar(GiveUp);
    const Got quiet = waitForQuiet();
    if (quiet == Got::Stop)
        return Outcome::Stopped;
    if (quiet == Got::Doubt)
        return Outcome::Failed;
    sendCommand(from);
    return Outcome::Going;
}

// The short last block comes without a check byte, so nothing on the line shows a byte of it
// changed. Once the read is over it is asked for again by a command of its own and must come the
// same; a copy that differs is held against the next, up to the doubt limit.
FlashReader::Outcome FlashReader::proveShortBlock()
{
    for (int attempt = 0; attempt <= DoubtLimit; ++attempt) {
        std::copy(block_.begin(), block_.begin() + shortHeld_, lastStored_.begin());
        sendCommand(accepted_);
        const Got got = receive(shortHeld_);
        if (got == Got::Stop)
            return Outcome::Stopped;
        if (got == Got::Bytes && std::equal(block_.begin(), block_.begin() + shortHeld_, lastStored_.begin())) {
            line_.writeChar(Next);
            if (tailIsQuiet())
                return Outcome::Going;
            line_.writeChar(GiveUp);
            return Outcome::Failed;
        }
        line_.writeChar(GiveUp);
        if (got == Got::Doubt || attempt == DoubtLimit)
            return Outcome::Failed;
        const Got quiet = waitForQuiet();
        if (quiet != Got::Bytes)
            return quiet == Got::Stop ? Outcome::Stopped : Outcome::Failed;
    }
    return Outcome::Failed;
}

// Empties the input until the line has been quiet for longer than a block takes: a block the
// loader had begun, or was held up in, before it heard the 'X' has come by then.
FlashReader::Got FlashReader::waitForQuiet()
{
    const int quiet = quietMs();
    const int64_t begun = line_.ticks();
    const int64_t bound = begun + std::max(QuietBoundMinMs, QuietBoundFactor * quiet);
    int64_t lastHeard = begun;
    for (;;) {
        if (line_.bytesWaiting() > 0) {
            line_.readText();
            lastHeard = line_.ticks();
        }
        const int64_t now = line_.ticks();
        if (now - lastHeard > quiet)
            return Got::Bytes;
        if (now > bound)
            return Got::Doubt;
        line_.pause(1);
        if (s_.check.mustStop())
            return Got::Stop;
    }
}

// After the final '+' nothing may come: a loader still sending has a stream that is ahead of
// what was stored, so some of the stored bytes were not what they seemed.
bool FlashReader::tailIsQuiet()
{
    const int64_t end = line_.ticks() + quietMs();
    while (line_.bytesWaiting() == 0) {
        if (line_.ticks() > end)
            return true;
        line_.pause(1);
    }
    return false;
}

bool FlashReader::store(std::span<const uint8_t> bytes)
{
    if (!sink_(bytes)) {
        sinkFailed_ = true;
        return false;
    }
    image_.take(bytes);
    if (bytes.size() == BlockSize)
        std::copy(bytes.begin(), bytes.end(), lastStored_.begin());
    accepted_ += static_cast<int64_t>(bytes.size());
    return true;
}

ReadResult FlashReader::fail()
{
    if (sinkFailed_)
        line_.writeChar(GiveUp);
    s_.host.log(s_.msg[msg::ReadErr1] + " 0x" + hexDigits(addressOf(accepted_), 8));
    s_.host.messageBox(ApplicationTitle, s_.msg[msg::ReadErr2]);
    return ReadResult::Failed;
}

ReadResult FlashReader::stop()
{
    // The loader leaves the read before whatever the program sends next.
    line_.writeChar(GiveUp);
    return ReadResult::Stopped;
}

ReadResult FlashReader::complete(int64_t started)
{
    switch (image_.verdict()) {
    case ReadImageCheck::Verdict::NoImage:
        break;
    case ReadImageCheck::Verdict::Right:
        s_.host.log("Image CRCs OK");
        break;
    case ReadImageCheck::Verdict::Wrong:
        s_.host.log("Image CRCs wrong");
        s_.host.messageBox(ApplicationTitle,
                           "The firmware image read does not match its own CRCs. Read it again: if the CRCs "
                           "stay wrong, the image in the flash is damaged.");
        return ReadResult::Failed;
    }
    if (finish_ && !finish_())
        return ReadResult::Failed;
    s_.host.log(completionLine(s_.msg, msg::ReadEnd, started, line_.ticks()));
    return ReadResult::Complete;
}

ReadResult FlashReader::run()
{
    line_.writeChar(ReadCommand);
    const int64_t started = line_.ticks();
    line_.readText();
    s_.host.showAddress(true);
    s_.host.log(s_.msg[msg::ReadStart]);
    sendNumber(line_, addressOf(0));
    s_.host.setProgressPosition(0);
    s_.host.setProgressMax(o_.length);
    sendNumber(line_, static_cast<uint32_t>(o_.length));

    ReadResult result = ReadResult::Failed;
    Outcome outcome = Outcome::Going;
    while (outcome == Outcome::Going && shortHeld_ == 0) {
        const int64_t left = o_.length - accepted_;
        if (overlapDue_)
            outcome = takeOverlap();
        else if (left > 0)
            outcome = takeBlock(static_cast<int>(std::min<int64_t>(left, BlockSize)));
        else
            break;
    }

    if (outcome == Outcome::Going) {
        line_.writeChar(Next);
        if (!tailIsQuiet()) {
            // Bytes beyond the range: the loader's stream and the stored bytes disagree somewhere.
            line_.writeChar(GiveUp);
            outcome = Outcome::Failed;
        } else if (shortHeld_ > 0) {
            outcome = proveShortBlock();
        }
    }
    if (outcome == Outcome::Going) {
        if (shortHeld_ > 0 && !store(std::span<const uint8_t>(lastStored_.data(), static_cast<std::size_t>(shortHeld_))))
            result = fail();
        else
            result = complete(started);
    } else if (outcome == Outcome::Stopped) {
        result = stop();
    } else {
        result = fail();
    }
    s_.host.setProgressPosition(o_.length);
    s_.host.showAddress(false);
    return result;
}

} // namespace

ReadOptions readOptions(std::string_view address, std::string_view length, std::string_view delay)
{
    ReadOptions o;
    o.address = strToInt(address);
    o.length = checkedLength(length);
    o.delay = checkedDelay(delay);
    return o;
}

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const ReadSink& sink, const ReadFinish& finish)
{
    return FlashReader(s, o, sink, finish).run();
}

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const QString& path)
{
    OutputFile out(path);
    if (!out.open()) {
        s.host.messageBox(ApplicationTitle, "Can't create file!!!");
        return ReadResult::NoFile;
    }
    const std::string name = QDir::toNativeSeparators(path).toStdString();
    const auto cannot = [&](const char* what) {
        s.host.log(std::string(what) + " " + name + ": " + out.errorString().toStdString());
        return false;
    };
    const ReadResult result = ReadFlash(
        s, o, [&](std::span<const uint8_t> bytes) { return out.write(bytes) || cannot("Cannot write the file"); },
        [&] { return out.commit() || cannot("Cannot save the file"); });
    if (result == ReadResult::Complete)
        return result;
    // Whatever came stays apart from the file the user named, which keeps its old bytes.
    if (out.bytesWritten() > 0) {
        if (const std::optional<QString> partial = out.keepAsPartial())
            s.host.log("The " + std::to_string(out.bytesWritten()) + " bytes read are kept in " +
                       QDir::toNativeSeparators(*partial).toStdString() + "; " + name + " was not changed.");
    } else {
        out.discard();
    }
    return result;
}

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const std::string& path)
{
    return ReadFlash(s, o, QFile::decodeName(QByteArray::fromStdString(path)));
}

} // namespace vkt
