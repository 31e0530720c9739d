#include "link/read.h"

#include "shell/numconv.h"
#include "shell/settings.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace vkt {
namespace {

constexpr uint8_t ReadCommand = 'R';
constexpr uint8_t Next = '+';
constexpr uint8_t Again = 'N';
constexpr uint8_t GiveUp = 'X';

constexpr int BlockSize = 1024;
constexpr int WithCheck = BlockSize + 1;
constexpr int IdlePassLimit = 100;
constexpr int RetryLimit = 3;        // the fourth retry in a row is the last
constexpr int SilenceFactor = 50;    // the wait for a stalled block to drain, in Delays
// After 'X' ends a read command that went silent, the line must stay quiet this long before the
// rest is asked for: a block the loader sent before it heard the 'X' may still be on its way.
constexpr int RestartQuietMs = 500;

int32_t checkedLength(std::string_view text)
{
    const int32_t length = strToInt(text);
    if (length < 0 || length > MaxTransferLength)
        throw std::invalid_argument(WrongValueText);
    return length;
}

} // namespace

ReadOptions readOptions(std::string_view address, std::string_view length, std::string_view delay)
{
    ReadOptions o;
    o.address = strToInt(address);
    o.length = checkedLength(length);
    o.delay = strToInt(delay);
    return o;
}

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        s.host.messageBox(ApplicationTitle, "Can't create file!!!");
        return ReadResult::NoFile;
    }
    return ReadFlash(s, o, [&file](std::span<const uint8_t> bytes) {
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    });
}

