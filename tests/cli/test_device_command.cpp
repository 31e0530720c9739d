// vktflash's device commands in-process against the simulated receiver on virtual time: the
// window's saved choices as defaults, the questions asked before the connection, the progress of
// a transfer on standard error, and each operation's help.

#include "DeviceCommandFixture.h"
#include "cli/DeviceCommand.h"
#include "sim/Faults.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/SimBytes.h"
#include "support/TempFolder.h"
#include "support/Platform.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using vkt::sim::Receiver;
using vkt::sim::SimLine;
using vkt::test::DeviceCommand;
using vkt::test::faultsNamed;

// A VKT6010's goodbye: '0', then "0" CR, '0', LF.
const std::string Goodbye6010 = "00\r0\n";
// What the receiver took after it named its chip: the identification command ends the connection.
std::string afterIdentification(const std::string& received)
{
    const std::string command("\xB0\0\0\0", 4);
    const std::size_t at = received.find(command);
    return at == std::string::npos ? received : received.substr(at + command.size());
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The VKR3010 names its chip with 0xA0, the address's second byte and two zeros; the goodbye
// ("0\r\r0\r0\n") follows at once for `id`.
std::string identificationOf(const std::string& received)
{
    return received.size() >= 11 ? received.substr(received.size() - 11, 4) : std::string();
}

} // namespace

