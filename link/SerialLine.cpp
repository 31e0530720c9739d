#include "link/SerialLine.h"

#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vkt {

namespace {
// A pause looks at the port this often.
constexpr qint64 PullEveryMs = 2;
} // namespace

std::string deviceNotFoundText(const std::string& device)
{
    return "Specified device not found (" + device + ").";
}

std::string cannotOpenText(const std::string& device, int code, const std::string& systemText)
{
    return "Can't open specified device " + device + " (Error " + std::to_string(code) + ", " + systemText + ")";
}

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
    errno = 0;
    if (!port_->open(QIODevice::ReadWrite)) {
        const int err = errno;
        const QSerialPort::SerialPortError why = port_->error();
        const std::string text = port_->errorString().toStdString();
        port_.reset();
        if (why == QSerialPort::DeviceNotFoundError)
            throw LineError(deviceNotFoundText(device_));
        throw LineError(cannotOpenText(device_, err != 0 ? err : static_cast<int>(why),
                                       err != 0 ? std::string(std::strerror(err)) : text));
    }
    baudRate_ = 19200;
    ctsFlow_ = true;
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
    baudRate_ = rate;
    if (port_)
        port_->setBaudRate(rate);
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
    QElapsedTimer waited;
    waited.start();
    while (port_->bytesToWrite() > 0) {
        const qint64 left = WriteWaitMs - waited.elapsed();
        if (left <= 0)
            break;
        // A wait that runs out is the normal case under CTS pacing, not an error.
        if (!port_->waitForBytesWritten(static_cast<int>(left)))
            clearTimeout();
        if (!port_->isOpen())
            break;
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
    return port_ ? static_cast<int>(port_->bytesToWrite()) : 0;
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
    if (!port_)
        return;
    port_->clear(QSerialPort::AllDirections);
    port_->readAll();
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
