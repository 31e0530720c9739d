// The real serial line where it can be checked without a receiver: which device a port number
// opens, and what the user is told when it cannot be opened.

#include "link/PortName.h"
#include "link/SerialLine.h"
#include "shell/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace vkt;

TEST(PortName, MapsPortNumbersToDevices)
{
    QTemporaryDir dir;
    const std::string ini = dir.filePath("vktflash.ini").toStdString();
    {
        QFile f(QString::fromStdString(ini));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Port]\nCom=2\n[ports]\ncom2 = /dev/ttyUSB0\nCOM3=\n");
    }
    const ProfileFile file(ini);
#ifdef _WIN32
    EXPECT_EQ(portDevice(2, file), "\\\\.\\COM2");
#else
    EXPECT_EQ(portDevice(1, file), "/dev/ttyS0");
    EXPECT_EQ(portDevice(2, file), "/dev/ttyUSB0");
    EXPECT_EQ(portDevice(3, file), "/dev/ttyS2");   // an empty mapping is no mapping
    EXPECT_EQ(portDevice(5, file), "/dev/ttyS4");
    EXPECT_EQ(portDevice(5, ProfileFile(dir.filePath("none.ini").toStdString())), "/dev/ttyS4");
#endif
}

TEST(SerialLine, OpenFailuresNameTheDevice)
{
    QTemporaryDir dir;
    const std::string missing = dir.filePath("no-such-port").toStdString();
    SerialLine line([&](int) { return missing; });
    try {
        line.open();
        FAIL() << "opened a device that does not exist";
    } catch (const LineError& e) {
        EXPECT_EQ(std::string(e.what()), "Specified device not found (" + missing + ").");
    }
    EXPECT_FALSE(line.active());
    EXPECT_EQ(line.bytesWaiting(), 0);

    // A plain file is there but is no serial port: the system's own words say why.
    const std::string plain = dir.filePath("plain").toStdString();
    QFile f(QString::fromStdString(plain));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    SerialLine other([&](int) { return plain; });
    try {
        other.open();
        FAIL() << "opened a plain file as a serial port";
    } catch (const LineError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Can't open specified device " + plain + " (Error ", 0), 0u) << text;
        EXPECT_EQ(text.back(), ')') << text;
    }
    EXPECT_FALSE(other.active());
}

TEST(SerialLine, ErrorTexts)
{
    EXPECT_EQ(deviceNotFoundText("\\\\.\\COM3"), "Specified device not found (\\\\.\\COM3).");
    EXPECT_EQ(cannotOpenText("/dev/ttyS0", 13, "Permission denied"),
              "Can't open specified device /dev/ttyS0 (Error 13, Permission denied)");
    struct Case {
        int code;
        const char* system;
        OpenRefusal why;
        std::string text;
    } cases[] = {
        {25, "Inappropriate ioctl for device", OpenRefusal::Other,
         "Can't open specified device /dev/ttyS0 (Error 25, Inappropriate ioctl for device)"},
        {16, "Device or resource busy", OpenRefusal::InUse,
         "Can't open specified device /dev/ttyS0 (Error 16, Device or resource busy). The port is in use by another "
         "program."},
        {13, "Permission denied", OpenRefusal::NotAllowed,
         "Can't open specified device /dev/ttyS0 (Error 13, Permission denied). You may not open this port: add your "
         "user to the group that owns it (usually dialout) and log in again."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(openFailureText("/dev/ttyS0", c.code, c.system, c.why), c.text);
}

#ifndef _WIN32
// A second program on a port already open: the system's reason for this open, and what it means.
TEST(SerialLine, APortInUseIsReportedAsInUse)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    SerialLine first([&](int) { return slave; });
    first.open();
    ASSERT_TRUE(first.active());
    SerialLine second([&](int) { return slave; });
    try {
        second.open();
        FAIL() << "opened a port that another line holds";
    } catch (const LineError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Can't open specified device " + slave + " (Error 16, ", 0), 0u) << text;
        EXPECT_NE(text.find("in use by another program"), std::string::npos) << text;
        EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
    }
    first.close();
    close(master);
}
#endif

#ifndef _WIN32
namespace {
struct Pty {
    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        slave = ptsname(master);
    }
    ~Pty() { close(master); }
    termios settings() const
    {
        termios t{};
        EXPECT_EQ(tcgetattr(master, &t), 0);
        return t;
    }
    int master = -1;
    std::string slave;
};
} // namespace

// The Port choice moved while connected: the line goes on at the rate and pacing it had, on the
// new port; only a first open starts at 19200 with CTS pacing.
TEST(SerialLine, APortMovedWhileOpenKeepsItsRateAndPacing)
{
    Pty one, two;
    SerialLine line([&](int n) { return n == 1 ? one.slave : two.slave; });
    line.open();
    EXPECT_EQ(line.baudRate(), 19200);
    EXPECT_TRUE(line.ctsFlow());
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(one.settings())), B19200);
    line.setBaudRate(115200);
    line.setCtsFlow(false);

    line.reopen(2);
    ASSERT_TRUE(line.active());
    EXPECT_EQ(line.portNumber(), 2);
    EXPECT_EQ(line.baudRate(), 115200);
    EXPECT_FALSE(line.ctsFlow());
    const termios t = two.settings();
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);

    line.reopen(1);
    EXPECT_EQ(cfgetospeed(&static_cast<const termios&>(one.settings())), B115200);
    line.close();
    line.open();
    EXPECT_EQ(line.baudRate(), 19200);
    EXPECT_TRUE(line.ctsFlow());
}

// A write returns when its bytes have left the wire: at 19200 baud, 96 bytes take 50 ms, however
// quickly a pseudo-terminal takes them; the queue counts them until then.
TEST(SerialLine, AWriteReturnsWhenItsBytesHaveLeftTheWire)
{
    Pty pty;
    SerialLine line([&](int) { return pty.slave; });
    line.open();
    line.setCtsFlow(false);
    const int64_t before = line.ticks();
    line.writeText(std::string(96, 'x'));
    EXPECT_GE(line.ticks() - before, 49);
    EXPECT_EQ(line.bytesQueued(), 0);
    char got[200];
    EXPECT_EQ(read(pty.master, got, sizeof got), 96);
    line.close();
}
#endif
