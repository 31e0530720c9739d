#include "soak/FaultSoak.h"

#include "link/Connect.h"
#include "link/EraseFlash.h"
#include "link/ExitSequence.h"
#include "link/LoaderFile.h"
#include "link/ReadFlash.h"
#include "link/VerifyFlash.h"
#include "link/WriteFlash.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

// How each routine's time bound is made. Every wait of the routines is a poll limit, a time-out or
// a retry limit; the bound adds them up for the worst case the code allows with the faults that
// were switched on, plus the time the bytes need on the wire:
//   connect  the receiver's power-on delay, one prompt interval and the prompt's bytes; the
//            model's '@' or reply polls; the loader on the wire at 19200 baud with a 3 ms
//            answer round trip per record, one acknowledgement wait (AckWaitMs) or the VKR3010's
//            two queue waits, the announcement wait (2000 ms) and its banner; the "OK" wait
//            (1500 ms), the echo and identification polls (500 each). Without a prompt: the
//            prompt wait of whoever runs it (PromptWaitMs here, --wait for vktflash).
//   read     every block and its answer on the wire plus two passes of the Delay; for each fault
//            that strikes it, the most one block can cost before the read gives up (five doubts,
//            each a silence of 101 passes, the wait for a quiet line, a fresh read command and
//            the stored block it starts with), twice over when a read command is started afresh
//            after a lost answer; the read-pause silence itself; the quiet wait after the end.
//            A fault of the wire counts as such a fault, plus the time it holds bytes back; so
//            does the operation before, when it met a fault or failed, because its late bytes may
//            still come.
//   write    every block (1028 bytes), its 'A' and 'W' on the wire and the chip's programming
//            time; once the filler rule's end (100 fillers after 11 empty polls each); for each
//            'F' a block and the filler rule again; for a missing 'W' the WriteTimeout polls;
//            with verify, the read bound of the range; for each fault of the wire a block, the
//            filler rule and the WriteTimeout more.
//   erase    the wait for a quiet line before the first command; the EraseTimeout or
//            ErSectTimeout polls of each command and its bytes.
//   exit     the pauses of the Exit sequence (5, 88 for the VKR3010, and 3 Delays) and its bytes.

namespace vkt::sim {
namespace {

constexpr int PromptWaitMs = 5000;
// The routines' own limits; those their headers do not show are restated here.
using vkt::AckWaitMs;
using vkt::PromptIntervalMs;
constexpr int AnswerWaitMs = 2000;
constexpr int OkWaitMs = 1500;
constexpr int IdentifyPolls = 500 + 500;
constexpr int Dialogue6010Polls = (1500 + 2) + 2 * (500 + 2) + 40;
constexpr int Dialogue3010Polls = 2 + 800;
constexpr int Upload3010Fixed = 150 + 2 * (1000 + 1) + 11 + 100 + 50 + 100;
constexpr int RecordRoundTripMs = 3;
constexpr int ReadRetries = 5;
constexpr int ReadIdlePasses = 101;
constexpr int FillerBudgetPolls = MaxFillers * FillerAfterPolls;
constexpr int BlockSize = 1024;

enum class Group { Connect, Read, Write, Erase, Wire, None };

struct SoakFault {
    std::string_view name;
    Group group;
    int low = -1;            // the number drawn: low..high; -1: the fault takes none
    int high = -1;
    bool block = false;      // the number is a block of the operation
};

// Every fault of the simulator. A fault the simulator gains must be added here, or the soak's
// own test says so.
constexpr SoakFault SoakFaults[] = {
    {"no-prompt", Group::Connect},
    {"lower-prompt", Group::Connect},
    {"id-length", Group::Connect, 0, 60},
    {"short-id", Group::Connect},
    {"partial-id", Group::Connect},
    {"no-phil", Group::Connect},
    {"lower-phil", Group::Connect},
    {"silent-after-0", Group::Connect},
    {"silent-after-crlf", Group::Connect},
    {"silent-after-flsh", Group::Connect},
    {"noise-before-at", Group::Connect, 1, 600},
    {"stop-acks", Group::Connect, 0, 60},
    {"no-bracket", Group::Connect},
    {"no-space", Group::Connect},
    {"silent-loader", Group::Connect},
    {"long-banner", Group::Connect, 1, 5000},
    {"no-ok", Group::Connect},
    {"no-echo", Group::Connect},
    {"wrong-echo", Group::Connect, 0, 255},
    {"short-chip-id", Group::Connect},
    {"chip-id-bytes", Group::Connect, 0, 8},
    {"chip-2mb", Group::Connect},
    {"chip-unknown", Group::Connect},
    {"read-bad-check", Group::Read, 0, 0, true},
    {"read-bad-check-always", Group::Read, 0, 0, true},
    {"read-pause", Group::Read, 0, 0, true},
    // Never drawn alone: read-pause brings its own length (see draw()).
    {"read-pause-ms", Group::None, 10, 90},
    {"read-silent", Group::Read, 0, 0, true},
    {"read-cut", Group::Read, 0, 0, true},
    {"read-extra", Group::Read, 1, 64},
    {"read-lose-ack", Group::Read, 0, 0, true},
    {"read-lose-block", Group::Read, 0, 0, true},
    {"write-f", Group::Write, 0, 0, true},
    {"write-f-times", Group::Write, 1, 3},
    {"write-t", Group::Write, 0, 0, true},
    {"write-no-w", Group::Write, 0, 0, true},
    {"write-corrupt", Group::Write, 0, 0, true},
    {"erase-silent", Group::Erase},
    {"sector-erase-silent", Group::Erase},
    {"slow-erase", Group::Erase, 100, 5000},
    // The wire's faults are placed in the operation's stream by drawWire(); the rows with None
    // come with the one before them.
    {"wire-late", Group::Wire},
    {"wire-late-us", Group::None},
    {"wire-copy", Group::Wire},
    {"wire-copy-bytes", Group::None},
    {"wire-copy-us", Group::None},
    {"wire-run", Group::Wire},
    {"wire-run-length", Group::None},
    {"wire-run-byte", Group::None},
    {"wire-lose", Group::Wire},
    {"wire-change", Group::Wire},
    {"wire-change-mask", Group::None},
    {"host-lose", Group::Wire},
    {"host-change", Group::Wire},
    {"drop-plus", Group::Wire},
    {"drop-again", Group::Wire},
    {"drop-stop", Group::Wire},
};

constexpr uint32_t TwoMegabytes = 0x200000;
constexpr int CheckedBlock = BlockSize + 1;   // a read block and its check byte

class Dice {
public:
    explicit Dice(uint64_t seed) : g_(seed) {}
    uint64_t below(uint64_t n) { return n ? g_() % n : 0; }
    int between(int low, int high) { return low + static_cast<int>(below(static_cast<uint64_t>(high - low) + 1)); }
    bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }
    template <class T> const T& pick(const std::vector<T>& from) { return from[below(from.size())]; }

private:
    std::mt19937_64 g_;
};

int64_t wireMs(int64_t bytes, int rate)
{
    return (lineTime(rate, bytes) + NsPerMs - 1) / NsPerMs;
}

// Records what a routine shows; answers every question with Yes, as --yes does.
class SoakHost : public UnseenHost {
public:
    std::vector<std::string> logs;
    std::vector<std::string> boxes;
    std::map<DeviceButton, bool> buttons;
    bool twoMegabytes = false;

