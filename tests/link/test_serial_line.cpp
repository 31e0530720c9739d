// The real serial line where it can be checked without a receiver: which device a port number
// opens, and what the user is told when it cannot be opened.

#include "core/ProfileFile.h"
#include "link/PortName.h"
#include "link/SerialLine.h"
#include "support/Platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>


#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace vkt;

namespace {

// The five devices of the port list for a settings file's content and the ports present.
std::vector<std::string> devicesOf(const QTemporaryDir& dir, const QByteArray& ini, const std::vector<std::string>& present)
{
    const std::string path = dir.filePath("vktflash.ini").toStdString();
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini);
    f.close();
    std::vector<std::string> devices;
    for (const PortAssignment& port : assignPorts(ProfileFile(path), present)) {
        EXPECT_EQ(port.device, portDevice(port.number, ProfileFile(path), present)) << port.number;
        devices.push_back(port.device);
    }
    return devices;
}

} // namespace

#ifdef _WIN32
TEST(PortName, ComNStaysComNOnWindows)
{
    QTemporaryDir dir;
    EXPECT_EQ(devicesOf(dir, "[Ports]\nCOM2=/dev/ttyUSB0\n", {"COM7"}),
              (std::vector<std::string>{"\\\\.\\COM1", "\\\\.\\COM2", "\\\\.\\COM3", "\\\\.\\COM4", "\\\\.\\COM5"}));
    EXPECT_EQ(portItemText({3, "\\\\.\\COM3", PortSource::Default}), "COM3");
}
#else
TEST(PortName, KeysFirstThenThePortsPresentThenTtyS)
{
    QTemporaryDir dir;
    const std::vector<std::string> usbAndBuiltIn = {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0"};
    struct Case {
        const char* what;
        QByteArray ini;
        std::vector<std::string> present;
        std::vector<std::string> devices;
    } cases[] = {
        {"nothing present, no keys", "", {},
         {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4"}},
        {"the ports present take COM1 on", "[Port]\nCom=2\n", usbAndBuiltIn,
         {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS3", "/dev/ttyS4"}},
        {"a key wins, and its port is not handed out twice", "[ports]\ncom2 = /dev/ttyUSB0\nCOM3=\n", usbAndBuiltIn,
         {"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0", "/dev/ttyS3", "/dev/ttyS4"}},
        {"an empty key is no key", "[Ports]\nCOM1=\n", {"/dev/ttyUSB3"},
         {"/dev/ttyUSB3", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4"}},
        {"keys for a simulator", "[Ports]\nCOM1=/dev/pts/3\nCOM2=/dev/pts/5\n", {"/dev/ttyUSB0"},
         {"/dev/pts/3", "/dev/pts/5", "/dev/ttyUSB0", "/dev/ttyS3", "/dev/ttyS4"}},
        {"more ports than entries", "", {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4", "/dev/ttyUSB5"},
         {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(devicesOf(dir, c.ini, c.present), c.devices);
    }
    // Numbers beyond the list keep the old rule.
    EXPECT_EQ(portDevice(9, ProfileFile(dir.filePath("none.ini").toStdString()), usbAndBuiltIn), "/dev/ttyS8");
    EXPECT_EQ(portItemText({1, "/dev/ttyUSB0", PortSource::Present}), "COM1  /dev/ttyUSB0");
    EXPECT_EQ(portFieldText({1, "/dev/ttyUSB0", PortSource::Present}), "COM1  ttyUSB0");
    EXPECT_EQ(portFieldText({2, "/dev/pts/7", PortSource::Present}), "COM2  pts/7");
    EXPECT_EQ(portFieldText({3, "/tmp/vktsim-line", PortSource::Settings}), "COM3  /tmp/vktsim-line");
}
#endif

TEST(SerialPorts, UsbAdaptersFirstThenBuiltInPortsInNumberOrder)
{
    std::vector<std::string> ports = {"/dev/ttyS10", "/dev/ttyS2",  "/dev/ttyACM1", "/dev/ttyAMA0",
                                      "/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyACM0"};
    sortSerialPorts(ports);
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0", "/dev/ttyACM1",
                                               "/dev/ttyAMA0", "/dev/ttyS2", "/dev/ttyS10"}));
}

// A sysfs tty folder as Linux lays it out: consoles and pseudo-terminals have no device behind
// them; the kernel registers ttyS ports whether or not a UART answers at their address.
TEST(SerialPorts, SysfsListsPortsWithHardwareBehindThem)
{
    VKT_SKIP_ON_WINDOWS("the Linux sysfs tree, made of symbolic links");
    QTemporaryDir dir;
    const QString sys = dir.filePath("sys");
    const QString dev = dir.filePath("dev");
    QDir().mkpath(dev);
    auto tty = [&](const char* name, const char* type, const char* driver, bool node = true) {
        const QString entry = sys + "/" + name;
        QDir().mkpath(entry);
        if (driver) {
            QDir().mkpath(entry + "/device/" + driver);
            // The driver link points at the driver's folder; its name is the driver's.
            QDir().mkpath(dir.filePath(QStringLiteral("drivers/%1").arg(driver)));
            QFile::link(dir.filePath(QStringLiteral("drivers/%1").arg(driver)), entry + "/device/driver");
        }
        if (type) {
            QFile f(entry + "/type");
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(type);
        }
        if (node) {
            QFile f(dev + "/" + name);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    tty("tty0", nullptr, nullptr);
    tty("ttyS0", "4\n", "port");           // a 16550A
    tty("ttyS1", "0\n", "port");           // a placeholder: no UART
    tty("ttyS2", nullptr, "serial8250");    // an older kernel's placeholder
    tty("ttyS3", nullptr, "serial");        // an older kernel's real port
    tty("ttyUSB0", nullptr, "ftdi_sio");
    tty("ttyACM1", nullptr, "cdc_acm");
    tty("ttyUSB1", nullptr, "ftdi_sio", false);   // unplugged while we looked: no node
    {
        // A pseudo-terminal's master side, with a node but no device.
        QDir().mkpath(sys + "/ptmx");
        QFile f(dev + "/ptmx");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const std::string d = dev.toStdString();
    EXPECT_EQ(serialPortsInSysfs(sys.toStdString(), d),
              (std::vector<std::string>{d + "/ttyUSB0", d + "/ttyACM1", d + "/ttyS0", d + "/ttyS3"}));
    EXPECT_TRUE(serialPortsInSysfs(dir.filePath("no-sysfs").toStdString(), d).empty());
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

// Output the driver has not taken yet (nobody reads the far end, its buffer is full) stays the
// line's to send: a purge of the input does not drop it, and it goes out as soon as there is room.
TEST(SerialLine, PurgeReadKeepsWhatIsStillToBeSent)
{
    Pty pty;
    SerialLine line([&](int) { return pty.slave; });
    ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
    line.open();
    line.setCtsFlow(false);
    line.setBaudRate(115200);
    std::string sent(300'000, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>(i * 7 + i / 251);
    line.writeText(sent);   // returns at the write bound with most of it held back
    EXPECT_GT(line.bytesQueued(), 100'000);
    ASSERT_EQ(::write(pty.master, "late", 4), 4);
    line.pause(20);
    line.purgeRead();
    EXPECT_EQ(line.bytesWaiting(), 0);
    EXPECT_GT(line.bytesQueued(), 100'000);

    std::string got;
    char buffer[65536];
    const int64_t start = line.ticks();
    while (got.size() < sent.size() && line.ticks() - start < 20'000) {
        const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        line.pause(1);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes held back did not all arrive, or not in order";
    line.close();
}

// A peer that takes the bytes at the line's pace: what a write handed on drains from the queue
// no faster than the wire could carry it, and the count falls to nothing.
TEST(SerialLine, TheQueueDrainsAtTheLinesPaceToAPacedPeer)
{
    Pty pty;
    SerialLine line([&](int) { return pty.slave; });
    ::fcntl(pty.master, F_SETFL, O_NONBLOCK);
    line.open();
    line.setCtsFlow(false);
    // At 19200 baud 3000 bytes take 1.56 s: more than a write waits.
    std::atomic<bool> done{false};
    std::thread peer([&] {
        char byte = 0;
        while (!done) {
            [[maybe_unused]] const ssize_t n = ::read(pty.master, &byte, 1);
            std::this_thread::sleep_for(std::chrono::microseconds(520));
        }
    });
    const int64_t start = line.ticks();
    line.writeText(std::string(3000, 'q'));
    EXPECT_GE(line.ticks() - start, Line::WriteWaitMs - 1);
    int last = line.bytesQueued();
    EXPECT_GT(last, 0);
    while (last > 0 && line.ticks() - start < 20'000) {
        line.pause(20);
        const int now = line.bytesQueued();
        EXPECT_LE(now, last);
        last = now;
    }
    EXPECT_EQ(last, 0);
    // 3000 bytes at 1920 a second cannot all have left before 1.5 s.
    EXPECT_GE(line.ticks() - start, 1500);
    done = true;
    peer.join();
    line.close();
}
#endif
