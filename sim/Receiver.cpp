/*
 * Simulates the receiver on a clock that its caller moves. Host bytes are taken at once or, with
 * paced input, queued until they have crossed the line; each one taken is fed to the current
 * firmware, whose answers are queued with the time they are due until toHost() collects them. Both
 * directions can be garbled by a rate mismatch or altered by the configured faults, and both leave
 * entries in a trace. Public calls take the lock, the private helpers expect it held, and notify()
 * runs after it is released to pass settled entries to the observer.
 */
#include "sim/Receiver.h"

#include "sim/BootMonitor.h"
#include "sim/FlashLoader.h"

#include <algorithm>

namespace vkt::sim {

// The receiver's hardware as its firmware sees it; used only while the lock is held.
class Receiver::Hardware final : public Board {
public:
    explicit Hardware(Receiver& r) : r_(r) {}
    Model model() const override { return r_.model_; }
    const Faults& faults() const override { return r_.faults_; }
    Nanos now() const override { return r_.now_; }
    int rate() const override { return r_.rateAt(r_.now_); }
    void send(std::string_view bytes) override { r_.send(bytes); }
    Nanos sendAt(Nanos at, std::string_view bytes) override { return r_.send(bytes, at); }
    NorFlash& flash() override { return r_.flash_; }
    void switchRate(int rate) override { r_.rates_.push_back({r_.now_, rate}); }
    // The new firmware is only parked here, because the old one is still running its byteIn();
    // take() puts it in place once that call has returned.
    void handOver(std::unique_ptr<Firmware> next) override { r_.next_ = std::move(next); }

private:
    Receiver& r_;
};

Receiver::Receiver(Model model, Faults faults, Timing timing)
    : model_(model), timing_(timing), faults_(faults), flash_(NorFlash::sizeFor(faults.chip))
{
}

Receiver::~Receiver() = default;

Faults Receiver::faults() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

void Receiver::setFaults(const Faults& faults)
{
    std::lock_guard lock(mutex_);
    faults_ = faults;
    // Fault positions count from zero again, so they refer to bytes that pass after this call.
    sentCount_ = takenCount_ = plusCount_ = againCount_ = stopCount_ = 0;
    if (NorFlash::sizeFor(faults.chip) != flash_.size()) {
        // A chip of another size starts with the fixed pattern, losing what was programmed; only
        // the timings carry over. With the same size the content stays.
        const FlashTimes times = flash_.times;
        flash_ = NorFlash(NorFlash::sizeFor(faults.chip));
        flash_.times = times;
    }
}

Nanos Receiver::nowNs() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

void Receiver::advanceTo(Nanos ns)
{
    {
        std::lock_guard lock(mutex_);
        // Queued bytes are handled first, each at its own moment, and the clock moves to the
        // target afterwards. The maximum keeps a late caller from turning it back.
        takeUntil(ns);
        now_ = std::max(now_, ns);
    }
    notify();
}

void Receiver::advanceMs(int64_t ms)
{
    {
        std::lock_guard lock(mutex_);
        const Nanos to = now_ + std::max<int64_t>(ms, 0) * NsPerMs;
        takeUntil(to);
        now_ = to;
    }
    notify();
}

void Receiver::powerOnAt(int64_t ms)
{
    std::lock_guard lock(mutex_);
    onAfterFirstByte_.reset();
    switchOn(ms * NsPerMs);
}

void Receiver::powerOnAfterFirstByte(int64_t ms)
{
    std::lock_guard lock(mutex_);
    onAfterFirstByte_ = std::max<int64_t>(ms, 0) * NsPerMs;
}

void Receiver::switchOn(Nanos on)
{
    // The moment may lie in the future: the firmware exists from now on, but poweredAt() stays
    // false until the clock gets there.
    onSince_ = on;
    firmware_ = std::make_unique<BootMonitor>();
    next_.reset();
    // Changes at or after the switch-on are dropped so that the history stays in ascending order,
    // which the backward search in rateAt() needs.
    std::erase_if(rates_, [on](const RateChange& c) { return c.ns >= on; });
    rates_.push_back({on, PowerOnRate});
    lineFree_ = std::max(lineFree_, on);
}

void Receiver::powerOff()
{
    {
        std::lock_guard lock(mutex_);
        onSince_.reset();
        firmware_.reset();
        next_.reset();
        // Bytes are queued in order of time, so those not yet due sit at the back. Bytes already
        // due left before the power went and stay for toHost().
        while (!outgoing_.empty() && outgoing_.back().ns > now_) {
            trace_[outgoing_.back().entry - traceBase_].fate = Fate::Lost;
            settled(outgoing_.back().entry);
            outgoing_.pop_back();
        }
        lineFree_ = now_;
    }
    notify();
}

void Receiver::hostClosed()
{
    {
        std::lock_guard lock(mutex_);
        // The restart waits for the last byte still on the line. If it is 10 ms now and that byte
        // is taken at 12 ms, the restart is set for 12 ms and a later advance carries it out; with
        // nothing on the line, takeUntil() does it right here.
        restartAt_ = incoming_.empty() ? now_ : std::max(now_, incoming_.back().taken);
        takeUntil(now_);
    }
    notify();
}

// Nobody is left at the host's end: whatever has not been taken from the line is lost.
void Receiver::loseOutgoing()
{
    for (const Outgoing& o : outgoing_) {
        trace_[o.entry - traceBase_].fate = Fate::Lost;
        settled(o.entry);
    }
    outgoing_.clear();
    lineFree_ = now_;
}

// A receiver still waiting to be switched on, or whose monitor has taken no command yet (the
// program moved the port while prompting), stays as it is.
void Receiver::restart()
{
    // The power test comes first because it also guarantees that there is a firmware to ask.
    if (!poweredAt(now_) || firmware_->stage() == Stage::Boot || firmware_->stage() == Stage::Prompt)
        return;
    loseOutgoing();
    switchOn(now_);
}

bool Receiver::loaderAwaitsCommand() const
{
    std::lock_guard lock(mutex_);
    const auto* loader = poweredAt(now_) ? dynamic_cast<const FlashLoader*>(firmware_.get()) : nullptr;
    return loader && loader->awaitsCommand(now_);
}

bool Receiver::powered() const
{
    std::lock_guard lock(mutex_);
    return poweredAt(now_);
}

Stage Receiver::stage() const
{
    std::lock_guard lock(mutex_);
    return poweredAt(now_) ? firmware_->stage() : Stage::Off;
}

void Receiver::fromHost(uint8_t byte, int hostRate)
{
    {
        std::lock_guard lock(mutex_);
        if (timing_.pacedInput) {
            // A byte starts crossing when the one before it is through. Two bytes written at the
            // same moment on an idle line are taken one and two line times later.
            const Nanos taken = std::max(now_, inputFree_) + lineTime(hostRate, 1);
            inputFree_ = taken;
            incoming_.push_back({now_, taken, byte, hostRate});
        } else {
            take(now_, byte, hostRate);
        }
    }
    notify();
}

// Runs with the clock at the moment the byte is taken, so whatever the firmware sends in answer
// starts from there.
void Receiver::take(Nanos written, uint8_t byte, int hostRate)
{
    // The entry starts out as lost, which is how it stays when the receiver is off.
    TraceEntry e{written, Direction::FromHost, byte, byte, hostRate, 0, Fate::Lost};
    // The byte that triggers the switch-on is itself lost unless the delay is 0, since the
    // receiver is not yet on when the next test runs.
    if (onAfterFirstByte_ && !onSince_) {
        switchOn(now_ + *onAfterFirstByte_);
        onAfterFirstByte_.reset();
    }
    if (!poweredAt(now_)) {
        settled(record(e));
        return;
    }
    e.peerRate = rateAt(now_);
    if (e.peerRate != hostRate) {
        e.seen = garble(byte);
        e.fate = Fate::Garbled;
    } else {
        e.fate = Fate::Clean;
    }
    // The faults act on the byte as it arrives, after any garbling, and may change e.seen in
    // place.
    if (lostOnTheWayIn(e.seen)) {
        e.fate = Fate::Lost;
        settled(record(e));
        return;
    }
    // Recording comes before the firmware runs, so the byte precedes its answer in the trace even
    // when both carry the same time.
    settled(record(e));
    Hardware board(*this);
    firmware_->byteIn(e.seen, board);
    if (next_)
        firmware_ = std::move(next_);
}

void Receiver::takeUntil(Nanos ns)
{
    for (;;) {
        // When a byte and the restart fall on the same moment, the byte goes first: only a
        // strictly later one has to wait for the restarted firmware.
        const bool byteDue = !incoming_.empty() && incoming_.front().taken <= ns;
        // The bytes sent before the host closed the line are taken first; the restart follows.
        if (restartAt_ && *restartAt_ <= ns && (!byteDue || incoming_.front().taken > *restartAt_)) {
            now_ = std::max(now_, *restartAt_);
            restartAt_.reset();
            restart();
            continue;
        }
        if (!byteDue)
            return;
        const Incoming in = incoming_.front();
        incoming_.pop_front();
        // The clock steps to the moment of this byte, so that rates and reply times are worked out
        // for it and not for the target time.
        now_ = std::max(now_, in.taken);
        take(in.written, in.byte, in.rate);
    }
}

size_t Receiver::bytesInFlight() const
{
    std::lock_guard lock(mutex_);
    return incoming_.size();
}

std::optional<Nanos> Receiver::nextTaken() const
{
    std::lock_guard lock(mutex_);
    if (incoming_.empty())
        return std::nullopt;
    return incoming_.front().taken;
}

void Receiver::fromHost(std::string_view bytes, int hostRate)
{
    for (char c : bytes)
        fromHost(static_cast<uint8_t>(c), hostRate);
}

std::string Receiver::toHost(int hostRate, size_t room)
{
    std::string taken;
    {
        std::lock_guard lock(mutex_);
        // Only bytes already due are handed out. Those beyond `room` leave the queue too, marked
        // lost, as in a host buffer that has overflowed.
        while (!outgoing_.empty() && outgoing_.front().ns <= now_) {
            const Outgoing o = outgoing_.front();
            outgoing_.pop_front();
            TraceEntry& e = trace_[o.entry - traceBase_];
            if (taken.size() < room) {
                e.peerRate = hostRate;
                e.seen = o.rate == hostRate ? o.byte : garble(o.byte);
                e.fate = o.rate == hostRate ? Fate::Clean : Fate::Garbled;
                taken += static_cast<char>(e.seen);
            } else {
                e.fate = Fate::Lost;
            }
            settled(o.entry);
        }
    }
    notify();
    return taken;
}

void Receiver::loseToHost()
{
    // With no room, each byte that is due is lost; the rate of 0 is then never looked at.
    toHost(0, 0);
}

std::optional<Nanos> Receiver::nextArrival() const
{
    std::lock_guard lock(mutex_);
    if (outgoing_.empty())
        return std::nullopt;
    return outgoing_.front().ns;
}

int Receiver::rate() const
{
    std::lock_guard lock(mutex_);
    return rateAt(now_);
}

std::vector<RateChange> Receiver::rateChanges() const
{
    std::lock_guard lock(mutex_);
    return rates_;
}

Trace Receiver::trace() const
{
    std::vector<TraceEntry> entries;
    {
        std::lock_guard lock(mutex_);
        entries.assign(trace_.begin(), trace_.end());
    }
    // Entries are recorded out of time order: an answer is entered when it is sent, with its later
    // due time, and a paced host byte when it is taken, with its earlier writing time. A stable
    // sort keeps the recorded order among equal times.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TraceEntry& a, const TraceEntry& b) { return a.ns < b.ns; });
    return Trace(std::move(entries));
}

void Receiver::setTraceObserver(std::function<void(const TraceEntry&)> observer)
{
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

bool Receiver::poweredAt(Nanos ns) const
{
    return onSince_ && ns >= *onSince_ && firmware_;
}

int Receiver::rateAt(Nanos ns) const
{
    // Searching from the newest change lets the last of several at the same moment win.
    for (auto it = rates_.rbegin(); it != rates_.rend(); ++it)
        if (it->ns <= ns)
            return it->rate;
    return PowerOnRate;
}

// The host's wire faults, for a byte the receiver is about to take: true when it never arrives;
// else `byte` is what arrives.
bool Receiver::lostOnTheWayIn(uint8_t& byte)
{
    if (!faults_.hostFaulty())
        return false;
    const int64_t n = takenCount_++;
    // Gives the zero-based occurrence of one particular byte, or -1 for a different byte. The
    // third '+' gives 2, so dropPlus = 2 drops it; the tests for >= 0 below keep a different byte
    // from matching a fault set to -1.
    const auto nth = [byte](uint8_t which, int64_t& count) { return byte == which ? count++ : int64_t{-1}; };
    const int64_t plus = nth('+', plusCount_);
    const int64_t again = nth('N', againCount_);
    const int64_t stop = nth('X', stopCount_);
    if (n == faults_.hostLoseAt || (plus >= 0 && plus == faults_.dropPlus) ||
        (again >= 0 && again == faults_.dropAgain) || (stop >= 0 && stop == faults_.dropStop))
        return true;
    if (n == faults_.hostChangeAt)
        byte ^= 0x01;
    return false;
}

Nanos Receiver::send(std::string_view bytes, Nanos notBefore)
{
    const int rate = rateAt(now_);
    // The answer waits for the reply delay, the time asked for and the end of the previous answer,
    // whichever is latest. This also keeps the outgoing queue in order of time.
    const Nanos start = std::max({now_ + timing_.replyDelay, notBefore, lineFree_});
    if (faults_.wireFaulty())
        return sendThroughFaults(bytes, start, rate);
    sentCount_ += static_cast<int64_t>(bytes.size());
    Nanos ns = start;
    for (size_t k = 0; k < bytes.size(); ++k) {
        // When paced, a byte is due once it has fully crossed, so the third one comes three line
        // times after the start. Unpaced, all share the start time.
        if (timing_.paced)
            ns = start + lineTime(rate, static_cast<int64_t>(k) + 1);
        const auto byte = static_cast<uint8_t>(bytes[k]);
        const size_t entry = record({ns, Direction::ToHost, byte, byte, rate, 0, Fate::Pending});
        outgoing_.push_back({ns, byte, rate, entry});
    }
    lineFree_ = ns;
    return ns;
}

// The same as send(), byte by byte, with the wire faults on the way. Bytes come back to back
// from `start` on; a fault that holds them back starts a new run after the gap.
Nanos Receiver::sendThroughFaults(std::string_view bytes, Nanos start, int rate)
{
    const Faults& f = faults_;
    Nanos origin = start;   // the moment the current run of back-to-back bytes began
    int64_t inRun = 0;
    Nanos last = start;
    const auto place = [&](uint8_t byte, bool lost) {
        last = timing_.paced ? origin + lineTime(rate, ++inRun) : origin;
        const size_t entry = record({last, Direction::ToHost, byte, byte, rate, 0, lost ? Fate::Lost : Fate::Pending});
        if (lost)
            settled(entry);
        else
            outgoing_.push_back({last, byte, rate, entry});
    };
    const auto gap = [&](int64_t us) {
        // The gap counts from the end of the last byte placed. With 200 microseconds, the next
        // byte is due 200,000 ns plus one line time later when output is paced.
        origin = last + std::max<int64_t>(us, 0) * 1000;
        inRun = 0;
    };
    constexpr size_t TailKept = 4096;
    for (char c : bytes) {
        // Positions count the firmware's own bytes only; inserted runs and copies do not advance
        // the count.
        const int64_t n = sentCount_++;
        auto byte = static_cast<uint8_t>(c);
        if (n == f.wireLateAt)
            gap(f.wireLateUs);
        if (n == f.wireRunAt)
            for (int i = 0; i < f.wireRunLength; ++i)
                place(static_cast<uint8_t>(f.wireRunByte), false);
        if (n == f.wireChangeAt)
            byte ^= static_cast<uint8_t>(f.wireChangeMask);
        // A lost byte still takes its time on the wire: the framing error that loses it does.
        place(byte, n == f.wireLoseAt);
        // The tail holds the bytes after any change, lost ones included but inserted ones not. It
        // is cut back to 4096 once it passes 8192, so the cut is not made for every byte.
        sentTail_ += static_cast<char>(byte);
        if (sentTail_.size() > 2 * TailKept)
            sentTail_.erase(0, sentTail_.size() - TailKept);
        if (n == f.wireCopyAt) {
            // With wireCopyAt = 9 and wireCopyBytes = 4, bytes 6 to 9 are sent again after the
            // gap. A negative count copies nothing, and a large one is limited to the tail.
            const size_t count = std::min(static_cast<size_t>(std::max(f.wireCopyBytes, 0)), sentTail_.size());
            const std::string copy = sentTail_.substr(sentTail_.size() - count);
            gap(f.wireCopyUs);
            for (char k : copy)
                place(static_cast<uint8_t>(k), false);
        }
    }
    lineFree_ = std::max(lineFree_, last);
    return last;
}

size_t Receiver::record(const TraceEntry& entry)
{
    trace_.push_back(entry);
    // The number returned counts from the first entry ever recorded, so numbers held in the
    // outgoing queue stay valid when forgetTrace() drops older entries.
    return traceBase_ + trace_.size() - 1;
}

void Receiver::forgetTrace()
{
    std::lock_guard lock(mutex_);
    // Entries from the oldest byte still waiting on are kept, because its fate has yet to be
    // written. With a base of 100, 50 entries and that byte at 130, 30 are dropped and the base
    // becomes 130.
    const size_t keep = outgoing_.empty() ? traceBase_ + trace_.size() : outgoing_.front().entry;
    const size_t drop = std::min(keep - traceBase_, trace_.size());
    trace_.erase(trace_.begin(), trace_.begin() + static_cast<std::ptrdiff_t>(drop));
    traceBase_ += drop;
}

void Receiver::settled(size_t entry)
{
    // A copy is queued, so the observer gets the entry even if the trace has been trimmed by then.
    if (observer_)
        unobserved_.push_back(trace_[entry - traceBase_]);
}

void Receiver::notify()
{
    std::vector<TraceEntry> done;
    std::function<void(const TraceEntry&)> observer;
    {
        std::lock_guard lock(mutex_);
        // The list is swapped out under the lock and the observer called without it, so the
        // observer may itself call the receiver.
        done.swap(unobserved_);
        observer = observer_;
    }
    for (const TraceEntry& e : done)
        observer(e);
}

} // namespace vkt::sim