    void log(const std::string& line) override { logs.push_back(line); }
    void enableButton(DeviceButton button, bool enabled) override { buttons[button] = enabled; }
    void setTwoMegabyteMark() override { twoMegabytes = true; }
    void messageBox(const std::string& title, const std::string& text) override { boxes.push_back(title + "|" + text); }
    bool question(const std::string&, const std::string&) override { return true; }
    void errorBox(const std::string& text) override { boxes.push_back("error|" + text); }

    bool enabled(DeviceButton b) const
    {
        const auto it = buttons.find(b);
        return it != buttons.end() && it->second;
    }
};

// Stops the prompting after PromptWaitMs, as vktflash's --wait does, anything once the port
// is closed, and a routine that runs on far past its time bound (the user gives up: without that
// a routine that never ends would end the soak).
class SoakCheck : public CheckPoint {
public:
    SoakCheck(Line& line, const Receiver& rx) : line_(line), rx_(rx) {}
    bool mustStop() override
    {
        const bool stop = !line_.active() || (prompting_ && line_.ticks() > promptEnd);
        if (stop && prompting_)
            stoppedPrompting = true;
        if (!stop && rx_.nowMs() > giveUpAt) {
            gaveUp = true;
            return true;
        }
        return stop;
    }
    // For the next routine: its bound, from the moment it starts.
    void bound(int64_t ms)
    {
        giveUpAt = rx_.nowMs() + 3 * ms + 2000;
        gaveUp = false;
    }
    void setPrompting(bool on) override { prompting_ = on; }

    int64_t promptEnd = 0;
    bool stoppedPrompting = false;
    int64_t giveUpAt = INT64_MAX;
    bool gaveUp = false;

private:
    Line& line_;
    const Receiver& rx_;
    bool prompting_ = false;
};

// One simulated receiver on its own line, and the program run that talks to it.
struct Bench {
    Bench(Model m, int index) : model(m), modelIndex(index)
    {
        rx = std::make_unique<Receiver>(m, Faults{}, Timing{true, 0, true});
        line = std::make_unique<SimLine>(*rx, 1);
        check = std::make_unique<SoakCheck>(*line, *rx);
    }
    Model model;
    int modelIndex;
    std::unique_ptr<Receiver> rx;
    std::unique_ptr<SimLine> line;
    SoakHost host;
    std::unique_ptr<SoakCheck> check;
    ChipId chip;           // the chip fitted for this program run
    int delay = 1;         // the Delay field
    bool connected = false;   // the loader runs and the link is usable
    bool inRun = false;       // the program runs (it has not exited)
    // A read-silent fault leaves the loader silent to every later read of its run.
    bool silentReads = false;
    // The last operation met a fault or failed: bytes of it may still come in the next one.
    bool unsettled = false;
};

struct Drawn {
    Faults faults;
    std::vector<std::string> names;
    int count(std::string_view prefix) const
    {
        return static_cast<int>(std::count_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.compare(0, prefix.size(), prefix) == 0 &&
                   (n.size() == prefix.size() || n[prefix.size()] == '=');
        }));
    }
};

class Soak {
public:
    Soak(const SoakOptions& o) : options_(o), dice_(o.seed)
    {
        report_.seed = o.seed;
        benches_.push_back(std::make_unique<Bench>(Model::VKT6010, 0));
        benches_.push_back(std::make_unique<Bench>(Model::VKR3010, 1));
        std::string error;
        if (!writeLoaderFiles(o.folder, error))
            report_.problems.push_back("cannot write the loader files: " + error);
        loader6010_ = fileBytes(o.folder + "/" + Loader6010File);
        loader3010_ = fileBytes(o.folder + "/" + Loader3010File);
    }

    SoakReport run()
    {
        if (!report_.problems.empty())
            return report_;
        for (op_ = 1; op_ <= options_.operations; ++op_) {
            const std::size_t brokenBefore = report_.broken.size();
            Bench* b = nullptr;
            bool ok = false;
            try {
                b = pick();
                ok = step(*b);
            } catch (const std::exception& e) {
                problem(std::string("the routine threw: ") + e.what());
                // The program run cannot go on from an unknown state.
                if (b) {
                    b->line->close();
                    b->connected = false;
                    b->inRun = false;
                }
                current_ = nullptr;
            }
            if (report_.broken.size() == brokenBefore)
                ++(ok ? report_.succeeded : report_.failedCleanly);
            else
                ++report_.brokenOperations;
            if (!b)
                continue;
            // A long run keeps only what it still needs.
            b->rx->forgetTrace();
            b->line->forgetEvents();
            b->host.logs.clear();
            b->host.boxes.clear();
            // The user takes a moment before the next click.
            if (b->connected)
                b->rx->advanceMs(dice_.between(0, 300));
        }
        for (const auto& b : benches_)
            report_.virtualMs += b->rx->nowMs();
        return report_;
    }

private:
    static std::string fileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void problem(const std::string& what) { report_.problems.push_back("#" + std::to_string(op_) + " " + what); }

    // A success with the wrong bytes, or a failure that changed the user's file.
    void broke(const std::string& what)
    {
        report_.broken.push_back("#" + std::to_string(op_) + " " + what);
    }

