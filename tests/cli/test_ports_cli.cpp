// vktflash ports: the entries COM1..COM5 with the devices they open, from the ports present and
// [Ports] of vktflash.ini.

#include "cli/PortsCommand.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Runs the ports command inside the test process and checks its exit code and the text it prints.
// run() empties both streams first, so a check sees the text of the last call alone, and it passes
// a made-up list of ports in place of the machine's own. Settings come from vktflash.ini in the
// test's temporary folder, so a test writes or removes that file before it calls run().
class PortsCommand : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    int run(const std::vector<std::string>& args, std::vector<std::string> present)
    {
        out.str({});
        err.str({});
        return runPortsCommand(args, out, err, filePath("vktflash.ini").toStdString(),
                               [present] { return present; });
    }
    std::ostringstream out, err;
};

} // namespace

#ifndef _WIN32
TEST_F(PortsCommand, ListsTheEntriesWithTheirDevices)
{
    write("vktflash.ini", "[Ports]\nCOM3=/dev/pts/9\n");
    const std::string ini = filePath("vktflash.ini").toStdString();
    // The [Ports] line holds COM3, so the present ports fill the entries around it in the order
    // given: ttyS0, third in the list, lands on COM4, and ttyUSB2, the fifth, finds no entry left.
    EXPECT_EQ(run({}, {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB2"}), 0);
    EXPECT_EQ(out.str(), "COM1  /dev/ttyUSB0\n"
                         "COM2  /dev/ttyACM0\n"
                         "COM3  /dev/pts/9  ([Ports] of " + ini + ")\n"
                         "COM4  /dev/ttyS0\n"
                         "COM5  /dev/ttyUSB1\n"
                         "      /dev/ttyUSB2  (beyond COM5: --port /dev/ttyUSB2)\n");
    EXPECT_EQ(err.str(), "");

    // run() keeps passing the same path, so the file has to go before COM3 can fall back to its
    // default, /dev/ttyS2.
    QFile::remove(filePath("vktflash.ini"));
    EXPECT_EQ(run({}, {}), 0);
    EXPECT_EQ(out.str(), "COM1  /dev/ttyS0  (not present)\n"
                         "COM2  /dev/ttyS1  (not present)\n"
                         "COM3  /dev/ttyS2  (not present)\n"
                         "COM4  /dev/ttyS3  (not present)\n"
                         "COM5  /dev/ttyS4  (not present)\n"
                         "No serial port found.\n");
}
#endif

TEST_F(PortsCommand, HelpAndWrongWords)
{
    EXPECT_EQ(run({"--help"}, {}), 0);
    // Searching backwards from position 0 can match at the very start only, so this checks that
    // the help begins with the usage line.
    EXPECT_EQ(out.str().rfind("Usage: vktflash ports\n", 0), 0u);
    EXPECT_NE(out.str().find("dialout"), std::string::npos);
    EXPECT_EQ(run({"COM1"}, {}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("takes no arguments"), std::string::npos);
}
