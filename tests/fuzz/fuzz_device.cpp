// The device routines against a receiver whose answers the fuzzer chooses, on virtual time:
// handshake, both loader uploads, identification, read, write, chip and sector erase, and the
// exit sequences. Each routine ends within its time bound, never polls the line over and over
// with no time passing, and a read that reports success delivered exactly the flash bytes asked
// for, in order (a read that does not, delivered a whole-block prefix of them).
//
// For the read the receiver is a loader that sends the asked range in checked blocks and hears
// '+', 'N' and 'X', with faults the fuzzer places: a damaged block, a block cut short, a block
// not sent, a late block, an acknowledgement not heard. For every other routine each byte the
// program sends is answered by bytes taken from the input, after a delay taken from it.

#include "FuzzTarget.h"

#include "link/Connect.h"
#include "link/EraseFlash.h"
#include "link/ExitSequence.h"
#include "link/Host.h"
#include "link/Line.h"
#include "link/ReadFlash.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"
#include "link/SetBaudAndIdentify.h"
#include "link/Vkr3010.h"
#include "link/Vkt6010.h"
#include "link/WriteFlash.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>

namespace {

using vkt::fuzz::Bytes;
using vkt::fuzz::Input;

// Thrown from the line when a routine has run far past its bound, so the run can end at all.
struct RunAway {};

constexpr int EmptyPollsWithoutPause = 2000;

uint8_t flashByte(uint32_t address) { return static_cast<uint8_t>(address * 31u + (address >> 8) + (address >> 16) * 7u); }

class Receiver {
public:
    virtual ~Receiver() = default;
    virtual void heard(uint8_t byte, int64_t now) = 0;
    // A line keeps its bytes in order: none arrives before one sent ahead of it.
    void send(int64_t at, uint8_t byte) { out.emplace_back(out.empty() ? at : std::max(at, out.back().first), byte); }
    std::deque<std::pair<int64_t, uint8_t>> out;   // bytes on their way to the program, by arrival time
};

// Answers each byte with what the input says.
class ScriptedReceiver : public Receiver {
public:
    explicit ScriptedReceiver(Input& in) : in_(in) {}
    void heard(uint8_t, int64_t now) override
    {
        if (in_.empty()) return;
        const uint8_t c = in_.byte();
        if (c & 0x80) return;
        for (int n = c & 3; n > 0; --n) send(now + (c >> 2) * 9, in_.byte());
    }

private:
    Input& in_;
};

// A flash loader's read with faults.
class ReadingReceiver : public Receiver {
public:
    ReadingReceiver(Input& in, int delay) : in_(in), lateness_(90 * std::max(delay, 1) - 20) {}
    void heard(uint8_t byte, int64_t now) override
    {
        if (command_.size() > 0 || (byte == 'R' && !sending_)) {
            command_.push_back(byte);
            if (command_.size() == 9) {
                address_ = number(1);
                left_ = number(5) & 0xFFFFFF;
                command_.clear();
                sending_ = true;
                sendBlock(now);
            }
            return;
        }
        if (!sending_) return;
        // The fault byte of the answer: a '+' or 'N' the loader does not hear.
        if ((byte == '+' || byte == 'N') && (in_.byte() & 0x0F) == 0x0F) return;
        if (byte == 'X') {
            sending_ = false;
        } else if (byte == '+') {
            const uint32_t sent = std::min<uint32_t>(left_, 1024);
            address_ += sent;
            left_ -= sent;
            if (left_ == 0) sending_ = false;
            else sendBlock(now);
        } else if (byte == 'N') {
            sendBlock(now);
        }
    }

private:
    uint32_t number(std::size_t at) const
    {
        return (uint32_t(command_[at]) << 24) | (uint32_t(command_[at + 1]) << 16) | (uint32_t(command_[at + 2]) << 8) |
               command_[at + 3];
    }