    void note(const std::string& what)
    {
        if (options_.note)
            options_.note("#" + std::to_string(op_) + " " + what);
    }

    // The receiver of the next operation. With the wire's faults both stay connected and each
    // operation picks one; without them one program run talks to one receiver until it exits.
    Bench* pick()
    {
        if (options_.wireFaults || !current_)
            return benches_[dice_.below(benches_.size())].get();
        return current_;
    }

    // Runs one operation on `b`; true when it succeeded.
    bool step(Bench& b)
    {
        if (options_.wireFaults ? !b.connected : current_ != &b)
            return connect(b);
        std::vector<std::string> can;
        const auto add = [&can](const char* op, int weight) { can.insert(can.end(), weight, op); };
        if (options_.wireFaults) {
            // Mostly reads, the operation whose stream the wire's faults are for.
            add("exit", 1);
            add("connect", 1);
            if (b.host.enabled(DeviceButton::Read))
                add("read", 150);
            if (b.host.enabled(DeviceButton::Write))
                add("write", 40);
            if (b.host.enabled(DeviceButton::Erase))
                add("erase", 8);
            b.delay = dice_.between(0, 5);
        } else {
            add("exit", 1);
            if (b.host.enabled(DeviceButton::Connect))
                add("connect", 1);
            if (b.host.enabled(DeviceButton::Read))
                add("read", 3);
            if (b.host.enabled(DeviceButton::Write))
                add("write", 3);
            if (b.host.enabled(DeviceButton::Erase))
                add("erase", 2);
        }
        const std::string op = dice_.pick(can);
        bool ok = true;
        if (op == "connect")
            ok = connect(b);
        else if (op == "read")
            ok = read(b);
        else if (op == "write")
            ok = write(b);
        else if (op == "erase")
            ok = erase(b);
        else
            exit(b);
        if (options_.wireFaults && b.connected && !usable(b))
            b.connected = false;
        return ok;
    }

    // What the user would find out from the next operation: the loader waits for a command at the
    // line's rate, and the device buttons are on. Otherwise the next operation connects again.
    static bool usable(Bench& b)
    {
        return b.rx->loaderAwaitsCommand() && b.rx->rate() == b.line->baudRate() &&
               b.host.enabled(DeviceButton::Read) && b.host.enabled(DeviceButton::Write);
    }

    // Up to `most` faults of the group, each with a number from its range (a block of the
    // operation's `blocks` for the block faults).
    void draw(Group group, int most, int blocks, Drawn& d)
    {
        const int n = dice_.between(0, most);
        std::vector<const SoakFault*> rows;
        for (const SoakFault& f : SoakFaults)
            if (f.group == group)
                rows.push_back(&f);
        for (int i = 0; i < n; ++i) {
            const SoakFault& f = *dice_.pick(rows);
            std::string request(f.name);
            if (f.block)
                request += "=" + std::to_string(dice_.between(0, std::max(blocks, 1)));
            else if (f.low >= 0)
                request += "=" + std::to_string(dice_.between(f.low, f.high));
            std::string error;
            if (!applyFault(request, d.faults, error)) {
                problem("fault not taken: " + error);
                continue;
            }
            d.names.push_back(request);
            ++report_.faults[std::string(f.name)];
            // A loader that stalls longer than the read's silence limit goes on, after the read
            // gave it up, with everything it was asked for meanwhile; nothing tells those late
            // bytes from the answers of the next operation. The soak keeps the stall below the
            // limit (101 passes of at least 1 ms).
            if (f.name == "read-pause") {
                const std::string length = "read-pause-ms=" + std::to_string(dice_.between(10, 90));
                applyFault(length, d.faults, error);
                d.names.push_back(length);
                ++report_.faults["read-pause-ms"];
            }
        }
    }

    std::string faultText(const Drawn& d) const
    {
        std::string text;
        for (const std::string& n : d.names)
            text += (text.empty() ? " [" : " ") + n;
        return text.empty() ? text : text + "]";
    }

    // What changed in the host during one routine.
    struct Seen {
        std::vector<std::string> logs;
        std::vector<std::string> boxes;
    };
    struct Mark {
        size_t logs;
        size_t boxes;
    };
    static Mark mark(const Bench& b) { return {b.host.logs.size(), b.host.boxes.size()}; }
    static Seen since(const Bench& b, Mark m)
    {
        return {{b.host.logs.begin() + static_cast<std::ptrdiff_t>(m.logs), b.host.logs.end()},
                {b.host.boxes.begin() + static_cast<std::ptrdiff_t>(m.boxes), b.host.boxes.end()}};
    }

    bool failureLine(const std::string& line) const
    {
        static const msg::Slot failures[] = {msg::Connectfail, msg::NotWork, msg::NotSent, msg::ReadErr1,
                                             msg::WrErr1, msg::WrErr2, msg::WrErr3, msg::EraseErr,
                                             msg::SecETimeout};
        for (msg::Slot s : failures)
            if (line.rfind(msg_[s], 0) == 0)
                return true;
        return line.rfind("Verify failed", 0) == 0;
    }

    bool reported(const Seen& s) const
    {
        return !s.boxes.empty() || std::any_of(s.logs.begin(), s.logs.end(), [this](const std::string& l) {
                   return failureLine(l);
               });
    }