namespace {

// After a restarted read: asks for the first block stored after the restart once more. A loader
// one block ahead of the file still has the range's last block to send, and sends it before this
// answer, so the bytes that come first differ from the stored ones; a loader in step answers
// exactly the stored bytes and then stays quiet.
bool readBackAgrees(LinkSession& s, const ReadOptions& o, int delay, int64_t at, const std::vector<uint8_t>& stored)
{
    Line& line = s.line;
    if (at < 0 || stored.empty())
        return false;
    const bool full = stored.size() == BlockSize;
    const std::size_t expected = full ? WithCheck : stored.size();
    line.writeChar(ReadCommand);
    sendNumber(line, static_cast<uint32_t>(o.address) + static_cast<uint32_t>(at));
    sendNumber(line, static_cast<uint32_t>(stored.size()));
    std::vector<uint8_t> got;
    int idle = 0;
    while (got.size() < expected && idle <= IdlePassLimit * 2) {
        uint8_t byte = 0;
        if (line.readChar(byte)) {
            got.push_back(byte);
            idle = 0;
            continue;
        }
        line.pause(delay);
        ++idle;
        if (s.check.mustStop())
            break;
    }
    bool agrees = got.size() == expected && std::equal(stored.begin(), stored.end(), got.begin());
    if (agrees && full) {
        uint8_t running = 0;
        for (uint8_t b : stored)
            running ^= b;
        agrees = got[BlockSize] == running;
    }
    if (!agrees) {
        line.writeChar(GiveUp);
        return false;
    }
    if (full)
        line.writeChar(Next);
    line.writeChar(Next);
    // Anything more is a block the file does not account for.
    line.pause(std::max(delay * SilenceFactor, RestartQuietMs));
    return line.bytesWaiting() == 0;
}

} // namespace

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const ReadSink& sink)
{
    Line& line = s.line;
    // A Delay of 0 would make the receive passes take no time at all: a block would count as lost
    // before its first byte could arrive, and the one asked for again would come after the one in
    // flight, read as the next. A pass is at least 1 ms.
    const int delay = std::max(o.delay, 1);
    line.writeChar(ReadCommand);
    const int64_t started = line.ticks();
    line.readText();
    s.host.showAddress(true);
    s.host.log(s.msg[msg::ReadStart]);
    sendNumber(line, static_cast<uint32_t>(o.address));
    s.host.setProgressPosition(0);
    s.host.setProgressMax(o.length);
    sendNumber(line, static_cast<uint32_t>(o.length));

    std::array<uint8_t, WithCheck> block{};
    int held = 0;
    uint8_t running = 0;
    int64_t remaining = o.length;
    int64_t accepted = 0;
    int idle = 0;
    int checkRetries = 0;
    int silenceRetries = 0;
    bool gaveUp = false;
    bool stopped = false;
    // The last answer was a '+' for a block that was stored. If the next block then never comes,
    // the loader may not have heard that '+' (an 'N' would bring the stored block again, to be
    // taken for the next one) or the next block may have been lost: nothing tells which.
    bool afterAccept = false;
    // The rest was asked for again once. A block sent before the 'X' that came in after the new
    // command would be taken for the new command's first one, and every later block would sit one
    // place too far: the first block stored after the restart is kept, and read again at the end
    // to prove the loader and the file still agree.
    bool restarted = false;
    std::vector<uint8_t> firstAfterRestart;
    int64_t firstAfterRestartAt = -1;
    const auto keepFirstAfterRestart = [&](std::span<const uint8_t> bytes) {
        if (restarted && firstAfterRestartAt < 0) {
            firstAfterRestart.assign(bytes.begin(), bytes.end());
            firstAfterRestartAt = accepted;
        }
    };
    // Empties the line until a pass brings nothing more; false when the routine must stop.
    const auto emptyUntilQuiet = [&](bool readAndWrite) {
        while (line.bytesWaiting() > 0) {
            if (readAndWrite)
                line.purgeReadWrite();
            else
                line.purgeRead();
            line.pause(delay);
            if (s.check.mustStop())
                return false;
        }
        return true;
    };

    // A full block whose check byte has not come yet is still to be verified, even when its data
    // completed the range.
    while (remaining > 0 || (remaining == 0 && held == BlockSize)) {
        uint8_t byte = 0;
        while (line.readChar(byte)) {
            block[held++] = byte;
            --remaining;
            idle = 0;
            silenceRetries = 0;
            if (held == WithCheck) {
                ++remaining;   // the check byte is not part of the range
                break;
            }
            running ^= byte;
        }

        if (held == WithCheck) {
            if (block[BlockSize] == running) {
                line.writeChar(Next);
                afterAccept = true;
                checkRetries = 0;
                keepFirstAfterRestart(std::span<const uint8_t>(block.data(), BlockSize));
                sink(std::span<const uint8_t>(block.data(), BlockSize));
                accepted += BlockSize;
                s.host.setProgressPosition(accepted);
                s.host.setAddress(static_cast<uint32_t>(accepted));
            } else if (checkRetries > RetryLimit) {
                line.writeChar(GiveUp);
                gaveUp = true;
                break;
            } else {
                line.writeChar(Again);
                afterAccept = false;
                remaining += BlockSize;
                ++checkRetries;
            }
            if (s.check.mustStop()) {
                stopped = true;
                break;
            }
            idle = 0;
            held = 0;
            running = 0;
        }

        line.pause(delay);
        ++idle;
        if (idle > IdlePassLimit) {
            if (silenceRetries > RetryLimit) {
                line.writeChar(GiveUp);
                gaveUp = true;
                break;
            }
            line.pause(delay * SilenceFactor);
            // Bytes after a '+' show the loader heard it: its next block only came late.
            const bool heardNothing = line.bytesWaiting() == 0;
            // What still trickles in belongs to the dropped block.
            stopped = !emptyUntilQuiet(true);
            if (stopped)
                break;
            if (afterAccept && held == 0 && heardNothing && restarted) {
                // A second restart could not be proven right by one read-back at the end.
                line.writeChar(GiveUp);
                gaveUp = true;
                break;
            }
            if (afterAccept && held == 0 && heardNothing) {
                // So the read command is ended and a new one asks for the rest, from the first
                // byte not stored; the file goes on where it was.
                restarted = true;
                line.writeChar(GiveUp);
                line.pause(std::max(delay * SilenceFactor, RestartQuietMs));
                stopped = !emptyUntilQuiet(false);
                if (stopped)
                    break;
                line.purgeRead();
                line.writeChar(ReadCommand);
                sendNumber(line, static_cast<uint32_t>(o.address) + static_cast<uint32_t>(accepted));
                sendNumber(line, static_cast<uint32_t>(remaining));
            } else {
                line.writeChar(Again);
            }
            afterAccept = false;
            ++silenceRetries;
            remaining += held;
            idle = 0;
            held = 0;
            running = 0;
        }
        if (s.check.mustStop()) {
            stopped = true;
            break;
        }
    }

    ReadResult result = ReadResult::Failed;
    if (stopped) {
        // The loader leaves the read before whatever the program sends next.
        line.writeChar(GiveUp);
        result = ReadResult::Stopped;
    } else if (!gaveUp && remaining == 0) {
        line.writeChar(Next);
        // A last block shorter than 1024 bytes comes without a check byte.
        if (held > 0) {
            keepFirstAfterRestart(std::span<const uint8_t>(block.data(), static_cast<std::size_t>(held)));
            sink(std::span<const uint8_t>(block.data(), static_cast<std::size_t>(held)));
            accepted += held;
        }
        if (restarted && !readBackAgrees(s, o, delay, firstAfterRestartAt, firstAfterRestart)) {
            s.host.log(s.msg[msg::ReadErr1] + " 0x" +
                       hexDigits(static_cast<uint32_t>(o.address) + static_cast<uint32_t>(firstAfterRestartAt), 8));
            s.host.messageBox(ApplicationTitle, s.msg[msg::ReadErr2]);
        } else {
            s.host.log(completionLine(s.msg, msg::ReadEnd, started, line.ticks()));
            result = ReadResult::Complete;
        }
    } else {
        // Given up, or the loader sent more than the range: the file holds the accepted blocks.
        s.host.log(s.msg[msg::ReadErr1] + " 0x" +
                   hexDigits(static_cast<uint32_t>(o.address) + static_cast<uint32_t>(accepted), 8));
        s.host.messageBox(ApplicationTitle, s.msg[msg::ReadErr2]);
    }
    s.host.setProgressPosition(o.length);
    s.host.showAddress(false);
    return result;
}

} // namespace vkt
