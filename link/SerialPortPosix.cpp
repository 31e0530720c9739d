// The serial port on POSIX termios (Linux and any system with termios).
#ifndef _WIN32

#include "link/Line.h"
#include "link/PortErrors.h"
#include "link/SerialPort.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vkt {
namespace {

speed_t speedOf(int baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B19200;
    }
}

OpenRefusal refusalOf(int code)
{
    if (code == EBUSY)
        return OpenRefusal::InUse;
    if (code == EACCES || code == EPERM)
        return OpenRefusal::NotAllowed;
    return OpenRefusal::Other;
}

[[noreturn]] void refuse(const std::string& device, int code)
{
    if (code == ENOENT || code == ENODEV || code == ENXIO)
        throw LineError(deviceNotFoundText(device));
    throw LineError(openFailureText(device, code, std::strerror(code), refusalOf(code)));
}

// Closes `fd` and refuses with the error of the call that failed.
[[noreturn]] void giveUp(int fd, const std::string& device, int code)
{
    ::close(fd);
    refuse(device, code);
}

// What the read or write of an open port failed with means the device is gone.
bool deviceGone(int code)
{
    return code == EIO || code == ENXIO || code == ENODEV || code == EBADF;
}

} // namespace

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::open(const std::string& device)
{
    close();
    gone_ = false;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        refuse(device, errno);
    if (!::isatty(fd))
        giveUp(fd, device, ENOTTY);
    // For this program alone: the lock keeps out every other program that locks its port as we
    // do (the administrator's too), and TIOCEXCL every later open but the administrator's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        giveUp(fd, device, errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
        giveUp(fd, device, errno);
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        giveUp(fd, device, errno);
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB);
    t.c_cflag |= CS8 | CLOCAL | CREAD | CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With O_NONBLOCK an empty input reads as EAGAIN, and a read of 0 bytes means the line hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::cfsetspeed(&t, speedOf(19200));
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        giveUp(fd, device, errno);
    // What the driver took in before this open is no answer to anything this program sent.
    ::tcflush(fd, TCIFLUSH);
    fd_ = fd;
}

void SerialPort::close()
{
    if (fd_ < 0)
        return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);   // the lock goes with it
    fd_ = -1;
}

bool SerialPort::isOpen() const
{
    return fd_ >= 0;
}

void SerialPort::markGone()
{
    gone_ = true;
    close();
}

void SerialPort::setRate(int baud)
{
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
        return;
    ::cfsetspeed(&t, speedOf(baud));
    ::tcsetattr(fd_, TCSANOW, &t);
}

void SerialPort::setCtsFlow(bool on)
{
    termios t{};
    if (fd_ < 0 || ::tcgetattr(fd_, &t) != 0)
        return;
    if (on)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    ::tcsetattr(fd_, TCSANOW, &t);
}

std::size_t SerialPort::write(const char* data, std::size_t size)
{
    if (fd_ < 0 || size == 0)
        return 0;
    for (;;) {
        const ssize_t n = ::write(fd_, data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (deviceGone(errno))
            markGone();
        return 0;
    }
}

bool SerialPort::waitWritable(int ms)
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLOUT, 0};
    const int n = ::poll(&p, 1, ms < 0 ? 0 : ms);
    if (n > 0 && (p.revents & (POLLERR | POLLNVAL)) != 0) {
        markGone();
        return false;
    }
    return n > 0 && (p.revents & POLLOUT) != 0;
}

int SerialPort::outputQueued() const
{
    int queued = 0;
    if (fd_ >= 0 && ::ioctl(fd_, TIOCOUTQ, &queued) == 0)
        return queued;
    return 0;
}

void SerialPort::readAvailable(std::string& into)
{
    char buffer[4096];
    while (fd_ >= 0) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now; a read of nothing at all is a line that hung up.
        if (n == 0 || deviceGone(errno))
            markGone();
        return;
    }
}

void SerialPort::purgeInput()
{
    if (fd_ >= 0)
        ::tcflush(fd_, TCIFLUSH);
}

} // namespace vkt

#endif