    void sendBlock(int64_t now)
    {
        const uint8_t fault = in_.byte();
        const uint32_t n = std::min<uint32_t>(left_, 1024);
        Bytes block;
        uint8_t check = 0;
        for (uint32_t i = 0; i < n; ++i) {
            block.push_back(flashByte(address_ + i));
            check ^= block.back();
        }
        if (n == 1024) block.push_back(check);   // a last, shorter block comes without one
        // A last block shorter than 1024 bytes has no check byte, so damage in it could not be
        // seen: it is only ever cut short, dropped or late.
        int kind = fault % 10;
        if (n < 1024 && kind == 6) kind = 0;
        switch (kind) {
        case 6: block[in_.byte() % block.size()] ^= static_cast<uint8_t>(1u << (in_.byte() % 8)); break;   // damaged
        case 7: block.resize(block.empty() ? 0 : in_.u16() % block.size()); break;                        // cut short
        case 8: block.clear(); break;                                                                       // not sent
        default: break;
        }
        // Late, but within the silence the read waits for (100 passes of the Delay): a block later
        // than that is one the read has given up, and asked for again.
        const int64_t at = now + (kind == 9 ? 20 + in_.byte() % (lateness_ + 1) : in_.byte() % 8);
        for (uint8_t b : block) send(at, b);
    }

    Input& in_;
    int lateness_;
    Bytes command_;
    bool sending_ = false;
    uint32_t address_ = 0;
    uint32_t left_ = 0;
};

class FuzzLine : public vkt::Line {
public:
    explicit FuzzLine(int64_t hardLimit) : hardLimit_(hardLimit) {}
    Receiver* receiver = nullptr;
    int64_t now = 0;
    std::size_t written = 0;

    void open() override { open_ = true; }
    void close() override { open_ = false; }
    bool active() const override { return open_; }
    void setPortNumber(int n) override { port_ = n; }
    int portNumber() const override { return port_; }
    void setBaudRate(int r) override { rate_ = r; }
    int baudRate() const override { return rate_; }
    void setCtsFlow(bool on) override { cts_ = on; }
    bool ctsFlow() const override { return cts_; }
    void writeChar(uint8_t b) override
    {
        if (trace_) std::fprintf(stderr, "%lld w %02X\n", static_cast<long long>(now), b);
        ++written;
        if (receiver) receiver->heard(b, now);
    }
    void writeText(std::string_view bytes) override
    {
        for (char c : bytes) writeChar(static_cast<uint8_t>(c));
    }
    bool readChar(uint8_t& byte) override
    {
        if (!arrived()) return emptyPoll();
        byte = receiver->out.front().second;
        if (trace_) std::fprintf(stderr, "%lld r %02X\n", static_cast<long long>(now), byte);
        receiver->out.pop_front();
        return true;
    }
    std::string readText() override
    {
        std::string text;
        uint8_t b = 0;
        while (arrived()) {
            readChar(b);
            text += static_cast<char>(b);
        }
        if (text.empty()) emptyPoll();
        return text;
    }
    int bytesWaiting() override
    {
        int n = 0;
        if (receiver)
            for (const auto& [at, b] : receiver->out) n += at <= now;
        if (n == 0) emptyPoll();
        return n;
    }
    int bytesQueued() override
    {
        emptyPoll();
        return 0;
    }
    void purgeRead() override
    {
        if (trace_) std::fprintf(stderr, "%lld purge\n", static_cast<long long>(now));
        while (arrived()) receiver->out.pop_front();
    }
    void purgeReadWrite() override { purgeRead(); }
    void pause(int ms) override
    {
        FUZZ_CHECK(ms >= 0);
        now += ms;
        if (ms > 0) emptyPolls_ = 0;
        if (now > hardLimit_) throw RunAway{};
    }
    int64_t ticks() override
    {
        emptyPoll();
        return now;
    }

private:
    bool arrived() const { return receiver && !receiver->out.empty() && receiver->out.front().first <= now; }
    bool emptyPoll()
    {
        FUZZ_CHECK_MSG(++emptyPolls_ < EmptyPollsWithoutPause, "the line is polled again and again with no pause");
        return false;
    }

