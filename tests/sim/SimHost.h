#pragma once
// The host end for the simulator tests: talks to a SimLine with the program's timing (a space
// every 250 ms until the prompt, 1 ms polls, the one-byte-per-poll '@' wait), so the tests can
// check the receiver's answers without the program's own routines.

#include "sim/SimLine.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace vkt::sim::test {

inline bool endsWithPrompt(std::string_view text)
{
    constexpr std::string_view Prompt = "READY>";
    if (text.size() < Prompt.size())
        return false;
    text.remove_prefix(text.size() - Prompt.size());
    for (size_t i = 0; i < Prompt.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != Prompt[i])
            return false;
    return true;
}

struct SimHost {
    explicit SimHost(SimLine& l) : line(l) {}

    SimLine& line;
    std::string seen;   // every byte read so far, in order

    void send(std::string_view text, int pauseMs = 0)
    {
        line.writeText(text);
        if (pauseMs > 0)
            line.pause(pauseMs);
    }

    bool prompt(int limitMs = 5000)
    {
        for (int ms = 0; ms < limitMs; ++ms) {
            if (ms % 250 == 0)
                line.writeChar(' ');
            line.pause(1);
            seen += line.readText();
            if (endsWithPrompt(seen))
                return true;
        }
        return false;
    }

    std::string readFor(int ms)
    {
        std::string text;
        for (int i = 0; i < ms; ++i) {
            line.pause(1);
            text += line.readText();
        }
        seen += text;
        return text;
    }

    // True when '@' was read within `limit` polls; every byte before it costs a poll.
    bool waitAt(int limit)
    {
        for (int polls = 0; polls <= limit; ++polls) {
            uint8_t byte = 0;
            const bool got = line.readChar(byte);
            line.pause(1);
            if (got) {
                seen += static_cast<char>(byte);
                if (byte == '@')
                    return true;
            }
        }
        return false;
    }

    // Reads a byte a 1 ms poll until what came since the call holds `text`.
    bool waitFor(std::string_view text, int limitMs)
    {
        std::string got;
        for (int ms = 0; ms < limitMs; ++ms) {
            uint8_t byte = 0;
            if (line.readChar(byte)) {
                got += static_cast<char>(byte);
                seen += static_cast<char>(byte);
                if (got.find(text) != std::string::npos)
                    return true;
            }
            line.pause(1);
        }
        return false;
    }

    // Like waitFor, but takes whatever has come on each poll.
    bool waitForText(std::string_view text, int limitMs)
    {
        std::string got;
        for (int ms = 0; ms < limitMs; ++ms) {
            got += drain();
            if (got.find(text) != std::string::npos)
                return true;
            line.pause(1);
        }
        return false;
    }

    // The first byte within `polls` polls of a 1 ms pause and one read.
    std::optional<uint8_t> nextByte(int polls)
    {
        for (int i = 0; i < polls; ++i) {
            line.pause(1);
            uint8_t byte = 0;
            if (line.readChar(byte)) {
                seen += static_cast<char>(byte);
                return byte;
            }
        }
        return std::nullopt;
    }

    std::string drain()
    {
        std::string text = line.readText();
        seen += text;
        return text;
    }
};

// Which of the three '@' of the VKT6010 dialogue came. The dialogue goes on after a missing one,
// so that each fault shows it takes away its own '@' and no other.
struct AtAnswers {
    bool afterZeroCr = false;
    bool afterCrLf = false;
    bool afterFlsh = false;
    bool operator==(const AtAnswers&) const = default;
};

// From the prompt on. `switchHost` false leaves the host at 19200 after "2C" LF.
inline AtAnswers runServiceDialogue(SimHost& host, bool switchHost = true)
{
    AtAnswers answers;
    host.line.pause(10);
    host.drain();
    host.send("0", 2);
    host.send("\r");
    answers.afterZeroCr = host.waitAt(1500);
    host.drain();
    host.send("2904\n", 3);
    host.send("2\n", 3);
    host.send("BFF42002\n", 3);
    host.send("1\n", 3);
    host.send("2C\n", 5);
    if (switchHost)
        host.line.setBaudRate(38400);
    host.line.pause(5);
    host.send("\r\n");
    answers.afterCrLf = host.waitAt(500);
    host.drain();
    host.send("4105\n", 5);
    host.send("FLSH\r");
    answers.afterFlsh = host.waitAt(500);
    return answers;
}

inline constexpr std::string_view ServiceBytes = "0\r2904\n2\nBFF42002\n1\n2C\n\r\n4105\nFLSH\r";

} // namespace vkt::sim::test