    bool logged(const Seen& s, const std::string& prefix) const
    {
        return std::any_of(s.logs.begin(), s.logs.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }

    // A success shows no box and no failure line, and says what it did.
    void expectSuccess(const Seen& s, const std::string& what, const std::string& line)
    {
        if (!s.boxes.empty())
            problem(what + " succeeded with a box: " + s.boxes.front());
        for (const std::string& l : s.logs)
            if (failureLine(l))
                problem(what + " succeeded with a failure line: " + l);
        if (!line.empty() && !logged(s, line))
            problem(what + " succeeded without \"" + line + "\"");
    }

    void expectReported(const Seen& s, const std::string& what)
    {
        if (!reported(s))
            problem(what + " failed and nothing said so" + shown(s));
    }

    void timed(const std::string& what, int64_t took, int64_t bound, const Seen& seen = {})
    {
        report_.largestBoundShare = std::max(report_.largestBoundShare, static_cast<double>(took) / bound);
        if (took > bound)
            problem(what + " took " + std::to_string(took) + " ms, beyond its bound of " + std::to_string(bound) +
                    " ms" + shown(seen));
    }

    // What the user saw, for a problem's line: the first few log lines and boxes.
    static std::string shown(const Seen& seen)
    {
        std::string text;
        int n = 0;
        for (const auto* list : {&seen.logs, &seen.boxes})
            for (const std::string& line : *list)
                if (n++ < 8)
                    text += "\n    | " + line;
        return text;
    }

    void count(const std::string& op, bool ok)
    {
        SoakCount& c = report_.operations[op];
        ++c.ran;
        ++(ok ? c.succeeded : c.failed);
    }

    // The faults of an operation on top of the chip of this program run.
    void arm(Bench& b, const Drawn& d)
    {
        Faults f = d.faults;
        f.chip = b.chip;
        b.rx->setFaults(f);
    }

    // Content no pattern repeats in, so a block read from the wrong place or rotated shows.
    void refill(Bench& b)
    {
        std::vector<uint8_t> bytes(b.rx->flash().size());
        for (std::size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t r = dice_.below(UINT64_MAX);
            for (std::size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
                bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
        }
        b.rx->flash().load(bytes);
    }

    uint32_t base(const Bench& b) const
    {
        return static_cast<uint32_t>(std::stoul(std::string(receiverModel(b.modelIndex).defaultAddress), nullptr, 16));
    }

    LinkSession session(Bench& b) { return LinkSession{*b.line, b.host, *b.check, msg_}; }

    // ------------------------------------------------------------------ connect

    bool connect(Bench& b)
    {
        const bool fresh = options_.wireFaults ? !b.inRun : current_ != &b;
        if (!options_.wireFaults && current_ && fresh)
            exit(*current_);
        if (fresh) {
            b.inRun = true;
            // A new program run: the window starts with its buttons off.
            b.host = SoakHost{};
            b.line->options().bufferingAdapter = dice_.chance(50);
            b.delay = dice_.pick(std::vector<int>{1, 1, 1, 2, 3});
        }
        Drawn d;
        // With the wire's faults a connection is kept for many operations, and mostly comes up.
        if (!options_.wireFaults || dice_.chance(25))
            draw(Group::Connect, 2, 0, d);
        b.rx->powerOff();
        b.chip = d.faults.chip;
        b.rx->setFaults(d.faults);
        const int64_t start = b.line->ticks();
        const int64_t powerOn = start + dice_.between(20, 1500);
        b.rx->powerOnAt(powerOn);
        b.check->promptEnd = start + PromptWaitMs;
        b.check->giveUpAt = INT64_MAX;
        b.check->stoppedPrompting = false;
        b.host.twoMegabytes = false;
        b.silentReads = false;
        b.unsettled = false;

        ConnectOptions o;
        o.portNumber = 1;
        o.baudIndex = dice_.between(0, BaudRowCount - 1);
        o.address = std::string(receiverModel(b.modelIndex).defaultAddress);
        o.folder = options_.folder;
        const Mark m = mark(b);
        auto s = session(b);
        const ConnectResult result = Connect(s, receiverModel(b.modelIndex), o);
        const int64_t took = b.line->ticks() - start;
        current_ = &b;
        b.connected = result == ConnectResult::Ready;
        const Seen seen = since(b, m);

        const std::string what = std::string("connect ") + (b.model == Model::VKT6010 ? "vkt6010" : "vkr3010") +
                                 " at " + std::to_string(BaudRows[o.baudIndex].rate) + faultText(d);
        const bool ok = result == ConnectResult::Ready;
        count("connect", ok);
        if (ok) {
            expectSuccess(seen, what, "Flash device code: ");
            for (DeviceButton button : {DeviceButton::Read, DeviceButton::Write, DeviceButton::Erase})
                if (!b.host.enabled(button))
                    problem(what + " ready with a device button off");
        } else if (result == ConnectResult::Stopped) {
            // Only the prompt wait may stop it; vktflash reports that with its message and exit code.
            if (!b.check->stoppedPrompting)
                problem(what + " stopped, and nobody asked it to");
        } else {
            expectReported(seen, what);
        }

        int64_t bound = 0;
        if (d.faults.noPrompt) {
            bound = PromptWaitMs + 2;
        } else {
            bound = std::max<int64_t>(powerOn - start, 0) + PromptIntervalMs + wireMs(16, 19200) + 10 + 10;
            if (b.model == Model::VKT6010) {
                const auto records = std::count(loader6010_.begin(), loader6010_.end(), '\n');
                bound += Dialogue6010Polls + wireMs(40, 19200) + 20 + wireMs(static_cast<int64_t>(loader6010_.size()), 19200) +
                         records * RecordRoundTripMs + AckWaitMs + AnswerWaitMs +
                         wireMs(d.faults.bannerBytes + 100, 19200);
            } else {
                bound += Dialogue3010Polls + wireMs(40, 19200) + Upload3010Fixed +
                         wireMs(static_cast<int64_t>(loader3010_.size()) + 8, 19200) + 2 * AckWaitMs;
            }
            bound += OkWaitMs + IdentifyPolls + wireMs(20, 19200) + 20;
        }
        note(what + " -> " + (ok ? "ready" : "failed") + " in " + std::to_string(took) + " ms");
        timed(what, took, bound, seen);
        return ok;
    }

    // ------------------------------------------------------------------ read

    // The pause of the wire's faults: how much they hold the bytes back, in ms.
    static int64_t wireHoldMs(const Drawn& d, int rate)
    {
        int64_t us = 0;
        if (d.count("wire-late"))
            us += d.faults.wireLateUs;
        if (d.count("wire-copy"))
            us += d.faults.wireCopyUs + lineTime(rate, d.faults.wireCopyBytes) / 1000;
        if (d.count("wire-run"))
            us += lineTime(rate, d.faults.wireRunLength) / 1000;
        return us / 1000 + 1;
    }

    static int wireStrikes(const Drawn& d)
    {
        int n = 0;
        for (const SoakFault& f : SoakFaults)
            if (f.group == Group::Wire)
                n += d.count(f.name);
        return n;
    }

    // The read bound of the comment at the top of this file. A fault of the wire may cost a
    // restart: the 'X', a quiet line for longer than a block, a new read command and its proof.
    static int64_t readBound(int64_t length, int delay, int rate, const Drawn& d, bool silentReads)
    {
        delay = std::max(delay, 1);
        const int64_t blocks = (length + BlockSize - 1) / BlockSize;
        const int64_t block = wireMs(BlockSize + 2, rate) + 2 * delay + 2;
        // A doubt: the silence that shows it, the line left to go quiet for a block's time (longer
        // by a block still coming), the fresh command and the stored block it starts with.
        const int64_t quiet = wireMs(BlockSize + 1, rate) + delay + 2;
        const int64_t silence = ReadIdlePasses * int64_t{delay} + 2 * quiet + wireMs(10, rate) + 10 + block;
        const int wire = wireStrikes(d);
        const int strikes = d.count("read-bad-check") + d.count("read-bad-check-always") + d.count("read-pause") +
                            d.count("read-silent") + d.count("read-cut") + d.count("read-extra") +
                            d.count("read-lose-ack") + d.count("read-lose-block") + (silentReads ? 1 : 0) + wire;
        const int restarts = 1 + d.count("read-lose-ack") + d.count("read-lose-block") + d.count("read-silent") +
                             (silentReads ? 1 : 0) + wire;
        // A restart with nothing stored asks for the first block twice.
        const int64_t restart = 2 * quiet + 2 * block;
        const int64_t pause = (d.count("read-pause") ? d.faults.readPauseMs : 0) + (wire ? wireHoldMs(d, rate) : 0);
        // After the final '+' the line must stay quiet for a block's time; a short last block is
        // asked for once more by a command of its own, and the line must stay quiet after it too.
        const int64_t shortProof = length % BlockSize ? wireMs(10, rate) + 10 + block + quiet : 0;
        return wireMs(10, rate) + 12 + blocks * block +
               int64_t{strikes} * restarts * (ReadRetries * (block + silence) + restart + shortProof) + pause +
               2 * delay + 2 + quiet + shortProof;
    }

    // An offset and a length in a chip of `size`, both multiples of `align`: mostly small, now and
    // then large; at the chip's start, at its end, across the 2 MB edge or anywhere.
    std::pair<uint32_t, uint32_t> drawRange(uint32_t size, uint32_t align)
    {
        uint32_t length = 0;
        const uint64_t shape = dice_.below(100);
        if (shape < 70)
            length = static_cast<uint32_t>(dice_.between(0, 8 * BlockSize));
        else if (shape < 85)
            length = static_cast<uint32_t>(dice_.between(1, 8) * BlockSize);
        else if (shape < 99)
            length = static_cast<uint32_t>(dice_.between(0, 2) * BlockSize + dice_.between(0, 3));
        else
            length = static_cast<uint32_t>(dice_.between(16, 128) * BlockSize);
        length = std::max(length / align * align, align == 1 ? 0u : align);
        length = std::min(length, size);
        const uint32_t top = size - length;
        int64_t offset = 0;
        const uint64_t place = dice_.below(100);
        if (place < 35)
            offset = static_cast<int64_t>(dice_.below(uint64_t{top} + 1));
        else if (place < 50)
            offset = 0;
        else if (place < 65)
            offset = top;
        else if (place < 75)
            offset = int64_t{top} - dice_.between(0, 4 * BlockSize);
        else if (place < 90)
            offset = int64_t{TwoMegabytes} - dice_.between(0, static_cast<int>(length));
        else
            offset = int64_t{TwoMegabytes} - (dice_.chance(50) ? int64_t{length} : 0);
        offset = std::clamp<int64_t>(offset, 0, top);
        offset = offset / align * align;
        return {static_cast<uint32_t>(offset), length};
    }

    // Where an operation's bytes fall, for the wire's faults: the receiver sends `blocks` units
    // of `unit` bytes from its byte `base` on; the host sends its own units of `hostUnit` bytes
    // from its byte `hostBase` on (0: none that a fault may strike). A command's address and
    // length are never struck: the loader does not repeat them, so nothing could tell the
    // program that it reads or writes elsewhere.
    struct Stream {
        int blocks = 0;
        int unit = CheckedBlock;
        int base = 0;
        int hostUnit = 1;
        int hostBase = 9;
        bool answers = true;   // the host answers each block with '+', 'N' or 'X'
    };

    static Stream readStream(uint32_t length, int base = 0, int hostBase = 9)
    {
        return {static_cast<int>((length + BlockSize - 1) / BlockSize), CheckedBlock, base, 1, hostBase, true};
    }

    // Up to `most` faults of the wire, each at a point of the stream drawn afresh, none twice.
    void drawWire(const Stream& st, int most, int rate, Drawn& d)
    {
        const int n = dice_.between(0, most);
        const int blocks = std::max(st.blocks, 1);
        const int blockUs = static_cast<int>(lineTime(rate, CheckedBlock) / 1000);
        const auto inStream = [&](int k) { return st.base + k * st.unit; };
        std::vector<std::string_view> kinds;
        for (const SoakFault& f : SoakFaults)
            if (f.group == Group::Wire && (st.answers || !f.name.starts_with("drop-")) &&
                (st.hostUnit > 0 || !f.name.starts_with("host-")))
                kinds.push_back(f.name);
        for (int i = 0; i < n; ++i) {
            const std::string_view kind = kinds[dice_.below(kinds.size())];
            if (d.count(kind))
                continue;
            const int k = dice_.between(0, blocks - 1);
            std::vector<std::string> requests;
            const auto with = [&](std::string_view name, int64_t number) {
                requests.push_back(std::string(name) + "=" + std::to_string(number));
            };
            if (kind == "wire-late") {
                // Before the block or inside it, for up to two block times.
                with(kind, inStream(k) + (dice_.chance(50) ? 0 : dice_.between(1, st.unit - 1)));
                with("wire-late-us", dice_.between(0, 2 * blockUs));
            } else if (kind == "wire-copy") {
                // The block again, right behind it or late; now and then only its tail.
                with(kind, inStream(k) + st.unit - 1);
                with("wire-copy-bytes", dice_.chance(80) ? st.unit : dice_.between(1, st.unit));
                with("wire-copy-us", dice_.chance(30) ? 0 : dice_.between(0, 2 * blockUs));
            } else if (kind == "wire-run") {
                with(kind, inStream(k) + dice_.between(0, st.unit - 1));
                with("wire-run-length", dice_.chance(50) ? dice_.between(1, 64) : dice_.between(CheckedBlock - 25, CheckedBlock + 75));
                with("wire-run-byte", dice_.chance(50) ? 0x00 : 0xFF);
            } else if (kind == "wire-lose") {
                with(kind, inStream(k) + dice_.between(0, st.unit - 1));
            } else if (kind == "wire-change") {
                with(kind, inStream(k) + dice_.between(0, st.unit - 1));
                with("wire-change-mask", dice_.between(1, 255));
            } else if (kind == "host-lose" || kind == "host-change") {
                with(kind, st.hostBase + k * st.hostUnit + dice_.between(0, st.hostUnit - 1));
            } else {
                with(kind, dice_.between(0, blocks));
            }
            for (const std::string& request : requests) {
                std::string error;
                if (!applyFault(request, d.faults, error)) {
                    problem("fault not taken: " + error);
                    continue;
                }
                d.names.push_back(request);
                ++report_.faults[request.substr(0, request.find('='))];
            }
        }
    }

    // What stands at a read's path before it starts: a file the user already had.
    std::string userFile()
    {
        std::string text = "the user's own file, #" + std::to_string(op_) + "\n";
        text.resize(text.size() + dice_.below(3000));
        for (std::size_t i = text.find('\n') + 1; i < text.size(); ++i)
            text[i] = static_cast<char>(dice_.below(256));
        return text;
    }

    // Where two byte strings first differ, for a problem's line.
    static std::string difference(const std::string& got, const std::string& want)
    {
        const auto [a, b] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
        const std::size_t at = static_cast<std::size_t>(a - got.begin());
        char text[160];
        if (a == got.end() || b == want.end())
            std::snprintf(text, sizeof text, ": 0x%zX bytes where 0x%zX were due, equal up to there", got.size(),
                          want.size());
        else
            std::snprintf(text, sizeof text, ": first difference at byte 0x%zX of 0x%zX (0x%02X, due 0x%02X)", at,
                          want.size(), static_cast<uint8_t>(*a), static_cast<uint8_t>(*b));
        return text;
    }

    bool read(Bench& b)
    {
        const uint32_t chipSize = b.rx->flash().size();
        const int rate = b.line->baudRate();
        uint32_t offset = 0;
        int32_t length = 0;
        Drawn d;
        if (options_.wireFaults) {
            const auto range = drawRange(chipSize, 1);
            offset = range.first;
            length = static_cast<int32_t>(range.second);
            if (!options_.oneFaultPerRead) {
                if (dice_.chance(20))
                    draw(Group::Read, 1, length / BlockSize, d);
                drawWire(readStream(static_cast<uint32_t>(length)), 3, rate, d);
            } else if (b.unsettled) {
                // The last operation met its fault, or failed: this one goes clean.
            } else if (dice_.chance(20)) {
                draw(Group::Read, 1, length / BlockSize, d);
            } else {
                drawWire(readStream(static_cast<uint32_t>(length)), 1, rate, d);
            }
        } else {
            length = dice_.chance(15) ? dice_.between(0, 3) * BlockSize : dice_.between(0, 8 * BlockSize);
            offset = static_cast<uint32_t>(dice_.below(chipSize - static_cast<uint32_t>(length) + 1));
            draw(Group::Read, 2, length / BlockSize, d);
        }
        arm(b, d);
        ReadOptions o;
        o.address = static_cast<int32_t>(base(b) + offset);
        o.length = length;
        o.delay = b.delay;
        const std::string path = options_.folder + "/soak-read-" + std::to_string(b.modelIndex) + ".bin";
        std::string kept;
        if (options_.userFiles) {
            kept = userFile();
            std::ofstream(path, std::ios::binary | std::ios::trunc) << kept;
        }
        const int64_t bound = readBound(length, b.delay, rate, d, b.silentReads || b.unsettled);
        b.check->bound(bound);
        const Mark m = mark(b);
        const int64_t start = b.line->ticks();
        auto s = session(b);
        const ReadResult result = ReadFlash(s, o, path);
        const int64_t took = b.line->ticks() - start;
        arm(b, {});
        const Seen seen = since(b, m);

        char range[80];
        std::snprintf(range, sizeof range, "read 0x%X bytes at 0x%08X delay %d at %d", static_cast<unsigned>(length),
                      static_cast<unsigned>(o.address), b.delay, rate);
        const std::string what = range + faultText(d) + (b.unsettled ? " after an unsettled operation" : "");
        const bool ok = result == ReadResult::Complete;
        count("read", ok);
        const std::string got = fileBytes(path);
        if (ok) {
            expectSuccess(seen, what, msg_[msg::ReadEnd]);
            const std::string flash = b.rx->flash().read(offset, static_cast<uint32_t>(length));
            if (got != flash)
                broke(what + " reported success and the file is not the flash" + difference(got, flash) + shown(seen));
        } else {
            if (result == ReadResult::Failed)
                expectReported(seen, what);
            else if (b.check->gaveUp)
                problem(what + " ran on past three times its bound of " + std::to_string(bound) + " ms and was stopped" +
                        shown(seen));
            else
                problem(what + " ended without an answer (stopped or no file)");
            if (options_.userFiles && got != kept)
                broke(what + " failed and the user's file is not what it was" + difference(got, kept) + shown(seen));
        }
        std::remove((path + ".partial").c_str());
        note(what + " -> " + (ok ? "complete" : "failed") + " in " + std::to_string(took) + " ms");
        timed(what, took, bound, seen);
        b.silentReads = b.silentReads || d.count("read-silent") > 0;
        b.unsettled = !ok || !d.names.empty();
        return ok;
    }

    // ------------------------------------------------------------------ erase

    bool allErased(const Bench& b, uint32_t offset, uint32_t size) const
    {
        const std::string bytes = b.rx->flash().read(offset, size);
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<uint8_t>(c) == 0xFF; });
    }