    bool open_ = true;
    int port_ = 1;
    int rate_ = 19200;
    bool cts_ = true;
    int emptyPolls_ = 0;
    int64_t hardLimit_;
    // VKT_FUZZ_TRACE set: every byte each way and every purge, with the time, on standard error.
    bool trace_ = std::getenv("VKT_FUZZ_TRACE") != nullptr;
};

class QuietHost : public vkt::UnseenHost {
public:
    explicit QuietHost(Input& in) : in_(in) {}
    void log(const std::string&) override {}
    void messageBox(const std::string&, const std::string&) override {}
    bool question(const std::string&, const std::string&) override { return !(in_.byte() & 0x80); }
    void errorBox(const std::string&) override {}

private:
    Input& in_;
};

// Exit is pressed at `stopAt` (virtual ms), or never.
class ExitAt : public vkt::CheckPoint {
public:
    ExitAt(FuzzLine& line, int64_t stopAt) : line_(line), stopAt_(stopAt) {}
    bool mustStop() override { return line_.now >= stopAt_; }

private:
    FuzzLine& line_;
    int64_t stopAt_;
};

std::string folderWithLoaders(Input& in)
{
    static QTemporaryDir folder;
    const Bytes loader = in.take(300);
    for (const auto& model : vkt::receiverModels()) {
        std::ofstream f(folder.filePath(QString::fromLatin1(model.loaderFile)).toStdString(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(loader.data()), static_cast<std::streamsize>(loader.size()));
    }
    return folder.path().toStdString();
}

// What the head of the input asks for: the routine, the model, when Exit is pressed, the Delay and
// the poll limit, the range of a read or the size of a write, and the virtual time it must end in.
struct Plan {
    uint8_t routine = 0;
    const vkt::ReceiverModel* model = nullptr;
    bool exitPressed = false;
    int64_t stopAt = INT64_MAX;
    int delay = 0;
    int32_t pollLimit = 1;
    int64_t bound = 0;
    int32_t readLength = 0;
    uint32_t readAddress = 0;
    int32_t writeSize = 0;
};

Plan planFrom(Input& in)
{
    Plan p;
    p.routine = in.byte() % 10;
    const auto models = vkt::receiverModels();
    p.model = &models[in.byte() % models.size()];
    p.exitPressed = in.flag();
    p.stopAt = p.exitPressed ? in.u16() * 4 : INT64_MAX;
    p.delay = in.byte() % 21;
    p.pollLimit = 1 + in.u16() % 3000;

    // Every routine's own waits are short next to this; a read or write adds a minute a block.
    p.bound = 10 * 60 * 1000;
    if (p.routine == 5) {
        p.readLength = static_cast<int32_t>(in.u16() % 5200);
        p.readAddress = in.u32() & 0x3FFFFF;
        p.bound += (p.readLength / 1024 + 2) * 60 * 1000 * (p.delay + 1);
    }
    if (p.routine == 6) {
        p.writeSize = 1024 * (1 + in.byte() % 3);
        p.bound += (p.writeSize / 1024 + 2) * 60 * 1000 + int64_t(p.writeSize / 1024) * p.pollLimit * 2;
    }
    if (p.routine == 7 || p.routine == 8) p.bound += int64_t(vkt::SectorCount + 1) * (p.pollLimit + 100);
    if (p.exitPressed) p.bound = std::min(p.bound, p.stopAt + 60 * 1000);
    return p;
}

// A write of `size` bytes of the flash pattern, from a file of its own.
void writeImage(vkt::LinkSession& s, Input& in, int32_t size, const vkt::PollLimitReader& limit)
{
    static QTemporaryDir folderForImage;
    const std::string path = folderForImage.filePath(QStringLiteral("image.bin")).toStdString();
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        for (int32_t i = 0; i < size; ++i) f.put(static_cast<char>(flashByte(static_cast<uint32_t>(i))));
    }
    vkt::WriteFlash(s, vkt::WritePlan{path, static_cast<int32_t>(in.u32() & 0x3FFC00), size, {}}, limit);
}

// Runs the planned routine; what a read delivered goes to `delivered`.
vkt::ReadResult runRoutine(const Plan& p, vkt::LinkSession& s, FuzzLine& line, Input& in,
                           const vkt::ConnectOptions& options, Bytes& delivered)
{
    const int32_t pollLimit = p.pollLimit;
    const vkt::PollLimitReader limit = [pollLimit] { return pollLimit; };
    const vkt::ReceiverModel& model = *p.model;
    switch (p.routine) {
    case 0: vkt::Handshake(s, 1, model); break;
    // An upload goes on as Connect goes on after it: the rate switch and the identification.
    case 1:
        if (vkt::UploadLoader6010(s, model, options) == vkt::LinkResult::Ready)
            vkt::SetBaudAndIdentify(s, model, options);
        break;
    case 2:
        if (vkt::UploadLoader3010(s, model, options) == vkt::LinkResult::Ready)
            vkt::SetBaudAndIdentify(s, model, options);
        break;
    case 3:
    case 4: vkt::SetBaudAndIdentify(s, model, options); break;
    case 5: {
        vkt::ReadOptions o;
        o.address = static_cast<int32_t>(p.readAddress);
        o.length = p.readLength;
        o.delay = p.delay;
        return vkt::ReadFlash(s, o, [&](std::span<const uint8_t> bytes) {
            delivered.insert(delivered.end(), bytes.begin(), bytes.end());
            return true;
        });
    }
    case 6: writeImage(s, in, p.writeSize, limit); break;
    case 7: vkt::EraseChip(s, limit); break;
    case 8: {
        vkt::SectorFlags flags{};
        for (auto& f : flags) f = in.byte() & 1;
        vkt::EraseSectors(s, flags, limit);
        break;
    }
    case 9:
        vkt::ExitSequence(line, p.delay - 3, model);
        vkt::CloseSequence(line);
        break;
    }
    return vkt::ReadResult::Failed;
}

// A read that reports success delivered the flash's bytes, all of them, in order.
void checkRead(const Plan& p, vkt::ReadResult readResult, const Bytes& delivered)
{
    const std::string result = " (result " + std::to_string(static_cast<int>(readResult)) + ", " +
                               std::to_string(delivered.size()) + " of " + std::to_string(p.readLength) + " bytes)";
    if (readResult == vkt::ReadResult::Complete) {
        FUZZ_CHECK_MSG(delivered.size() == static_cast<std::size_t>(p.readLength), result);
        for (std::size_t i = 0; i < delivered.size(); ++i)
            FUZZ_CHECK_MSG(delivered[i] == flashByte(p.readAddress + static_cast<uint32_t>(i)),
                           "byte " + std::to_string(i) + result);
    } else {
        // Otherwise only whole blocks whose check byte matched went out; or the whole range,
        // a short last block (which has no check byte) included, when only the read-back that
        // proves a restarted read failed.
        FUZZ_CHECK_MSG(delivered.size() % 1024 == 0 || delivered.size() == static_cast<std::size_t>(p.readLength),
                       result);
    }
}

void run(const uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const Plan plan = planFrom(in);
    const vkt::MessageTable msg = vkt::englishMessages();

    FuzzLine line(plan.bound * 4 + 10 * 60 * 1000);
    QuietHost host(in);
    ExitAt check(line, plan.stopAt);
    vkt::LinkSession s{line, host, check, msg};
    vkt::ConnectOptions options;
    options.baudIndex = in.byte() % 5;
    options.address = std::string(plan.model->defaultAddress);
    const std::string folder = (plan.routine == 1 || plan.routine == 2) ? folderWithLoaders(in) : std::string();
    options.folder = folder;

    std::unique_ptr<Receiver> receiver;
    if (plan.routine == 5) receiver = std::make_unique<ReadingReceiver>(in, plan.delay);
    else receiver = std::make_unique<ScriptedReceiver>(in);
    line.receiver = receiver.get();

    // Without Exit the prompting goes on for as long as the monitor stays silent.
    if (plan.routine == 0 && !plan.exitPressed) return;
    Bytes delivered;
    vkt::ReadResult readResult = vkt::ReadResult::Failed;
    try {
        readResult = runRoutine(plan, s, line, in, options, delivered);
    } catch (const RunAway&) {
        FUZZ_CHECK_MSG(false, "routine " + std::to_string(plan.routine) + " ran past " + std::to_string(line.now) + " ms");
    }
    FUZZ_CHECK_MSG(line.now <= plan.bound, "routine " + std::to_string(plan.routine) + " took " +
                                               std::to_string(line.now) + " ms, bound " + std::to_string(plan.bound));
    if (plan.routine == 5) checkRead(plan, readResult, delivered);
}

std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    // Routine, model, Exit (and when), Delay, poll limit: then what the routine reads of the input.
    const std::string ready = "READY>";
    for (uint8_t model = 0; model < 2; ++model) {
        Bytes hs{0, model, 1, 0x00, 0x10, 1, 100, 0};
        for (char c : ready) hs.insert(hs.end(), {0x01, static_cast<uint8_t>(c)});
        for (int i = 0; i < 40; ++i) hs.insert(hs.end(), {0x05, '@'});
        out.push_back(hs);
        Bytes up{static_cast<uint8_t>(1 + model), model, 0, 1, 100, 0, 2, 20, 0};
        const std::string loader = "S00600004844521B\r\nS1130000285F245F2212226A000424290008237C2A\r\n";
        up.insert(up.end(), loader.begin(), loader.end());
        for (int i = 0; i < 60; ++i) up.insert(up.end(), {0x01, '*'});
        out.push_back(up);
        Bytes id{3, model, 0, 1, 100, 0, 3};
        for (char c : std::string("OK\r\n")) id.insert(id.end(), {0x01, static_cast<uint8_t>(c)});
        id.insert(id.end(), {0x02, 0x01, 0x4F, 0x02, 0x00, 0x5B});
        out.push_back(id);
    }
    // Reads: clean, with damage, a cut block, a lost acknowledgement, a late block.
    for (uint8_t fault : {0, 6, 7, 8, 9}) {
        Bytes rd{5, 0, 0, 1, 100, 0, 0x00, 0x0C, 0x00, 0x10, 0x00, 0x00, 1};
        for (int k = 0; k < 6; ++k) rd.insert(rd.end(), {static_cast<uint8_t>(k == 1 ? fault : 0), 3, 5, 0x40, 0x01});
        out.push_back(rd);
    }
    out.push_back(Bytes{5, 0, 0, 2, 100, 0, 0x10, 0x04, 0x00, 0x00, 0x00, 0x00, 1, 0, 0, 0, 0x0F, 0x0F, 0x0F});
    out.push_back(Bytes{6, 0, 0, 1, 50, 0, 1, 0, 0, 0, 0, 2, 1, 'A', 0x01, 'W', 0x01, 'A', 0x01, 'W'});
    out.push_back(Bytes{7, 0, 0, 1, 50, 0, 0, 0x05, 0x01, '1'});
    out.push_back(Bytes{8, 1, 1, 0x00, 0x40, 1, 10, 0, 0, 1, 0, 1, 1, 0x01, 0x01});
    out.push_back(Bytes{9, 1, 0, 5});
    return out;
}

VKT_FUZZ_TARGET("device", run, seeds);

} // namespace
