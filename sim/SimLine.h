#pragma once
// The simulated receiver plugged in as a serial line, on virtual time: pause() moves the clock,
// writes reach the receiver at once, reads give what has arrived by now. With the receiver's
// Timing::pacedInput the line is a UART: the bytes cross the wire at line rate, a write returns
// when its bytes have left (on virtual time, at most WriteWaitMs), and the output queue is the
// larger of the line's wire clock and what the driver reports. The receiver sits on one
// port number; while the line is open on another, bytes go nowhere and nothing comes back.

#include "link/Line.h"
#include "sim/Receiver.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vkt::sim {

struct SimLineOptions {
    std::set<int> missingPorts;                  // open() on these throws LineError
    std::function<std::string(int port)> deviceName;   // in that error; "COMn" when not set
    std::function<void(int64_t nowMs)> onPause;  // after each pause, at the new time
    // A routine that polls this often in a row, finding nothing and never pausing, can never see a
    // byte arrive (time moves only in pause); it is stopped with std::logic_error instead of
    // hanging. 0: no limit.
    int64_t emptyPollLimit = 1'000'000;
    // The port hands its bytes to an adapter with a buffer of its own (USB, a pseudo-terminal):
    // its driver reports no output queue at all, so only the line's wire clock knows the bytes
    // are still crossing the wire (with the receiver's paced input) at line rate.
    bool bufferingAdapter = false;
};

class SimLine : public vkt::Line {
public:
    using Options = SimLineOptions;

    enum class EventKind {
        Open,             // value: port number
        OpenFailed,       // value: port number
        Close,            // value: port number
        SetPort,          // value: the new number
        SetRate,          // value: the new rate
        SetCts,           // value: 1 on, 0 off
        PurgeRead,
        PurgeReadWrite,
        Dropped,          // value: a byte written while the line led nowhere
    };
    struct Event {
        int64_t ms;
        EventKind kind;
        int value;
        bool operator==(const Event&) const = default;
    };

    // The receiver must outlive the line; it also keeps the clock, so a new line goes on in time.
    explicit SimLine(Receiver& receiver, int receiverPort = 1, Options options = {});

    // The name a port goes by in error messages unless Options::deviceName says otherwise.
    static std::string deviceName(int port);

    void open() override;
    void close() override;
    bool active() const override { return open_; }
    void setPortNumber(int number) override;
    int portNumber() const override { return port_; }
    void setBaudRate(int rate) override;
    int baudRate() const override { return rate_; }
    void setCtsFlow(bool on) override;
    bool ctsFlow() const override { return cts_; }

    void writeChar(uint8_t byte) override;
    void writeText(std::string_view bytes) override;
    bool readChar(uint8_t& byte) override;
    std::string readText() override;
    int bytesWaiting() override;
    // Written and not yet on the wire: always 0 unless the receiver's input is paced. Then the
    // larger of the wire clock and the driver's count (the bytes the receiver has not taken; none
    // behind a buffering adapter), and each call that finds bytes waits, on virtual time, until
    // the next of them has left, so a routine that spins until the queue is empty spends the time
    // the bytes take on the wire.
    int bytesQueued() override;
    void purgeRead() override;
    void purgeReadWrite() override;

    void pause(int ms) override;
    int64_t ticks() override;

    Options& options() { return options_; }
    Receiver& receiver() { return receiver_; }
    const std::vector<Event>& events() const { return events_; }
    std::vector<Event> events(EventKind kind) const;
    // For a long run that does not look back (the soak).
    void forgetEvents() { events_.clear(); }

private:
    bool attached() const { return open_ && port_ == receiverPort_; }
    std::string shownName(int port) const;
    void settle();
    bool uart() const { return attached() && receiver_.timing().pacedInput; }
    void sent(std::size_t bytes);
    int queuedNow() const;
    void stepQueue();
    void record(EventKind kind, int value = 0);
    void polled(bool empty);

    Receiver& receiver_;
    const int receiverPort_;
    Options options_;
    bool open_ = false;
    int port_ = 1;
    int rate_ = PowerOnRate;
    bool cts_ = true;
    std::string input_;
    Nanos wireFree_ = 0;   // the wire clock: when the last byte written has left
    int64_t emptyPolls_ = 0;
    std::vector<Event> events_;
};

} // namespace vkt::sim