    bool erase(Bench& b)
    {
        const bool sectors = b.host.enabled(DeviceButton::EraseSectors) && dice_.chance(40);
        const int32_t limit = dice_.chance(50) ? (sectors ? 3000 : 30000) : dice_.between(100, 3000);
        Drawn d;
        // One fault at a time strikes reads only.
        if (!options_.oneFaultPerRead) {
            draw(Group::Erase, 2, 0, d);
            // The answer of each erase is one byte.
            if (options_.wireFaults && dice_.chance(20))
                drawWire({sectors ? 3 : 1, 1, 0, 0, 0, false}, 1, b.line->baudRate(), d);
        }
        arm(b, d);
        SectorFlags flags{};
        std::vector<std::size_t> chosen;
        if (sectors) {
            // The dialog offers no sector above 2 MB on a 2 MB chip.
            const std::size_t top = b.host.twoMegabytes ? FirstSectorAbove2MB : SectorCount;
            for (int i = dice_.between(1, 3); i > 0; --i)
                flags[dice_.below(top)] = 1;
            for (std::size_t i = 0; i < SectorCount; ++i)
                if (flags[i])
                    chosen.push_back(i);
        }
        b.check->bound(int64_t{limit} * 3 + 1000);
        const Mark m = mark(b);
        const int64_t start = b.line->ticks();
        auto s = session(b);
        const auto limitReader = [limit] { return limit; };
        const EraseResult result = sectors ? EraseSectors(s, flags, limitReader) : EraseChip(s, limitReader);
        const int64_t took = b.line->ticks() - start;
        arm(b, {});
        const Seen seen = since(b, m);

        const std::string what = (sectors ? "erase " + std::to_string(chosen.size()) + " sectors" : std::string("erase chip")) +
                                 " limit " + std::to_string(limit) + faultText(d);
        const bool ok = result == EraseResult::Done;
        count("erase", ok);
        if (ok) {
            expectSuccess(seen, what, sectors ? formatCount(msg_[msg::Sector], static_cast<long long>(chosen.back()))
                                              : msg_[msg::EraseOK]);
            if (!sectors && !allErased(b, 0, b.rx->flash().size()))
                broke(what + " reported success and the chip is not erased");
            for (std::size_t i : chosen) {
                const NorFlash::Span span = NorFlash::sectorOf(SectorTable[i].offset());
                if (!allErased(b, span.offset % b.rx->flash().size(), span.size))
                    broke(what + " reported success and sector " + std::to_string(i) + " is not erased");
            }
        } else if (result == EraseResult::TimedOut) {
            expectReported(seen, what);
            for (DeviceButton button : {DeviceButton::Read, DeviceButton::Write, DeviceButton::Erase})
                if (b.host.enabled(button))
                    problem(what + " timed out and left a device button on");
        } else {
            problem(what + " ended without an answer (stopped or not confirmed)");
        }
        const int64_t perCommand = limit + 2 + wireMs(1, b.line->baudRate()) + 1;
        // Before the first command the line must be quiet for a block's time; late bytes of the
        // operation before may make that wait longer by as much again.
        const int64_t settle = 2 * (wireMs(BlockSize + 1, b.line->baudRate()) + 3);
        const int64_t bound = settle + (sectors ? static_cast<int64_t>(chosen.size()) *
                                                      (perCommand + 2 + 4 + 5 + wireMs(5, b.line->baudRate()) + 4)
                                                : perCommand);
        // An erased chip reads 0xFF throughout, and 0xFF blocks pass their check byte in any rotation:
        // the reads that follow would prove little. The user writes it again, outside the soak.
        if (options_.wireFaults)
            refill(b);
        note(what + " -> " + (ok ? "done" : "failed") + " in " + std::to_string(took) + " ms");
        timed(what, took, bound + (wireStrikes(d) ? wireHoldMs(d, b.line->baudRate()) : 0), seen);
        return ok;
    }