TEST_F(DeviceCommand, DefaultsAreTheChoicesTheWindowSaved)
{
    const QByteArray saved = "[Port]\nCom=2\nBaudRate=2\nDelay=3\n[RW]\nAddress=0xA0900000\n[General]\nTuner=1\n";
    struct Case {
        const char* what;
        QByteArray ini;   // empty: no file
        vkt::sim::Model model;
        int port;
        std::vector<std::string> words;
        const char* rateLine;
        std::string identification;   // VKR3010 only
    } cases[] = {
        {"no settings: the window's first choices, the model's own address", "", vkt::sim::Model::VKR3010, 1, {"id"},
         "Baud rate set to 38400.", std::string("\xA0\x80\x00\x00", 4)},
        {"port, rate, model and address as saved", saved, vkt::sim::Model::VKR3010, 2, {"id"}, "Baud rate set to 57600.",
         std::string("\xA0\x90\x00\x00", 4)},
        {"the saved address goes with the saved model", "[General]\nTuner=1\n[RW]\nAddress=0xB0000000\n",
         vkt::sim::Model::VKR3010, 1, {"id"}, "Baud rate set to 38400.", std::string("\xA0\x00\x00\x00", 4)},
        {"another model brings its own address", "[General]\nTuner=0\n[RW]\nAddress=0xB0000000\n",
         vkt::sim::Model::VKR3010, 1, {"--model", "vkr3010", "id"}, "Baud rate set to 38400.",
         std::string("\xA0\x80\x00\x00", 4)},
        {"options override", saved, vkt::sim::Model::VKT6010, 1,
         {"--port", "COM1", "--model", "vkt6010", "--baud", "115200", "id"}, "Baud rate set to 115200.", ""},
        {"a port by its number alone", saved, vkt::sim::Model::VKT6010, 1,
         {"--port", "1", "--model", "vkt6010", "--baud", "115200", "id"}, "Baud rate set to 115200.", ""},
        {"out of range: the window's defaults", "[Port]\nCom=9\nBaudRate=7\nDelay=x\n[General]\nTuner=5\n",
         vkt::sim::Model::VKR3010, 1, {"id"}, "Baud rate set to 38400.", std::string("\xA0\x80\x00\x00", 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(filePath("vktflash.ini"));
        if (!c.ini.isEmpty())
            write("vktflash.ini", c.ini);
        plug(c.model, c.port);
        std::vector<std::string> words = {"--wait", "10"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), 0) << out.str() << err.str();
        EXPECT_NE(out.str().find(std::string("Connected OK.\n")), std::string::npos) << out.str();
        EXPECT_NE(out.str().find(std::string(c.rateLine) + "\n"), std::string::npos) << out.str();
        if (!c.identification.empty()) {
            EXPECT_EQ(identificationOf(received()), c.identification) << testing::PrintToString(received());
        }
    }

    // The saved Delay paces the goodbye: 8 and 80 times the Delay between the VKR3010's two CRs.
    write("vktflash.ini", saved);
    plug(vkt::sim::Model::VKR3010, 2);
    ASSERT_EQ(run({"id"}), 0) << err.str();
    const vkt::sim::Trace t = rx->traceFromHost();
    ASSERT_GE(t.size(), 7u);
    const auto gapMs = [&](std::size_t fromEnd) {
        return (t[t.size() - fromEnd].ns - t[t.size() - fromEnd - 1].ns) / vkt::sim::NsPerMs;
    };
    EXPECT_EQ(gapMs(5), 8 * 3);
    EXPECT_EQ(gapMs(4), 80 * 3);
}

// Erase, sector erase and write change the flash: the question comes before the connection, so a
// "no", or no terminal to answer on, leaves the receiver alone (it need not be switched off and on).
TEST_F(DeviceCommand, QuestionsComeBeforeTheConnection)
{
    QByteArray image(0xC00, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    image[8] = static_cast<char>(0xB0);
    write("image.bin", image);
    QByteArray other = image;
    other[8] = static_cast<char>(0xA0);
    write("other.bin", other);
    const std::string file = filePath("image.bin").toStdString();
    const std::string otherFile = filePath("other.bin").toStdString();
    const std::string writeQuestion = "Write " + file + " (0xC00 bytes) to 0xB0000000 of the VKT6010?";
    const std::string chipBackup = "\n\nA backup of 0xB0000000-0xB03FFFFF (4 MB) is read first into the backups "
                                   "folder: about 6 min 5 s at 115200 baud.";

    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool terminal;
        std::string input;
        int exitCode;
        std::string asked;    // on standard error, once
        bool connects;
    } cases[] = {
        {"erase, no terminal", {"erase"}, false, "", 2, "Do you want to clear flash? (the whole flash of the VKT6010)" + chipBackup + "\n", false},
        {"erase, answered no", {"erase", "--no-backup"}, true, "n\n", 1, "Do you want to clear flash? (the whole flash of the VKT6010) [y/N] ", false},
        {"erase, no answer at all", {"erase", "--no-backup"}, true, "", 1, "Do you want to clear flash? (the whole flash of the VKT6010) [y/N] ", false},
        {"erase, answered yes", {"erase", "--no-backup"}, true, "y\n", 0, "Do you want to clear flash? (the whole flash of the VKT6010) [y/N] ", true},
        {"erase with its backup, --yes", {"erase", "--yes"}, false, "", 0, "Do you want to clear flash? (the whole flash of the VKT6010)" + chipBackup + " yes (--yes)\n", true},
        {"sectors, no terminal", {"erase-sectors", "0,1,26", "--no-backup"}, false, "", 2, "Erase 3 sectors of the VKT6010: 0 (0xB0000000-0xB0007FFF), 1 (0xB0008000-0xB000BFFF), 26 (0xB02E0000-0xB02FFFFF)?\n",
         false},
        {"sectors with their backups, no terminal", {"erase-sectors", "0,1,26"}, false, "", 2,
         "Erase 3 sectors of the VKT6010: 0 (0xB0000000-0xB0007FFF), 1 (0xB0008000-0xB000BFFF), 26 (0xB02E0000-0xB02FFFFF)?\n\n"
         "A backup of 0xB0000000-0xB000BFFF (48 KiB) is read first into the backups folder: about 0 min 5 s at 115200 baud.\n"
         "A backup of 0xB02E0000-0xB02FFFFF (128 KiB) is read first into the backups folder: about 0 min 12 s at 115200 baud.\n",
         false},
        {"sectors, answered yes", {"erase-sectors", "2"}, true, "yes\n", 0, "Erase 1 sector of the VKT6010: 2 (0xB000C000-0xB000FFFF)?\n\n"
         "A backup of 0xB000C000-0xB000FFFF (16 KiB) is read first into the backups folder: about 0 min 2 s at 115200 baud. [y/N] ",
         true},
        {"write, no terminal", {"write", file}, false, "", 2, writeQuestion + "\n", false},
        {"write, answered no", {"write", file}, true, "no\n", 1, writeQuestion + " [y/N] ", false},
        {"write, answered yes", {"write", file}, true, "Y\n", 0, writeQuestion + " [y/N] ", true},
        {"write of the other model's image", {"write", otherFile, "--other-model"}, true, "\n", 1,
         "Write " + otherFile +
             " (0xC00 bytes) to 0xB0000000 of the VKT6010?\n\nWarning: this file is an image for the VKR3010, "
             "not for the VKT6010. [y/N] ",
         false},
        {"write, --yes", {"--yes", "write", file}, false, "", 0, writeQuestion + " yes (--yes)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug(vkt::sim::Model::VKT6010);
        // Erased: a write over the sample firmware would not take, and its verify would say so.
        rx->flash().load(std::vector<uint8_t>(rx->flash().size(), 0xFF));
        linesMade = 0;
        std::vector<std::string> words = {"--model", "vkt6010", "--baud", "115200", "--wait", "10"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words, c.terminal, c.input), c.exitCode) << out.str() << err.str();
        EXPECT_EQ(count(err.str(), c.asked), 1u) << err.str();
        // The routine's own question is not asked a second time once connected.
        EXPECT_EQ(count(err.str(), "clear flash?"), c.asked.find("clear flash?") != std::string::npos ? 1u : 0u)
            << err.str();
        if (c.connects) {
            EXPECT_NE(out.str().find("Connected OK.\n"), std::string::npos) << out.str();
            if (std::find(c.words.begin(), c.words.end(), "write") != c.words.end()) {
                EXPECT_NE(out.str().find("Writting finished OK"), std::string::npos) << out.str();
            }
        } else {
            EXPECT_EQ(linesMade, 0);
            EXPECT_EQ(received(), "");
        }
        if (c.exitCode == 2) {
            EXPECT_NE(err.str().find("give --yes"), std::string::npos) << err.str();
        }
    }
}

TEST_F(DeviceCommand, ProgressGoesToStandardErrorALineATenthOrRedrawnOnATerminal)
{
    const std::regex tenth(R"((\d+)%  (\d+) of 262144 bytes  ([0-9.]+) KiB/s  \d+:\d\d left)");
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "log");
        plug(vkt::sim::Model::VKT6010);
        errorIsTerminal = terminal;
        ASSERT_EQ(run({"--model", "vkt6010", "--baud", "115200", "read", "0xB0000000", "0x40000",
                       filePath("back.bin").toStdString()}),
                  0)
            << err.str();
        std::vector<int> percents;
        std::vector<double> rates;
        const std::string text = err.str();
        for (auto m = std::sregex_iterator(text.begin(), text.end(), tenth); m != std::sregex_iterator(); ++m) {
            percents.push_back(std::stoi((*m)[1]));
            rates.push_back(std::stod((*m)[3]));
        }
        ASSERT_FALSE(percents.empty()) << text;
        EXPECT_EQ(percents.back(), 100);
        // The read moves at most 11.25 KiB a second at 115200 baud (virtual time here).
        EXPECT_GT(rates.back(), 5.0);
        EXPECT_LT(rates.back(), 12.0);
        if (!terminal) {
            EXPECT_EQ(percents, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
            EXPECT_EQ(text.find('\r'), std::string::npos);
        } else {
            // Redrawn in place at every percent (once the rate is known, with the rate).
            EXPECT_GE(percents.size(), 90u);
            EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
            EXPECT_GT(count(text, "\r["), 100u);
            EXPECT_GE(count(text, "] 100%  262144 of 262144 bytes"), 1u) << text;
            // The line is ended before the log goes on.
            EXPECT_NE(text.find("left\n", text.find("] 100%  262144")), std::string::npos);
            // The read's first frame counts its own length: the loader's upload ended at its total.
            const size_t readStart = text.find(" of 262144 bytes");
            const size_t frameStart = text.rfind("\r[", readStart);
            const size_t before = text.rfind("\r[", frameStart - 1);
            ASSERT_NE(before, std::string::npos);
            const std::string previous = text.substr(before, frameStart - before);
            EXPECT_TRUE(std::regex_search(previous, std::regex(R"(100%  (\d+) of \1 bytes)"))) << previous;
        }
    }
}

