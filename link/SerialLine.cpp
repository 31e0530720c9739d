#include "link/SerialLine.h"

#include "link/SerialPort.h"

#include <QThread>
#include <algorithm>

namespace vkt {

namespace {
// A pause looks at the port this often.
constexpr qint64 PullEveryMs = 2;
constexpr qint64 NsPerMs = 1'000'000;
// Below this a wait for the wire spins (yielding) instead of sleeping: a sleep overshoots by
// about as much, and a byte at 115200 takes 87 us.
constexpr qint64 SpinBelowNs = 200'000;
} // namespace

SerialLine::SerialLine(DeviceResolver resolver) : resolver_(std::move(resolver))
{
    clock_.start();
}

SerialLine::~SerialLine()
{
    close();
}

void SerialLine::open()
{
    close();
    device_ = resolver_(portNumber_);
    auto port = std::make_unique<SerialPort>();
    port->open(device_);
    port_ = std::move(port);
    baudRate_ = 19200;
    ctsFlow_ = true;
    wireFreeNs_ = 0;
    out_.clear();
    in_.clear();
    head_ = 0;
}

void SerialLine::close()
{
    port_.reset();
}

bool SerialLine::active() const
{
    return port_ && port_->isOpen() && !port_->gone();
}

void SerialLine::setPortNumber(int number)
{
    portNumber_ = number;
}

void SerialLine::setBaudRate(int rate)
{
    // What is still on its way leaves at the new rate.
    const qint64 left = wireNsLeft();
    const qint64 bytesLeft = (left + nsPerByte() - 1) / nsPerByte();
    baudRate_ = rate;
    wireFreeNs_ = clock_.nsecsElapsed() + bytesLeft * nsPerByte();
    if (port_)
        port_->setRate(rate);
}

qint64 SerialLine::nsPerByte() const
{
    return 10 * 1'000'000'000LL / std::max(baudRate_, 1);
}

void SerialLine::noteWritten(qint64 bytes)
{
    const qint64 start = std::max(clock_.nsecsElapsed(), wireFreeNs_);
    wireFreeNs_ = start + bytes * nsPerByte();
}

qint64 SerialLine::wireNsLeft() const
{
    return std::max<qint64>(wireFreeNs_ - clock_.nsecsElapsed(), 0);
}

int SerialLine::driverQueued() const
{
    return active() ? port_->outputQueued() : 0;
}

void SerialLine::sleepNs(qint64 ns)
{
    if (ns < SpinBelowNs) {
        QThread::yieldCurrentThread();
        return;
    }
    QThread::usleep(static_cast<unsigned long>(std::min<qint64>(ns - SpinBelowNs / 2, PullEveryMs * NsPerMs) / 1000));
}

void SerialLine::setCtsFlow(bool on)
{
    ctsFlow_ = on;
    if (port_)
        port_->setCtsFlow(on);
}

void SerialLine::pushOutput()
{
    if (out_.empty() || !active())
        return;
    const std::size_t taken = port_->write(out_.data(), out_.size());
    out_.erase(0, taken);
}

void SerialLine::writeAndWait(const char* data, qint64 size)
{
    if (!active())
        return;
    out_.append(data, static_cast<std::size_t>(size));
    noteWritten(size);
    QElapsedTimer waited;
    waited.start();
    // Into the driver (CTS pacing may hold it back: what it has not taken by the bound goes
    // later, at the next write, read or pause)...
    pushOutput();
    while (!out_.empty() && active()) {
        const qint64 left = WriteWaitMs - waited.elapsed();
        if (left <= 0)
            return;
        port_->waitWritable(static_cast<int>(std::min<qint64>(left, PullEveryMs)));
        pullInput();
    }
    // ...and off the wire, by the wire clock and by what the driver says it still holds.
    while (active() && waited.elapsed() < WriteWaitMs) {
        const qint64 onTheWire = wireNsLeft();
        if (onTheWire > 0)
            sleepNs(onTheWire);
        else if (driverQueued() > 0)
            QThread::msleep(1);
        else
            return;
        pullInput();
    }
}

void SerialLine::writeChar(uint8_t byte)
{
    const char c = static_cast<char>(byte);
    writeAndWait(&c, 1);
}

void SerialLine::writeText(std::string_view bytes)
{
    writeAndWait(bytes.data(), static_cast<qint64>(bytes.size()));
}

void SerialLine::pullInput()
{
    if (!active())
        return;
    pushOutput();
    // What was read is dropped from the front now and then, not at every byte.
    if (head_ > 0 && head_ * 2 >= in_.size()) {
        in_.erase(0, head_);
        head_ = 0;
    }
    port_->readAvailable(in_);
}

bool SerialLine::readChar(uint8_t& byte)
{
    if (!port_)
        return false;
    if (head_ == in_.size())
        pullInput();
    if (head_ == in_.size())
        return false;
    byte = static_cast<uint8_t>(in_[head_++]);
    return true;
}

std::string SerialLine::readText()
{
    if (!port_)
        return {};
    pullInput();
    std::string text = in_.substr(head_);
    in_.clear();
    head_ = 0;
    return text;
}

int SerialLine::bytesWaiting()
{
    if (!port_)
        return 0;
    pullInput();
    return static_cast<int>(in_.size() - head_);
}

int SerialLine::bytesQueued()
{
    if (!port_)
        return 0;
    const qint64 clock = (wireNsLeft() + nsPerByte() - 1) / nsPerByte();
    return static_cast<int>(
        std::max({static_cast<qint64>(out_.size()), static_cast<qint64>(driverQueued()), clock}));
}

void SerialLine::purgeRead()
{
    if (!port_)
        return;
    if (active())
        port_->purgeInput();
    in_.clear();
    head_ = 0;
}

void SerialLine::purgeReadWrite()
{
    // Output is left alone: every byte written was meant for the receiver, and on a
    // pseudo-terminal or behind an adapter a flush would discard bytes still on their way.
    purgeRead();
}

void SerialLine::pause(int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        const qint64 left = ms - t.elapsed();
        if (left <= 0)
            return;
        // Sleep in short slices and take what arrived after each: waking for every byte that
        // comes in cost a tenth of a core at 115200 baud; slices keep the driver's buffer from
        // filling on a long pause and a port that went away visible.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(left, PullEveryMs)));
        pullInput();
    }
}

int64_t SerialLine::ticks()
{
    return clock_.elapsed();
}

} // namespace vkt