    // ------------------------------------------------------------------ write

    // What a write sends: whole blocks at a block boundary, from a file of random bytes that
    // sometimes runs on past the last whole block.
    struct WriteJob {
        uint32_t offset = 0;
        int blocks = 0;
        uint32_t size = 0;
        std::string file;
        std::string path;
    };

    WriteJob drawWriteJob(const Bench& b)
    {
        const uint32_t chipSize = b.rx->flash().size();
        WriteJob job;
        if (options_.wireFaults) {
            const auto range = drawRange(chipSize, BlockSize);
            job.offset = range.first;
            job.blocks = static_cast<int>(range.second / BlockSize);
        } else {
            job.blocks = dice_.between(1, 8);
            job.offset = static_cast<uint32_t>(dice_.below((chipSize - uint32_t(job.blocks) * BlockSize) / BlockSize + 1)) *
                         BlockSize;
        }
        job.size = static_cast<uint32_t>(job.blocks) * BlockSize;
        job.file.assign(job.size + (dice_.chance(20) ? dice_.between(1, BlockSize - 1) : 0), '\0');
        for (char& c : job.file)
            c = static_cast<char>(dice_.below(256));
        job.path = options_.folder + "/soak-write.bin";
        std::ofstream(job.path, std::ios::binary | std::ios::trunc) << job.file;
        return job;
    }

