#include "link/ReadFlash.h"

#include "core/FileGuard.h"
#include "core/NumberConversion.h"
#include "core/OutputFile.h"
#include "core/Settings.h"
#include "link/LinkOptions.h"
#include "link/ReadImageCheck.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <vector>

namespace vkt {
namespace {

constexpr uint8_t ReadCommand = 'R';
constexpr uint8_t Next = '+';
constexpr uint8_t GiveUp = 'X';

constexpr int BlockSize = 1024;
constexpr int WithCheck = BlockSize + 1;
constexpr int IdlePassLimit = 100;   // passes without a byte before a block counts as lost
constexpr int DoubtLimit = 4;        // restarts in a row without a block stored; the fifth doubt fails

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
//
// What comes between two doubts is a segment. Its blocks passed their XOR bytes, but a block that
// came late or twice passes those too, and shifts every block behind it; nothing in the segment
// shows that, only its end: the last segment's end is proven by a quiet line after the final '+'
// (a shifted stream has bytes left over), and the end of any other one is a doubt, which proves
// nothing. So the blocks of a segment are held back, and when a doubt ends it the new command
// starts where the segment started and must bring every held block again, byte for byte, before
// they go to the file; a block that differs drops the segment. Only then does the read go on.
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
    bool takeChecked(int count, Outcome& outcome);
    Outcome takeBlock(int count);
    Outcome takeOverlap();
    Outcome doubt();
    Outcome askAfresh(int64_t from);
    Outcome proveShortBlock();
    Got waitForQuiet();
    bool tailIsQuiet();
    bool storeProven(std::size_t count);
    void shown();
    ReadResult fail();
    ReadResult stop();
    ReadResult complete(int64_t started);

    // One block takes this long on the wire at the current rate, plus the Delay.
    int quietMs() const { return blockQuietMs(line_, delay_); }
    uint32_t addressOf(int64_t offset) const
    {
        return static_cast<uint32_t>(o_.address) + static_cast<uint32_t>(offset);
    }
    // Where the next block of the stream belongs, from the range's start.
    int64_t position() const { return proven_ + static_cast<int64_t>(checked_ < held_.size() ? checked_ : held_.size()); }

    LinkSession& s_;
    Line& line_;
    const ReadOptions& o_;
    const ReadSink& sink_;
    const ReadFinish& finish_;
    const int delay_;
    ReadImageCheck image_;

