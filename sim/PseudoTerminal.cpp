/*
 * Opens a pseudo-terminal pair, makes the program's end raw at 19200 baud and keeps the master for
 * the simulator. When a step of the constructor fails it throws, and the local Fd owners close
 * what is open by then, since the destructor does not run for an object that was never finished.
 * Afterwards hostRate() reads back the speed the program chose.
 */
#include "sim/PseudoTerminal.h"

#if defined(__unix__) || defined(__APPLE__)

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace vkt::sim {

namespace {

struct Speed {
    speed_t code;
    int rate;
};

constexpr std::array<Speed, 10> Speeds{{
    {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
    {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}, {B0, 0},
}};

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Owns an fd until released, so a failing constructor closes what it opened.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

} // namespace

PseudoTerminal::PseudoTerminal()
{
    Fd master{::posix_openpt(O_RDWR | O_NOCTTY)};
    if (master.fd < 0)
        fail("posix_openpt");
    if (::fcntl(master.fd, F_SETFD, FD_CLOEXEC) < 0)
        fail("fcntl");
    if (::grantpt(master.fd) < 0 || ::unlockpt(master.fd) < 0)
        fail("grantpt");
    const int flags = ::fcntl(master.fd, F_GETFL);
    if (flags < 0 || ::fcntl(master.fd, F_SETFL, flags | O_NONBLOCK) < 0)
        fail("fcntl");

    std::array<char, 128> name{};
    if (::ptsname_r(master.fd, name.data(), name.size()) != 0)
        fail("ptsname_r");
    Fd slave{::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC)};
    if (slave.fd < 0)
        fail(name.data());

    // Raw both ways: no CR/LF translation, no echo back into the master, no signals.
    termios tio{};
    if (::tcgetattr(slave.fd, &tio) < 0)
        fail("tcgetattr");
    ::cfmakeraw(&tio);
    // CLOCAL ignores the modem lines and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, B19200);
    ::cfsetospeed(&tio, B19200);
    if (::tcsetattr(slave.fd, TCSANOW, &tio) < 0)
        fail("tcsetattr");

    // Copying the path may throw, so it comes before the master leaves its owner. On Linux the
    // slave's owner closes it when the constructor ends and slave_ stays -1, which showsHangUp()
    // relies on.
    path_ = name.data();
    master_ = master.release();
#ifndef __linux__
    slave_ = slave.release();
#endif
}

PseudoTerminal::~PseudoTerminal()
{
    if (slave_ >= 0)
        ::close(slave_);
    ::close(master_);
}

int PseudoTerminal::hostRate() const
{
    // On Linux the terminal settings asked through the master are the slave's.
    termios tio{};
    if (::tcgetattr(slave_ >= 0 ? slave_ : master_, &tio) < 0)
        return 0;
    const speed_t speed = ::cfgetospeed(&tio);
    // B0 and a speed missing from the table both give 0.
    for (const Speed& s : Speeds)
        if (s.code == speed)
            return s.rate;
    return 0;
}

} // namespace vkt::sim

#endif
