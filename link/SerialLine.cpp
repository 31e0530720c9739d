#include "link/SerialLine.h"

#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace vkt {

namespace {
// A pause looks at the port this often.
constexpr qint64 PullEveryMs = 2;
constexpr qint64 NsPerMs = 1'000'000;
// Below this a wait for the wire spins (yielding) instead of sleeping: a sleep overshoots by
// about as much, and a byte at 115200 takes 87 us.
constexpr qint64 SpinBelowNs = 200'000;

[[maybe_unused]] std::string systemText(int code)
{
    return std::strerror(code);
}

#ifndef _WIN32
// Qt keeps the system's reason to itself and fails before any system call when another program
// holds the port's lock file, so a failed open is tried once more by hand to learn the reason.
struct Probe {
    int code = 0;       // 0: the device opened and is a terminal
    bool missing = false;
};

Probe probeOpen(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        return {code, code == ENOENT || code == ENODEV};
    }
    const bool terminal = ::isatty(fd) != 0;
    ::close(fd);
    return {terminal ? 0 : ENOTTY, false};
}

OpenRefusal refusalOf(int code)
{
    if (code == EBUSY)
        return OpenRefusal::InUse;
    if (code == EACCES || code == EPERM)
        return OpenRefusal::NotAllowed;
    return OpenRefusal::Other;
}
#endif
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
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(QString::fromStdString(device_));
    port_->setReadBufferSize(0);   // never drop input; the routines read it in their own time
    if (!port_->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError why = port_->error();
        const std::string text = port_->errorString().toStdString();
        port_.reset();
        if (why == QSerialPort::DeviceNotFoundError)
            throw LineError(deviceNotFoundText(device_));
#ifdef _WIN32
        throw LineError(openFailureText(device_, static_cast<int>(why), text,
                                        why == QSerialPort::PermissionError ? OpenRefusal::InUse : OpenRefusal::Other));
#else
        const Probe probe = probeOpen(device_);
        if (probe.missing)
            throw LineError(deviceNotFoundText(device_));
        if (probe.code != 0)
            throw LineError(openFailureText(device_, probe.code, systemText(probe.code), refusalOf(probe.code)));
        // The device opens, so only the lock of another program kept Qt out.
        if (why == QSerialPort::PermissionError)
            throw LineError(openFailureText(device_, EBUSY, systemText(EBUSY), OpenRefusal::InUse));
        throw LineError(openFailureText(device_, static_cast<int>(why), text, OpenRefusal::Other));
#endif
    }
    baudRate_ = 19200;
    ctsFlow_ = true;
    wireFreeNs_ = 0;
    port_->setBaudRate(baudRate_);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::HardwareControl);
    // Qt 6.4 keeps what the driver held from before the open.
    port_->clear();
}

void SerialLine::close()
{
    if (port_) {
        port_->close();
        port_.reset();
    }
}

bool SerialLine::active() const
{
    return port_ && port_->isOpen() && port_->error() != QSerialPort::ResourceError;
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
        port_->setBaudRate(rate);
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
    if (!port_ || !port_->isOpen())
        return 0;
#ifdef _WIN32
    COMSTAT stat{};
    DWORD errors = 0;
    if (ClearCommError(reinterpret_cast<HANDLE>(port_->handle()), &errors, &stat))
        return static_cast<int>(stat.cbOutQue);
#elif defined(TIOCOUTQ)
    int queued = 0;
    if (::ioctl(port_->handle(), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return 0;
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
        port_->setFlowControl(on ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
}

void SerialLine::clearTimeout()
{
    // A wait that runs out is normal; a port that went away must stay visible to active().
    if (port_->error() == QSerialPort::TimeoutError)
        port_->clearError();
}

void SerialLine::writeAndWait(const char* data, qint64 size)
{
    if (!port_)
        return;
    port_->write(data, size);
    noteWritten(size);
    QElapsedTimer waited;
    waited.start();
    // Into the driver...
    while (port_->bytesToWrite() > 0) {
        const qint64 left = WriteWaitMs - waited.elapsed();
        if (left <= 0)
            return;
        // A wait that runs out is the normal case under CTS pacing, not an error.
        if (!port_->waitForBytesWritten(static_cast<int>(left)))
            clearTimeout();
        if (!port_->isOpen())
            return;
    }
    // ...and off the wire, by the wire clock and by what the driver says it still holds.
    while (port_ && port_->isOpen() && waited.elapsed() < WriteWaitMs) {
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
    if (!port_)
        return;
    // Take what the driver holds into the port's buffer without waiting.
    if (!port_->waitForReadyRead(0))
        clearTimeout();
}

bool SerialLine::readChar(uint8_t& byte)
{
    if (!port_)
        return false;
    if (port_->bytesAvailable() == 0)
        pullInput();
    char c = 0;
    if (port_->bytesAvailable() == 0 || port_->read(&c, 1) != 1)
        return false;
    byte = static_cast<uint8_t>(c);
    return true;
}

std::string SerialLine::readText()
{
    if (!port_)
        return {};
    pullInput();
    return port_->readAll().toStdString();
}

int SerialLine::bytesWaiting()
{
    if (!port_)
        return 0;
    pullInput();
    return static_cast<int>(port_->bytesAvailable());
}

int SerialLine::bytesQueued()
{
    if (!port_)
        return 0;
    const qint64 clock = (wireNsLeft() + nsPerByte() - 1) / nsPerByte();
    return static_cast<int>(std::max({port_->bytesToWrite(), static_cast<qint64>(driverQueued()), clock}));
}

void SerialLine::purgeRead()
{
    if (!port_)
        return;
    port_->clear(QSerialPort::Input);
    port_->readAll();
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
        if (port_ && port_->isOpen())
            pullInput();
    }
}

int64_t SerialLine::ticks()
{
    return clock_.elapsed();
}

} // namespace vkt
