// The real serial line where it can be checked without a receiver: which device a port number
// opens, and what the user is told when it cannot be opened.

#include "link/PortName.h"
#include "link/SerialLine.h"
#include "shell/ProfileFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
}
