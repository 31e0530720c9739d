/*
 * Keeps the port settings in plain fields, so the getters return what was last set, and runs on
 * its own clock. Only pause() moves that clock, so waits take no real time, and a loop that
 * watches ticks() without pausing sees no time pass.
 */
#pragma once
// A line that records what a routine does to it, in order: "w:30" for each byte written (hex),
// "p:10" for each pause, "rate:38400", "purge:rw", "close". Nothing ever arrives on it.

#include "link/Line.h"

#include <string>
#include <vector>

namespace vkt::test {

class ScriptLine : public Line {
public:
    std::vector<std::string> ops;
    // Starts open, so active() is true without an "open" entry in ops.
    bool open_ = true;
    int number_ = 1;
    int rate_ = 19200;
    int64_t now_ = 0;

    void open() override { open_ = true; ops.push_back("open"); }
    void close() override { open_ = false; ops.push_back("close"); }
    bool active() const override { return open_; }
    // Leaves no entry in ops, unlike a change of baud rate.
    void setPortNumber(int n) override { number_ = n; }
    int portNumber() const override { return number_; }
    void setBaudRate(int r) override { rate_ = r; ops.push_back("rate:" + std::to_string(r)); }
    int baudRate() const override { return rate_; }
    bool cts_ = true;
    void setCtsFlow(bool on) override
    {
        cts_ = on;
        ops.push_back(on ? "cts:on" : "cts:off");
    }
    bool ctsFlow() const override { return cts_; }
    void writeChar(uint8_t b) override { ops.push_back("w:" + hex(b)); }
    // One call makes one entry however many bytes it has: 0x30 0x0D gives "w:300D", where two
    // writeChar calls give "w:30" and "w:0D".
    void writeText(std::string_view bytes) override
    {
        std::string op = "w:";
        for (char c : bytes)
            op += hex(static_cast<uint8_t>(c));
        ops.push_back(op);
    }
    bool readChar(uint8_t&) override { return false; }
    std::string readText() override { return {}; }
    int bytesWaiting() override { return 0; }
    int bytesQueued() override { return 0; }
    void purgeRead() override { ops.push_back("purge:r"); }
    void purgeReadWrite() override { ops.push_back("purge:rw"); }
    void pause(int ms) override
    {
        now_ += ms;
        ops.push_back("p:" + std::to_string(ms));
    }
    int64_t ticks() override { return now_; }

    static std::string hex(uint8_t b)
    {
        const char* digits = "0123456789ABCDEF";
        // High half first, always two digits: 0x3A gives 3 and 10, so "3A".
        return {digits[b >> 4], digits[b & 15]};
    }
};

} // namespace vkt::test