    // The write's faults and the state of its sectors; whether the write is read back.
    bool drawWriteFaults(Bench& b, const WriteJob& job, int rate, Drawn& d)
    {
        const bool faults = !options_.oneFaultPerRead;
        if (faults && (!options_.wireFaults || dice_.chance(40)))
            draw(Group::Write, 2, job.blocks, d);
        // Only a read-back can tell a write over data that was never erased, or a block the loader
        // programmed wrongly while its check bytes were right.
        // Mostly the user erased the sectors first (outside the soak; the flash holds data).
        if (options_.wireFaults && dice_.chance(80))
            for (uint32_t at = job.offset; at < job.offset + job.size;) {
                const NorFlash::Span span = b.rx->flash().eraseSector(at);
                at = span.offset + span.size;
            }
        // A late or duplicated 'A' and 'W' can answer the next block before the loader has it:
        // the write's answers prove nothing then, and only the read-back can (as for a block
        // programmed wrongly while its check bytes were right).
        const bool answersHit = faults && options_.wireFaults && dice_.chance(50);
        const bool verify = dice_.chance(50) || !allErased(b, job.offset, job.size) || d.count("write-corrupt") > 0 ||
                            answersHit;
        if (verify && faults)
            draw(Group::Read, 1, job.blocks, d);
        if (options_.wireFaults && faults) {
            // The loader answers each block with 'A' and 'W'; the read-back follows.
            if (answersHit)
                drawWire({job.blocks, 2, 0, BlockSize + 4, 9, false}, 1, rate, d);
            if (verify && dice_.chance(50))
                drawWire(readStream(job.size, 2 * job.blocks, 9 + job.blocks * (BlockSize + 4) + 9), 1, rate, d);
        }
        return verify;
    }

