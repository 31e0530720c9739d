#pragma once
// The serial line as the device routines use it. Every wait of every routine goes through
// pause() and ticks(), so a simulated line can run on virtual time.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vkt {

// A port that cannot be opened; the message is the one the user sees.
class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Line {
public:
    static constexpr int WriteWaitMs = 1000;
    static constexpr int QueueSize = 4096;

    virtual ~Line() = default;

    // 8N1 at 19200 baud with CTS output pacing on. Throws LineError when the port cannot be opened.
    virtual void open() = 0;
    // Moves an open port to another number (the Port choice changed): it is closed and the new
    // one opened with the rate and the pacing the line had. Throws LineError as open() does.
    virtual void reopen(int number)
    {
        const int rate = baudRate();
        const bool cts = ctsFlow();
        close();
        setPortNumber(number);
        open();
        setBaudRate(rate);
        setCtsFlow(cts);
    }
    virtual void close() = 0;
    virtual bool active() const = 0;

    // COM1..COM5 as 1..5; set only while the port is closed.
    virtual void setPortNumber(int number) = 0;
    virtual int portNumber() const = 0;

    // 19200, 38400, 57600 or 115200; takes effect at once on an open port.
    virtual void setBaudRate(int rate) = 0;
    virtual int baudRate() const = 0;

    // Output held back while CTS is off; takes effect at once.
    virtual void setCtsFlow(bool on) = 0;
    virtual bool ctsFlow() const = 0;

    // Returns when the bytes have left the line (see bytesQueued), or after WriteWaitMs if they
    // have not (CTS pacing can hold them back).
    virtual void writeChar(uint8_t byte) = 0;
    virtual void writeText(std::string_view bytes) = 0;

    // Never wait: readChar gives false and leaves `byte` alone when nothing is waiting.
    virtual bool readChar(uint8_t& byte) = 0;
    virtual std::string readText() = 0;
    virtual int bytesWaiting() = 0;   // received and not yet read; 0 when closed
    // Written and not yet on the wire. Drivers of pseudo-terminals and many USB adapters say
    // nothing true of this, so a line also keeps a wire clock: from the bytes written and the rate
    // it knows when the last of them has left, and it counts the larger of the two.
    virtual int bytesQueued() = 0;

    // Discard waiting input. Output is never discarded: every write has returned for its bytes,
    // and a byte the program decided to send must reach the receiver.
    virtual void purgeRead() = 0;
    virtual void purgeReadWrite() = 0;

    virtual void pause(int ms) = 0;
    virtual int64_t ticks() = 0;      // milliseconds
};

} // namespace vkt
