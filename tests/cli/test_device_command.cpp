// vktflash's device commands in-process against the simulated receiver on virtual time: the
// window's saved choices as defaults, the questions asked before the connection, the progress of
// a transfer on standard error, and each operation's help.

#include "cli/cmd_device.h"
#include "sim/LoaderFiles.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"
#include "support/TempFolder.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vkt::sim::Receiver;
using vkt::sim::SimLine;

class DeviceCommand : public ::testing::Test, protected vkt::test::TempFolder {
protected:
    // A receiver on `port`, switched on a second after the program starts to prompt.
    void plug(vkt::sim::Model model, int port = 1)
    {
        rx = std::make_unique<Receiver>(model);
        rx->powerOnAt(1000);
        receiverPort = port;
        std::string error;
        ASSERT_TRUE(vkt::sim::writeLoaderFiles(dir.path().toStdString(), error)) << error;
    }

    int run(const std::vector<std::string>& words, bool terminal = false, const std::string& input = {})
    {
        out.str({});
        err.str({});
        in.str(input);
        in.clear();
        DeviceEnvironment env;
        env.folders = {dir.path(), QString(), dir.path()};
        env.console.out = &out;
        env.console.err = &err;
        env.console.in = &in;
        env.console.inputIsTerminal = terminal;
        env.console.errorIsTerminal = errorIsTerminal;
        env.console.millis = [this] { return rx ? rx->nowMs() : 0; };
        env.ports = [] { return std::vector<std::string>{}; };
        env.makeLine = [this](std::function<std::string(int)>) -> std::unique_ptr<vkt::Line> {
            ++linesMade;
            return std::make_unique<SimLine>(*rx, receiverPort);
        };
        return runDeviceCommand(words, env);
    }

    std::string received() const { return rx->receivedBytes(); }

    std::unique_ptr<Receiver> rx;
    int receiverPort = 1;
    int linesMade = 0;
    bool errorIsTerminal = false;
    std::ostringstream out, err;
    std::istringstream in;
};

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

    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool terminal;
        std::string input;
        int exitCode;
        std::string asked;    // on standard error, once
        bool connects;
    } cases[] = {
        {"erase, no terminal", {"erase"}, false, "", 2, "Do you want to clear flash?\n", false},
        {"erase, answered no", {"erase"}, true, "n\n", 1, "Do you want to clear flash? [y/N] ", false},
        {"erase, no answer at all", {"erase"}, true, "", 1, "Do you want to clear flash? [y/N] ", false},
        {"erase, answered yes", {"erase"}, true, "y\n", 0, "Do you want to clear flash? [y/N] ", true},
        {"erase, --yes", {"erase", "--yes"}, false, "", 0, "Do you want to clear flash? yes (--yes)\n", true},
        {"sectors, no terminal", {"erase-sectors", "0,1,26"}, false, "", 2, "Erase 3 sectors (0, 1, 26) of the VKT6010?\n",
         false},
        {"sectors, answered yes", {"erase-sectors", "2"}, true, "yes\n", 0, "Erase 1 sector (2) of the VKT6010? [y/N] ",
         true},
        {"write, no terminal", {"write", file}, false, "", 2, writeQuestion + "\n", false},
        {"write, answered no", {"write", file}, true, "no\n", 1, writeQuestion + " [y/N] ", false},
        {"write, answered yes", {"write", file}, true, "Y\n", 0, writeQuestion + " [y/N] ", true},
        {"write of the other model's image", {"write", otherFile}, true, "\n", 1,
         "Write " + otherFile +
             " (0xC00 bytes) to 0xB0000000 of the VKT6010?\n\nWarning: this file is an image for the VKR3010, "
             "not for the VKT6010. [y/N] ",
         false},
        {"write, --yes", {"--yes", "write", file}, false, "", 0, writeQuestion + " yes (--yes)\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plug(vkt::sim::Model::VKT6010);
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