    // How long the write (and its read-back) may take with the faults drawn.
    int64_t writeBound(const Bench& b, const WriteJob& job, const Drawn& d, int32_t limit, bool verify, int rate) const
    {
        const int64_t block = wireMs(BlockSize + 4 + 2, rate) + b.rx->flash().times.blockProgram / NsPerMs + 4;
        const int64_t fillers = FillerBudgetPolls + wireMs(MaxFillers, rate) + 2;
        const int64_t fTimes = d.count("write-f") ? d.faults.writeFTimes : 0;
        int64_t bound = wireMs(10, rate) + 12 + job.blocks * block + fillers + fTimes * (block + fillers) +
                        (d.count("write-no-w") ? limit + 1 : 0) +
                        (wireStrikes(d) + (b.unsettled ? 1 : 0)) * (block + fillers + limit + 1 + wireHoldMs(d, rate));
        if (verify)
            bound += readBound(job.size, b.delay, rate, d, b.silentReads || b.unsettled);
        return bound;
    }

    // A write that says it succeeded put the file in the flash; any other end was reported.
    void judgeWrite(const Bench& b, const WriteJob& job, const WriteVerifyResult& result, bool verify,
                    const std::string& what, const Seen& seen)
    {
        if (result.ok()) {
            expectSuccess(seen, what, verify ? "Verify OK" : msg_[msg::WrOk]);
            const std::string flash = b.rx->flash().read(job.offset, job.size);
            if (flash != job.file.substr(0, job.size))
                broke(what + " reported success and the flash is not the file" +
                      difference(flash, job.file.substr(0, job.size)) + shown(seen));
        } else if (result.write == WriteResult::Stopped || result.verify == VerifyResult::Stopped) {
            problem(what + (b.check->gaveUp ? " ran on past three times its bound and was stopped"
                                             : " stopped, and nobody asked it to"));
        } else {
            expectReported(seen, what);
        }
    }

    bool write(Bench& b)
    {
        const int rate = b.line->baudRate();
        const WriteJob job = drawWriteJob(b);
        Drawn d;
        const bool verify = drawWriteFaults(b, job, rate, d);
        arm(b, d);
        const int32_t limit = dice_.chance(50) ? 10000 : dice_.between(20, 2000);

        WriteFields fields;
        char address[16];
        std::snprintf(address, sizeof address, "0x%08X", base(b) + job.offset);
        fields.address = address;
        fields.length = "0x" + hexDigits(job.size, 3);
        fields.twoMegabyteMark = b.host.twoMegabytes;
        const std::string what = "write 0x" + hexDigits(job.size, 3) + " bytes at " + address +
                                 (verify ? " verified" : "") + " limit " + std::to_string(limit) + " delay " +
                                 std::to_string(b.delay) + " at " + std::to_string(rate) + faultText(d);
        const int64_t bound = writeBound(b, job, d, limit, verify, rate);
        b.check->bound(bound);
        const Mark m = mark(b);
        const int64_t start = b.line->ticks();
        const std::optional<WritePlan> plan = PrepareWrite(b.host, msg_, receiverModel(b.modelIndex), job.path, fields);
        WriteVerifyResult result;
        if (plan) {
            auto s = session(b);
            result = WriteFlashAndVerify(s, *plan, [limit] { return limit; },
                                         verify ? std::optional<int>(b.delay) : std::nullopt);
        }
        const int64_t took = b.line->ticks() - start;
        arm(b, {});
        const Seen seen = since(b, m);

        const bool ok = result.ok();
        count("write", ok);
        judgeWrite(b, job, result, verify, what, seen);
        b.silentReads = b.silentReads || d.count("read-silent") > 0;
        note(what + " -> " + (ok ? "done" : "failed") + " in " + std::to_string(took) + " ms");
        timed(what, took, bound, seen);
        b.unsettled = !ok || !d.names.empty();
        return ok;
    }

    // ------------------------------------------------------------------ exit

    void exit(Bench& b)
    {
        const int64_t start = b.line->ticks();
        ExitSequence(*b.line, b.delay, receiverModel(b.modelIndex));
        b.line->close();
        const int64_t took = b.line->ticks() - start;
        current_ = nullptr;
        b.connected = false;
        b.inRun = false;
        count("exit", true);
        const int64_t bound = (5 + (b.model == Model::VKR3010 ? 88 : 0) + 3) * int64_t{b.delay} +
                              wireMs(6, std::min(b.line->baudRate(), 19200)) + 6;
        note("exit in " + std::to_string(took) + " ms");
        timed("exit", took, bound);
    }

    SoakOptions options_;
    Dice dice_;
    SoakReport report_;
    MessageTable msg_ = englishMessages();
    std::vector<std::unique_ptr<Bench>> benches_;
    Bench* current_ = nullptr;
    std::string loader6010_;
    std::string loader3010_;
    int op_ = 0;
};

} // namespace

int SoakReport::total() const
{
    int n = 0;
    for (const auto& [name, c] : operations)
        n += c.ran;
    return n;
}

std::string SoakReport::summary() const
{
    std::ostringstream out;
    out << "soak seed " << seed << ": " << total() << " operations (";
    bool first = true;
    for (const auto& [name, c] : operations) {
        out << (first ? "" : ", ") << name << " " << c.succeeded << " ok " << c.failed << " failed";
        first = false;
    }
    int faultCount = 0;
    for (const auto& [name, n] : faults)
        faultCount += n;
    out << "), " << succeeded << " succeeded, " << failedCleanly << " failed cleanly, " << brokenOperations
        << " broke the invariant, " << faultCount << " faults of " << faults.size() << " kinds, " << problems.size()
        << " problems, longest run " << static_cast<int>(largestBoundShare * 100 + 0.5) << "% of its bound, "
        << virtualMs / 1000 << " s simulated";
    return out.str();
}

SoakReport runFaultSoak(const SoakOptions& options)
{
    return Soak(options).run();
}

std::vector<std::string_view> soakFaultNames()
{
    std::vector<std::string_view> names;
    for (const SoakFault& f : SoakFaults)
        names.push_back(f.name);
    return names;
}

} // namespace vkt::sim