TEST_F(DeviceCommand, EachOperationsHelpDescribesThatOperation)
{
    struct Case {
        const char* op;
        const char* synopsis;
        const char* says;
    } cases[] = {
        {"id", "id", "its manufacturer and device codes"},
        {"read", "read ADDR LEN FILE", "Reads LEN bytes of the flash from ADDR into FILE"},
        {"erase", "erase", "Erases the whole flash chip"},
        {"erase-sectors", "erase-sectors LIST", "erases the sectors of LIST"},
        {"write", "write FILE", "Writes FILE into the flash at --address"},
        {"verify", "verify FILE", "Compares the flash at --address with FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        EXPECT_EQ(run({"--port", "COM2", c.op, "--help"}), 0);
        const std::string help = out.str();
        EXPECT_EQ(help.rfind(std::string("Usage: vktflash [OPTIONS] ") + c.synopsis, 0), 0u) << help;
        for (const Case& other : cases)
            EXPECT_EQ(help.find(other.says) != std::string::npos, &other == &c) << other.op << "\n" << help;
        EXPECT_NE(help.find("--baud RATE"), std::string::npos);
        EXPECT_EQ(linesMade, 0);
    }
    // Without an operation: the list of them.
    EXPECT_EQ(run({"--help"}), 0);
    for (const Case& c : cases)
        EXPECT_NE(out.str().find(std::string("\n  ") + c.synopsis), std::string::npos) << c.op;
}

// On a 2 MB chip the loader drops the address bit above 2 MB: sector 19 is the boot sectors, 3 MB
// is 1 MB. The command line learns the chip's size when it names itself and refuses then; a range
// past the end of the largest chip is refused before the connection.
TEST_F(DeviceCommand, RangesAndSectorsBeyondTheChipAreRefusedBeforeTheyAreSent)
{
    write("block.bin", QByteArray(0x400, '\x5A'));
    write("two.bin", QByteArray(0x800, '\x5A'));
    const std::string block = filePath("block.bin").toStdString();
    const std::string two = filePath("two.bin").toStdString();
    const std::string back = filePath("back.bin").toStdString();
    const std::string outside2 = "The range 0xB0300000-0xB03003FF lies outside the 2 MB flash of the VKT6010 "
                                 "(0xB0000000-0xB01FFFFF)";
    struct Case {
        const char* what;
        bool twoMegabytes;
        std::vector<std::string> words;
        int exitCode;
        std::string says;   // on standard error, or (success) standard output
        bool connects;
    } cases[] = {
        {"sector 19 of a 2 MB chip", true, {"erase-sectors", "19", "--yes"}, 1,
         "vktflash: Sector no. 19 (200000-21FFFF) lies beyond the 2 MB of this flash chip: nothing was erased.\n",
         true},
        {"sectors 20 and 34", true, {"erase-sectors", "20,34", "--yes"}, 1,
         "vktflash: Sector no. 20 (220000-23FFFF) lies beyond the 2 MB of this flash chip", true},
        {"write at 3 MB of a 2 MB chip", true, {"--address", "0xB0300000", "write", block, "--yes"}, 1,
         outside2 + "!!!\n", true},
        {"verify at 3 MB of a 2 MB chip", true, {"--address", "0xB0300000", "verify", block}, 1, outside2 + "!!!\n",
         true},
        {"read past a 2 MB chip's end", true, {"read", "0xB01FFC00", "0x800", back}, 1,
         "vktflash: The range 0xB01FFC00-0xB02003FF lies outside the 2 MB flash of the VKT6010 "
         "(0xB0000000-0xB01FFFFF): nothing was read\n",
         true},
        {"read past any chip's end", false, {"read", "0xB03FFC00", "0x800", back}, 2,
         "vktflash: The range 0xB03FFC00-0xB04003FF lies outside the 4 MB flash of the VKT6010 "
         "(0xB0000000-0xB03FFFFF): nothing was read\n",
         false},
        {"write past any chip's end", false, {"--address", "0xB03FFC00", "write", two, "--yes"}, 1,
         "The range 0xB03FFC00-0xB04003FF lies outside the 4 MB flash of the VKT6010 (0xB0000000-0xB03FFFFF)!!!\n",
         false},
        // What lies inside goes ahead.
        {"sector 18 of a 2 MB chip", true, {"erase-sectors", "18", "--yes"}, 0, "Sector no. 18 erased.\n", true},
        {"the last block of a 2 MB chip", true, {"--address", "0xB01FFC00", "write", block, "--yes"}, 0,
         "Writting finished OK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug(vkt::sim::Model::VKT6010, 1, c.twoMegabytes ? faultsNamed({"chip-2mb"}) : vkt::sim::Faults{});
        rx->flash().load(std::vector<uint8_t>(rx->flash().size(), 0xFF));
        const std::vector<uint8_t> before(rx->flash().bytes().begin(), rx->flash().bytes().end());
        linesMade = 0;
        std::vector<std::string> words = {"--model", "vkt6010", "--baud", "115200", "--wait", "10"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), c.exitCode) << out.str() << err.str();
        EXPECT_NE((c.exitCode == 0 ? out : err).str().find(c.says), std::string::npos) << out.str() << err.str();
        EXPECT_EQ(linesMade, c.connects ? 1 : 0);
        if (c.exitCode != 0) {
            EXPECT_EQ(std::vector<uint8_t>(rx->flash().bytes().begin(), rx->flash().bytes().end()), before);
            // Connected, named the chip, and said goodbye: no command in between.
            if (c.connects) {
                EXPECT_EQ(afterIdentification(sentByProgram()), Goodbye6010) << testing::PrintToString(sentByProgram());
            } else {
                EXPECT_EQ(received(), "");
            }
        }
    }
}

// The write reads its input whole before the first byte and refuses one that is no longer the
// file it was asked about; a folder or a FIFO is refused before the connection (a FIFO held the
// program at its open, a folder went out as blocks of 0xFF).
TEST_F(DeviceCommand, AWriteInputThatChangedOrIsNoRegularFileIsRefused)
{
    QDir(dir.path()).mkdir("folder");
    const std::string fifo = filePath("fifo").toStdString();
    if (vkt::test::hasFifos) {
        ASSERT_TRUE(vkt::test::makeFifo(QString::fromStdString(fifo)));
    }
    const std::string image = filePath("image.bin").toStdString();
    const std::string folder = filePath("folder").toStdString();
    struct Case {
        const char* what;
        std::string file;
        bool shrinks;   // while the program prompts the boot monitor
        std::string says;
        bool connects;
    } cases[] = {
        {"shrinks after the question", image, true,
         "vktflash: The file " + image + " has changed since the write was prepared; nothing was written.\n", true},
        {"a folder", folder, false, "vktflash: Cannot open file " + folder + ". It is not a regular file.\n", false},
        {"a FIFO", fifo, false, "vktflash: Cannot open file " + fifo + ". It is not a regular file.\n", false},
    };
    for (const Case& c : cases) {
        if (c.file == fifo && !vkt::test::hasFifos)
            continue;
        SCOPED_TRACE(c.what);
        write("image.bin", QByteArray(0x1000, '\x3C'));
        plug(vkt::sim::Model::VKT6010);
        bool shrunk = !c.shrinks;
        onPause = [&](SimLine&) {
            if (!shrunk)
                std::filesystem::resize_file(image, 0x600);
            shrunk = true;
        };
        linesMade = 0;
        EXPECT_EQ(run({"--model", "vkt6010", "--baud", "115200", "--wait", "10", "write", c.file, "--yes"}), 1)
            << out.str() << err.str();
        onPause = nullptr;
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        EXPECT_EQ(out.str().find("Writting"), std::string::npos) << out.str();
        EXPECT_EQ(linesMade, c.connects ? 1 : 0);
        EXPECT_EQ(c.connects ? afterIdentification(sentByProgram()) : sentByProgram(), c.connects ? Goodbye6010 : "");
    }
}

// A receiver or adapter that goes away mid-write closes the port under the routine: the command
// says so instead of ending with "Writting started..." and nothing more.
TEST_F(DeviceCommand, APortThatGoesAwayMidWriteIsSaid)
{
    write("image.bin", QByteArray(0x8000, '\x7E'));
    plug(vkt::sim::Model::VKT6010);
    int pausesWriting = 0;
    onPause = [&](SimLine& line) {
        if (out.str().find("Writting started...") != std::string::npos && ++pausesWriting == 40)
            line.close();
    };
    EXPECT_EQ(run({"--model", "vkt6010", "--baud", "115200", "--wait", "10", "write",
                   filePath("image.bin").toStdString(), "--yes"}),
              1);
    EXPECT_NE(out.str().find("Writting started...\n"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("Writting finished OK"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("vktflash: the serial port went away during the write (the receiver's adapter unplugged, "
                             "or the port closed); the flash may hold only the first part of the file\n"),
              std::string::npos)
        << err.str();
}

// SIGINT, SIGTERM and SIGHUP stop the routine at its next check point as Exit does: a read is
// ended with 'X', the receiver hears the goodbye, and the program ends with 128 + the number.
TEST_F(DeviceCommand, ASignalStopsTheOperationAsExitDoes)
{
#ifdef _WIN32
    VKT_SKIP_ON_WINDOWS("no SIGHUP, no sigaction");
#else
    write("image.bin", QByteArray(0x8000, '\x7E'));
    const std::string image = filePath("image.bin").toStdString();
    struct Case {
        int signal;
        std::vector<std::string> words;
        const char* started;
        int exitCode;
        std::string says;
        std::string lastBytes;
    } cases[] = {
        {SIGINT, {"read", "0xB0000000", "0x8000", filePath("back.bin").toStdString()}, "Reading started...", 130,
         "vktflash: SIGINT: the read was stopped; the receiver was told goodbye\n", "X" + Goodbye6010},
        {SIGTERM, {"write", image, "--yes"}, "Writting started...", 143,
         "vktflash: SIGTERM: the write was stopped; the flash may hold only the first part of the file; the receiver "
         "was told goodbye\n",
         Goodbye6010},
        {SIGHUP, {"read", "0xB0000000", "0x8000", filePath("back.bin").toStdString()}, "Reading started...", 129,
         "vktflash: SIGHUP: the read was stopped; the receiver was told goodbye\n", "X" + Goodbye6010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        plug(vkt::sim::Model::VKT6010);
        int pauses = 0;
        onPause = [&](SimLine&) {
            if (out.str().find(c.started) != std::string::npos && ++pauses == 30)
                std::raise(c.signal);
        };
        std::vector<std::string> words = {"--model", "vkt6010", "--baud", "115200", "--wait", "10"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), c.exitCode) << out.str() << err.str();
        onPause = nullptr;
        EXPECT_EQ(pauses >= 30, true);
        EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        const std::string got = sentByProgram();
        ASSERT_GE(got.size(), c.lastBytes.size());
        EXPECT_EQ(got.substr(got.size() - c.lastBytes.size()), c.lastBytes) << testing::PrintToString(got);
        EXPECT_EQ(out.str().find("Reading complete."), std::string::npos);
        EXPECT_EQ(out.str().find("Writting finished OK"), std::string::npos);
    }
    // While the boot monitor is still being prompted the receiver is told nothing, as by Exit.
    plug(vkt::sim::Model::VKT6010);
    bool raised = false;
    onPause = [&](SimLine&) {
        if (!raised)
            std::raise(SIGINT);
        raised = true;
    };
    EXPECT_EQ(run({"--model", "vkt6010", "--wait", "10", "id"}), 130) << out.str() << err.str();
    onPause = nullptr;
    EXPECT_NE(err.str().find("vktflash: SIGINT: the connection was stopped; nothing more was sent\n"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(out.str().find("READY>"), std::string::npos) << out.str();
    // At most the prompting's spaces went out: no goodbye.
    const std::string prompting = sentByProgram();
    EXPECT_EQ(prompting.find_first_not_of(' '), std::string::npos) << testing::PrintToString(prompting);

    // Handled only while the command runs: the program's own handling is back.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
#endif
}

// The goodbye pauses up to 80 times the Delay: a Delay of seconds kept `id` waiting for hours
// after the chip had named itself.
TEST_F(DeviceCommand, ADelayAboveTenSecondsIsRefusedWithTheConversionText)
{
    struct Case {
        const char* ini;
        std::vector<std::string> words;
        int exitCode;
        std::string says;
    } cases[] = {
        {"[Port]\nDelay=2000000000\n", {"id"}, 2,
         "vktflash: Delay in vktflash.ini: '2000000000' is not a valid integer value (the Delay is 0 to 10000 ms; "
         "--delay overrides it)\n"},
        {"", {"--delay", "10001", "id"}, 2,
         "vktflash: --delay: '10001' is not a valid integer value (the Delay is 0 to 10000 ms)\n"},
        {"", {"--delay", "0x7FFFFFFF", "id"}, 2, "vktflash: --delay: '0x7FFFFFFF' is not a valid integer value"},
        {"[Port]\nDelay=2000000000\n", {"--delay", "2", "id"}, 0, ""},
        {"", {"--delay", "10000", "id"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        QFile::remove(filePath("vktflash.ini"));
        if (*c.ini)
            write("vktflash.ini", c.ini);
        plug(vkt::sim::Model::VKT6010);
        linesMade = 0;
        std::vector<std::string> words = {"--model", "vkt6010", "--wait", "10"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(run(words), c.exitCode) << out.str() << err.str();
        EXPECT_EQ(linesMade, c.exitCode == 0 ? 1 : 0);
        if (!c.says.empty()) {
            EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
        }
    }
}

// A read's output that is no regular file is refused before the connection, as the file tools
// refuse theirs: /dev/full swallowed the read and "Reading complete." followed; a FIFO held it.
TEST_F(DeviceCommand, AReadIntoAnOutputThatIsNoRegularFileIsRefusedBeforeConnecting)
{
    VKT_SKIP_ON_WINDOWS("no FIFOs, no /dev/full");
    const std::string fifo = filePath("fifo.bin").toStdString();
    ASSERT_TRUE(vkt::test::makeFifo(QString::fromStdString(fifo)));
    for (const std::string& output : {std::string("/dev/full"), fifo}) {
        SCOPED_TRACE(output);
        plug(vkt::sim::Model::VKT6010);
        linesMade = 0;
        EXPECT_EQ(run({"--model", "vkt6010", "--wait", "10", "read", "0xB0000000", "0x400", output}), 1);
        EXPECT_EQ(err.str(), "vktflash: Cannot create file " + output + ". It exists and is not a regular file.\n");
        EXPECT_EQ(linesMade, 0);
        EXPECT_EQ(received(), "");
    }
}

#ifndef _WIN32
// A port that is not there: the line's own error, then the ports there are, each as the entry of
// the Port list that opens it.
TEST_F(DeviceCommand, APortThatIsNotThereIsFollowedByThePortsThatAre)
{
    // "COM9" is no entry of the Port list: it is opened as a device of that name, on port 1.
    plug(vkt::sim::Model::VKT6010, 2);
    missingPorts = {1};
    struct Case {
        std::vector<std::string> present;
        const char* hint;
    } cases[] = {
        {{}, "vktflash: no serial port is present (see 'vktflash ports')\n"},
        {{"/dev/ttyUSB0", "/dev/ttyS0"},
         "vktflash: serial ports present: COM1 (/dev/ttyUSB0), COM2 (/dev/ttyS0) (see 'vktflash ports')\n"},
        {{"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4", "/dev/ttyUSB5"},
         "vktflash: serial ports present: COM1 (/dev/ttyUSB0), COM2 (/dev/ttyUSB1), COM3 (/dev/ttyUSB2), "
         "COM4 (/dev/ttyUSB3), COM5 (/dev/ttyUSB4), /dev/ttyUSB5 (see 'vktflash ports')\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        present = c.present;
        EXPECT_EQ(run({"--port", "COM9", "--model", "vkt6010", "id"}), 1);
        EXPECT_TRUE(err.str().ends_with(std::string("vktflash: Specified device not found (COM9).\n") + c.hint))
            << err.str();
        EXPECT_EQ(received(), "");
    }
}
#endif