    std::array<uint8_t, WithCheck> block_{};
    std::array<uint8_t, BlockSize> lastStored_{};
    std::vector<uint8_t> held_;  // the blocks of the current segment, not yet proven
    std::size_t checked_ = 0;    // how much of held_ the command after a doubt has brought again
    int64_t proven_ = 0;         // bytes of the range proven and handed on, from its start
    int doubts_ = 0;             // in a row, since a block was proven
    bool overlapDue_ = false;    // the next block must be the last proven one, sent again
    bool probe_ = false;         // ...or, with nothing proven or held, the first block twice over
    bool probeHeld_ = false;     // its first copy is in lastStored_
    bool sinkFailed_ = false;
    int shortHeld_ = 0;          // the short last block has come and waits in the buffer
};

// Asks for the range from `from` on. After a doubt it starts one block before the segment: that
// block, which the file already holds, shows whether what comes is the new command's stream or
// still something of the old one.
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

// A block of `count` data bytes, with its check byte when it is a full one: true when it came and
// the check byte is right; else `outcome` tells how the stop or the doubt went on.
bool FlashReader::takeChecked(int count, Outcome& outcome)
{
    const bool full = count == BlockSize;
    const Got got = receive(full ? WithCheck : count);
    if (got == Got::Bytes && (!full || block_[BlockSize] == xorOf(std::span<const uint8_t>(block_.data(), BlockSize))))
        return true;
    outcome = got == Got::Stop ? Outcome::Stopped : doubt();
    return false;
}

// The next block of the range: a full one with its check byte, or the short last one, which comes
// without. A full block is held in the segment, or, when the segment is being brought again, must
// equal the one held at its place.
FlashReader::Outcome FlashReader::takeBlock(int count)
{
    Outcome outcome = Outcome::Going;
    if (!takeChecked(count, outcome))
        return outcome;
    if (count < BlockSize) {
        shortHeld_ = count;
        return Outcome::Going;
    }
    const std::span<const uint8_t> data(block_.data(), BlockSize);
    if (checked_ < held_.size()) {
        if (!std::equal(data.begin(), data.end(), held_.begin() + static_cast<std::ptrdiff_t>(checked_))) {
            // One of the two copies is not what the flash holds, and nothing tells which.
            held_.clear();
            checked_ = 0;
            return doubt();
        }
        checked_ += BlockSize;
        line_.writeChar(Next);
        if (checked_ == held_.size() && !storeProven(checked_))
            return Outcome::Failed;
    } else {
        line_.writeChar(Next);
        held_.insert(held_.end(), data.begin(), data.end());
        checked_ = held_.size();
    }
    shown();
    return s_.check.mustStop() ? Outcome::Stopped : Outcome::Going;
}

// The first block after a doubt is the last proven one: only the same bytes and check byte prove
// the stream is the new command's. With nothing proven or held, the range's first block is asked
// for twice, by two commands with a quiet line between them, and must come the same both times.
FlashReader::Outcome FlashReader::takeOverlap()
{
    const int count = probe_ ? static_cast<int>(std::min<int64_t>(o_.length, BlockSize)) : BlockSize;
    const bool full = count == BlockSize;
    Outcome outcome = Outcome::Going;
    if (!takeChecked(count, outcome))
        return outcome;
    const std::span<const uint8_t> data(block_.data(), static_cast<std::size_t>(count));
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
    line_.writeChar(Next);
    held_.assign(data.begin(), data.end());
    checked_ = held_.size();
    shown();
    return s_.check.mustStop() ? Outcome::Stopped : Outcome::Going;
}

// Ends the read command and asks for the rest afresh, from the start of the segment, once nothing
// of the old command can still arrive. The fifth doubt in a row gives the read up.
FlashReader::Outcome FlashReader::doubt()
{
    shortHeld_ = 0;
    probeHeld_ = false;
    // The part of the segment that came twice the same is proven; the rest is asked for again.
    if (checked_ > 0 && checked_ < held_.size() && !storeProven(checked_))
        return Outcome::Failed;
    checked_ = 0;
    if (++doubts_ > DoubtLimit) {
        line_.writeChar(GiveUp);
        return Outcome::Failed;
    }
    // With nothing proven, a held segment is its own proof of the first block.
    overlapDue_ = proven_ >= BlockSize || held_.empty();
    probe_ = proven_ < BlockSize && held_.empty();
    shown();
    return askAfresh(overlapDue_ && !probe_ ? proven_ - BlockSize : proven_);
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
        sendCommand(position());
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
    switch (waitForQuietLine(line_, s_.check, quietMs())) {
    case QuietLine::Quiet: return Got::Bytes;
    case QuietLine::Stopped: return Got::Stop;
    case QuietLine::Babbling: break;
    }
    return Got::Doubt;
}

// After the final '+' nothing may come: a loader still sending has a stream that is ahead of
// what was taken, so some of the blocks were not what they seemed.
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

// The first `count` bytes of the held segment, proven, go to the file.
bool FlashReader::storeProven(std::size_t count)
{
    const std::span<const uint8_t> bytes(held_.data(), count);
    if (!sink_(bytes)) {
        sinkFailed_ = true;
        return false;
    }
    image_.take(bytes);
    std::copy(bytes.end() - BlockSize, bytes.end(), lastStored_.begin());
    proven_ += static_cast<int64_t>(count);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    checked_ = 0;
    doubts_ = 0;
    return true;
}

void FlashReader::shown()
{
    s_.host.setProgressPosition(position());
    s_.host.setAddress(static_cast<uint32_t>(position()));
}

ReadResult FlashReader::fail()
{
    if (sinkFailed_)
        line_.writeChar(GiveUp);
    s_.host.log(s_.msg[msg::ReadErr1] + " 0x" + hexDigits(addressOf(proven_), 8));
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

    Outcome outcome = Outcome::Going;
    while (outcome == Outcome::Going && shortHeld_ == 0) {
        const int64_t left = o_.length - position();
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
            // Bytes beyond the range: the loader's stream and the blocks taken disagree somewhere.
            line_.writeChar(GiveUp);
            outcome = Outcome::Failed;
        } else if (shortHeld_ > 0) {
            outcome = proveShortBlock();
        }
    }
    ReadResult result = ReadResult::Failed;
    if (outcome == Outcome::Going) {
        if (shortHeld_ > 0)
            held_.insert(held_.end(), lastStored_.begin(), lastStored_.begin() + shortHeld_);
        // The whole stream is proven by its quiet end.
        const bool kept = held_.empty() || sink_(held_);
        if (!kept) {
            sinkFailed_ = true;
            result = fail();
        } else {
            image_.take(held_);
            proven_ += static_cast<int64_t>(held_.size());
            held_.clear();
            result = complete(started);
        }
    } else {
        // What came stays with the caller, as what came: a failed or stopped read is no proof.
        if (!held_.empty() && !sinkFailed_)
            sink_(held_);
        result = outcome == Outcome::Stopped ? stop() : fail();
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
    return ReadFlash(s, o, vkt::pathFromStd(path));
}

} // namespace vkt
