#pragma once
// The simulated receiver at the far end of the serial line: its power, its UART with a rate and
// an output that leaves at line pace, the firmware it runs, a clock, and the trace of every byte.
// It keeps no time of its own: whoever drives it (SimLine on virtual time, vktsim on the wall
// clock) moves the clock forward. Safe to query from another thread while it is driven.

#include "sim/Faults.h"
#include "sim/Firmware.h"
#include "sim/NorFlash.h"
#include "sim/Trace.h"
#include "sim/Wire.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::sim {

struct Timing {
    bool paced = true;      // bytes leave one after the other at the line rate; else all at once
    Nanos replyDelay = 0;   // thinking time between the byte that asks and the first byte of the answer
    // The host's bytes cross the wire at 10 bits each of the host's rate and are taken one after
    // the other when their stop bit arrives; else each is taken the moment it is written.
    bool pacedInput = false;
};

struct RateChange {
    Nanos ns;
    int rate;
};

class Receiver {
public:
    explicit Receiver(Model model, Faults faults = {}, Timing timing = {});
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    Model model() const { return model_; }
    const Timing& timing() const { return timing_; }
    Faults faults() const;
    void setFaults(const Faults& faults);

    // Clock. It never goes back: an earlier time leaves it where it is.
    Nanos nowNs() const;
    int64_t nowMs() const { return nowNs() / NsPerMs; }
    void advanceTo(Nanos ns);
    void advanceMs(int64_t ms);

    // Power. Off at first; off again loses whatever is still on its way out.
    void powerOnAt(int64_t ms);
    void powerOn() { powerOnAt(nowMs()); }
    // Off until the host's first byte arrives, then on `ms` later: a user who presses Connect and
    // then plugs the receiver in.
    void powerOnAfterFirstByte(int64_t ms);
    void powerOff();
    // The host has closed its end of the line: the connection is over, however far it came. Once
    // the host's bytes still crossing the wire have been taken, a receiver that has gone beyond
    // its monitor's prompt starts again at its boot monitor and the power-on rate, as after the
    // power cycle the user makes before the next Connect; what it had not yet sent is lost. The
    // flash keeps its content. A monitor still at its prompt stays there.
    void hostClosed();
    bool powered() const;
    Stage stage() const;
    // The flash loader runs and its next byte would start a command.
    bool loaderAwaitsCommand() const;

    // The line, seen from the host's end. The host's rate decides whether each byte is garbled.
    void fromHost(uint8_t byte, int hostRate);
    void fromHost(std::string_view bytes, int hostRate);
    // Bytes that have arrived by now, as a host at `hostRate` takes them; beyond `room` they are lost.
    std::string toHost(int hostRate, size_t room = SIZE_MAX);
    // Bytes that have arrived by now with nobody listening.
    void loseToHost();
    // When the next byte still on its way arrives.
    std::optional<Nanos> nextArrival() const;

    // The host's bytes still crossing the wire (only with Timing::pacedInput), and when the first
    // of them is taken.
    size_t bytesInFlight() const;
    std::optional<Nanos> nextTaken() const;

    int rate() const;
    std::vector<RateChange> rateChanges() const;

    // The flash chip. It keeps its content through power cycles. Its size follows the chip codes
    // of the faults (a new size brings a fresh chip). Not locked: touch it only while nobody
    // drives the receiver.
    NorFlash& flash() { return flash_; }
    const NorFlash& flash() const { return flash_; }

    // What happened on the line, in time order.
    Trace trace() const;
    Trace traceFromHost() const { return trace().fromHost(); }
    Trace traceToHost() const { return trace().toHost(); }
    std::string receivedBytes() const { return traceFromHost().bytes(); }   // as the receiver took them
    std::string sentBytes() const { return traceToHost().sentBytes(); }     // as it sent them
    std::string deliveredBytes() const { return traceToHost().bytes(); }    // as the host took them

    // Forgets the entries of the trace whose fate is known and that come before every entry still
    // pending: a long run (the soak) keeps only what is still on its way. trace() then starts there.
    void forgetTrace();

    // Called with each entry once its fate is known (not while Pending), outside the lock.
    void setTraceObserver(std::function<void(const TraceEntry&)> observer);

private:
    class Hardware;
    struct Outgoing {
        Nanos ns;
        uint8_t byte;
        int rate;
        size_t entry;
    };

    struct Incoming {
        Nanos written;
        Nanos taken;
        uint8_t byte;
        int rate;
    };

    bool poweredAt(Nanos ns) const;
    void switchOn(Nanos ns);
    void loseOutgoing();
    void restart();
    int rateAt(Nanos ns) const;
    void take(Nanos written, uint8_t byte, int hostRate);
    void takeUntil(Nanos ns);
    Nanos send(std::string_view bytes, Nanos notBefore = 0);
    Nanos sendThroughFaults(std::string_view bytes, Nanos start, int rate);
    bool lostOnTheWayIn(uint8_t& byte);
    size_t record(const TraceEntry& entry);
    void settled(size_t entry);
    void notify();

    const Model model_;
    const Timing timing_;
    mutable std::mutex mutex_;
    Faults faults_;
    Nanos now_ = 0;
    std::optional<Nanos> onSince_;
    std::optional<Nanos> onAfterFirstByte_;
    std::optional<Nanos> restartAt_;   // the host closed the line; the restart comes at this time
    std::unique_ptr<Firmware> firmware_;
    std::unique_ptr<Firmware> next_;
    std::vector<RateChange> rates_;
    std::deque<Outgoing> outgoing_;
    Nanos lineFree_ = 0;
    std::deque<Incoming> incoming_;
    Nanos inputFree_ = 0;
    NorFlash flash_;
    std::deque<TraceEntry> trace_;   // grows without moving what it holds: no pause on a long run
    size_t traceBase_ = 0;           // the number of the first entry trace_ still holds
    // The wire faults count bytes from the moment the faults were set.
    int64_t sentCount_ = 0;          // the receiver's bytes
    int64_t takenCount_ = 0;         // the host's bytes
    int64_t plusCount_ = 0;          // the host's '+', 'N' and 'X'
    int64_t againCount_ = 0;
    int64_t stopCount_ = 0;
    std::string sentTail_;           // the receiver's last bytes, for wire-copy
    std::function<void(const TraceEntry&)> observer_;
    std::vector<TraceEntry> unobserved_;
};

} // namespace vkt::sim
