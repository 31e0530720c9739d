/*
 * Runs one receiver operation from a command line. The words become DeviceOptions and are checked
 * before the port is touched, so wrong usage ends without a byte sent. Then one LinkSession, made
 * of the line, the console host, the deadline and the messages, goes to Connect and on to the
 * operation's routine. Success and failure after that share one way out: the goodbye is sent where
 * the receiver can hear it, and the result becomes the exit status.
 */
#include "cli/cmd_device.h"

#include "cli/ConsoleHost.h"
#include "link/LinkOptions.h"
#include "link/PortName.h"
#include "link/ReceiverModel.h"
#include "link/SerialLine.h"
#include "link/disconnect.h"
#include "link/erase.h"
#include "link/handshake.h"
#include "link/read.h"
#include "link/verify.h"
#include "link/write.h"
#include "shell/ProfileFile.h"
#include "shell/ProgramFolder.h"
#include "shell/numconv.h"
#include "shell/settings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <sstream>
#include <iostream>
#include <memory>
#include <optional>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int WrongUse = 2;

constexpr const char* Help =
    "Usage: vktflash [--port COMn|PATH] [--model vkt6010|vkr3010] [--baud RATE] [--delay MS]\n"
    "                [--wait SECONDS] [--address ADDR] [--yes] OPERATION\n"
    "\n"
    "Connects to the receiver as the program's Connect does: switch the receiver off, run the\n"
    "command, switch the receiver on. It prompts the boot monitor until it answers (at most\n"
    "--wait seconds, default 60), uploads the model's loader from the program's folder, moves the\n"
    "line to the chosen rate and names the flash chip. Then it says goodbye to the receiver as\n"
    "Exit does and closes the port.\n"
    "\n"
    "  --port COMn|PATH   COM1..COM5 (mapped through [Ports] of vktflash.ini, else /dev/ttyS<n-1>)\n"
    "                     or a device path; default COM1\n"
    "  --model MODEL      vkt6010 (default) or vkr3010\n"
    "  --baud RATE        19200, 38400, 57600 or 115200 (default)\n"
    "  --delay MS         the Delay of the goodbye sequence (default 1)\n"
    "  --address ADDR     the flash address: where read and write start, and what the VKR3010\n"
    "                     identification uses (default 0xB0000000, for the VKR3010 0xA0800000)\n"
    "  --yes              answer yes to the questions the window would ask\n"
    "\n"
    "Operations:\n"
    "  id                         connect and name the flash chip\n"
    "  read ADDR LEN FILE         read LEN bytes of the flash from ADDR into FILE\n"
    "  erase                      erase the whole chip (asks: give --yes)\n"
    "  erase-sectors LIST         VKT6010: erase the sectors of LIST, indexes 0..34 as in the\n"
    "                             sector dialog, e.g. 0,1,26\n"
    "  write FILE [--auto-size] [--check-crc] [--length LEN] [--verify]\n"
    "                             write FILE into the flash at --address; the length is LEN\n"
    "                             (default: the file's length in whole blocks), or the image's\n"
    "                             own with --auto-size; --check-crc checks both CRCs first;\n"
    "                             --verify reads the written range back and compares it\n"
    "  verify FILE [--auto-size] [--length LEN]\n"
    "                             compare the flash at --address with FILE, writing nothing; the\n"
    "                             length is LEN (default: the file's length), or the image's own\n"
    "                             with --auto-size; exit status 1 when they differ\n"
    "\n"
    "The poll limits (EraseTimeout, ErSectTimeout, WriteTimeout) come from vktflash.ini beside\n"
    "the program, as for the window.\n"
    "\n"
    "Exit status: 0 done, 1 the connection or operation failed, 2 wrong usage.\n";

// What parse makes of the command line. An empty length is later derived from the file, and an
// empty address is replaced by the model's default before parse returns. The model pointer is null
// only inside parse, on the way to its error return. The operation list holds the name first, then
// its arguments.
struct DeviceOptions {
    bool yes = false;
    bool autoSize = false;
    bool checkCrc = false;
    bool verify = false;
    std::string length;
    std::string port = "COM1";
    const vkt::ReceiverModel* model = &vkt::receiverModels()[0];
    int baudIndex = vkt::BaudRowCount - 1;
    int delay = 1;
    int waitSeconds = 60;
    std::string address;
    std::vector<std::string> operation;
};

// "19200, 38400, 57600 or 115200".
std::string rateList()
{
    std::string list;
    for (int i = 0; i < vkt::BaudRowCount; ++i) {
        if (i > 0)
            list += i + 1 == vkt::BaudRowCount ? " or " : ", ";
        list += std::to_string(vkt::BaudRows[i].rate);
    }
    return list;
}

// Nullopt and a message on standard error for a wrong command line.
std::optional<DeviceOptions> parse(const std::vector<std::string>& all)
{
    DeviceOptions o;
    // Switches may stand anywhere; options with a value come before the operation.
    std::vector<std::string> words;
    // Takes out the switches without a value first, so "write fw.bin --verify" leaves just two
    // operation words for the pass below.
    for (const std::string& w : all) {
        if (w == "--yes")
            o.yes = true;
        else if (w == "--auto-size")
            o.autoSize = true;
        else if (w == "--check-crc")
            o.checkCrc = true;
        else if (w == "--verify")
            o.verify = true;
        else
            words.push_back(w);
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // The first word without leading dashes starts the operation, and the rest belongs to it,
        // so this branch ends the outer loop. Of the options with a value only --length is still
        // taken here: "write fw.bin --length 0x1000" gives two operation words and a length, while
        // a later --port is refused as unknown. A --length with nothing after it gets the same
        // refusal.
        if (w.rfind("--", 0) != 0) {
            for (std::size_t j = i; j < words.size(); ++j) {
                if (words[j] == "--length" && j + 1 < words.size()) {
                    o.length = words[++j];
                    continue;
                }
                if (words[j].rfind("--", 0) == 0) {
                    std::cerr << "vktflash: unknown option " << words[j] << "\n";
                    return std::nullopt;
                }
                o.operation.push_back(words[j]);
            }
            break;
        }
        if (i + 1 >= words.size()) {
            std::cerr << "vktflash: " << w << " needs a value\n";
            return std::nullopt;
        }
        const std::string& v = words[++i];
        if (w == "--port") {
            o.port = v;
        } else if (w == "--model") {
            o.model = vkt::modelNamed(v);
            // A null model has to return here, because the default address after the loop is read
            // through the pointer.
            if (!o.model) {
                std::cerr << "vktflash: --model takes " << vkt::modelNameList(", ", " or ") << "\n";
                return std::nullopt;
            }
        } else if (w == "--baud") {
            const auto index = vkt::baudIndexOfRate(v);
            if (!index) {
                std::cerr << "vktflash: --baud takes " << rateList() << "\n";
                return std::nullopt;
            }
            o.baudIndex = *index;
        } else if (w == "--delay" || w == "--wait") {
            const auto n = vkt::tryStrToInt(v);
            if (!n || *n < 0) {
                std::cerr << "vktflash: " << w << " takes a whole number of 0 or more\n";
                return std::nullopt;
            }
            (w == "--delay" ? o.delay : o.waitSeconds) = *n;
        } else if (w == "--address") {
            o.address = v;
        } else if (w == "--length") {
            o.length = v;
        } else {
            std::cerr << "vktflash: unknown option " << w << "\n";
            return std::nullopt;
        }
    }
    // Left until all options are read: the default depends on the model, and --model may come
    // after the other options.
    if (o.address.empty())
        o.address = o.model->defaultAddress;
    return o;
}

// COM1..COM5 as the window names them, or a device path as it is.
std::optional<int> comNumber(const std::string& port)
{
    // Only four characters in upper case match: "COM3" gives 3, while "COM6", "COM10" and "com1"
    // give nothing and are then used as device paths.
    if (port.size() == 4 && port.rfind("COM", 0) == 0 && port[3] >= '1' && port[3] <= '5')
        return port[3] - '0';
    return std::nullopt;
}

// "0,1,26": sector indexes as the sector dialog numbers them.
std::optional<vkt::SectorFlags> parseSectors(const std::string& list)
{
    vkt::SectorFlags flags{};
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        const auto n = vkt::tryStrToInt(item);
        // The bound is the size of the flag array, which keeps the index below in range. One bad
        // item refuses the whole list, so a partial selection is never erased. A repeated index
        // just sets its flag again.
        if (!n || *n < 0 || *n >= static_cast<int>(flags.size())) {
            std::cerr << "vktflash: not a sector index (0.." << flags.size() - 1 << "): '" << item << "'\n";
            return std::nullopt;
        }
        flags[static_cast<std::size_t>(*n)] = 1;
    }
    return flags;
}

// The file's length in whole blocks of 1024, as the Write length field would hold it.
std::string wholeBlocksOf(const std::string& path)
{
    // The integer division drops a tail shorter than a block: 5000 bytes become 4 blocks, 4096
    // bytes. QFileInfo reports 0 for a file that does not exist, so the result alone does not tell
    // a missing file from an empty one.
    const qint64 size = QFileInfo(QString::fromStdString(path)).size();
    return "0x" + vkt::toHex(static_cast<int32_t>(size / 1024 * 1024));
}

// The file's whole length: what a verify compares unless told otherwise.
std::string lengthOf(const std::string& path)
{
    return "0x" + vkt::toHex(static_cast<int32_t>(QFileInfo(QString::fromStdString(path)).size()));
}

// Bounds the wait for the receiver to answer the prompting; once it has, each routine keeps its
// own time-outs (a write of a few MiB takes minutes). A port that went away stops everything.
class Deadline : public vkt::CheckPoint {
public:
    // The end is fixed here on the line's own millisecond clock, so the wait runs from
    // construction, not from the first prompt. The seconds are widened before multiplying: 3000000
    // s is 3000000000 ms, too much for a 32-bit int.
    Deadline(vkt::Line& line, int seconds) : line_(line), end_(line.ticks() + int64_t(seconds) * 1000) {}
    bool mustStop() override
    {
        const bool stop = !line_.active() || (prompting_ && line_.ticks() > end_);
        // Set afresh by each call, so it describes the latest check, and a stop after the
        // prompting leaves it false. runDeviceCommand reads it once the routines have returned, to
        // decide whether to send the goodbye.
        stoppedWhilePrompting = stop && prompting_;
        return stop;
    }
    void setPrompting(bool on) override { prompting_ = on; }
    bool stoppedWhilePrompting = false;

private:
    bool prompting_ = false;
    vkt::Line& line_;
    int64_t end_;
};

} // namespace

int runDeviceCommand(const std::vector<std::string>& words)
{
    // Looked for before parse, which would refuse "read --help" as an unknown option.
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") {
            std::cout << Help;
            return Done;
        }
    const std::optional<DeviceOptions> parsed = parse(words);
    if (!parsed)
        return WrongUse;
    const DeviceOptions& o = *parsed;
    const std::string op = o.operation.empty() ? std::string() : o.operation[0];
    // The count includes the operation's own name: read with ADDR, LEN and FILE makes 4. An
    // unknown or absent name gives 0, so one test refuses both that and a wrong number of
    // arguments.
    const std::size_t wanted = op == "id" || op == "erase" ? 1
                               : op == "erase-sectors" || op == "write" || op == "verify" ? 2
                               : op == "read" ? 4 : 0;
    if (wanted == 0 || o.operation.size() != wanted) {
        std::cerr << "vktflash: name one operation with its arguments: id, read, erase, erase-sectors, write, verify\n";
        return WrongUse;
    }
    if (o.verify && op != "write") {
        std::cerr << "vktflash: --verify goes with write\n";
        return WrongUse;
    }
    if (op == "erase-sectors" && !o.model->sectorErase) {
        std::cerr << "vktflash: sectors are erased on the VKT6010 only\n";
        return WrongUse;
    }
    // Parsed before connecting and kept for the erase below. Past these checks it holds a value
    // whenever the operation is erase-sectors, which is what makes the later dereference valid.
    std::optional<vkt::SectorFlags> sectors;
    if (op == "erase-sectors") {
        sectors = parseSectors(o.operation[1]);
        if (!sectors)
            return WrongUse;
    }
    std::optional<vkt::ReadOptions> reading;
    if (op == "read") {
        // Checked before anything is sent, as the window does.
        try {
            reading = vkt::readOptions(o.operation[1], o.operation[2], std::to_string(o.delay));
        } catch (const std::exception& e) {
            std::cerr << "vktflash: " << e.what() << "\n";
            return WrongUse;
        }
    }
    if (op == "write" && !o.length.empty()) {
        // The window's Write length field holds whole blocks only; so does --length.
        const std::optional<std::string> aligned = vkt::checkAlignedField(o.length, vkt::WriteLengthAlignment);
        // The check has to hand the text back unchanged. A changed result is refused too, so the
        // user never gets a length other than the one typed.
        if (!aligned || *aligned != o.length) {
            std::cerr << "vktflash: " << vkt::WrongValueText << " (--length " << o.length
                      << ": the write length is a whole number of 1024-byte blocks)\n";
            return WrongUse;
        }
    }

    std::unique_ptr<QCoreApplication> app;
    // A process may have only one QCoreApplication, so an existing one is used. One made here
    // refers to argc and argv for its whole life, hence the statics. As it is declared before the
    // line and the host, it is destroyed after them.
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "vktflash";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const vkt::ProgramFolders folders = vkt::programFolders();
    const std::string settingsPath = vkt::programFilePath(folders, QString::fromLatin1(vkt::SettingsFileName)).toStdString();
    const std::optional<int> com = comNumber(o.port);
    // Supplies the device name when the line asks for it. A COM number is mapped through the
    // settings and the ports present; a path is returned as given and the number ignored. The
    // captures are references, so com, settingsPath and the options must stay declared before the
    // line.
    vkt::SerialLine line([&](int number) {
        return com ? vkt::portDevice(number, vkt::ProfileFile(settingsPath), vkt::presentSerialPorts()) : o.port;
    });

    vkt::ConsoleHost host(o.yes);
    Deadline deadline(line, o.waitSeconds);
    const vkt::MessageTable msg = vkt::englishMessages();
    vkt::LinkSession session{line, host, deadline, msg};
    vkt::ConnectOptions options;
    // For a device path the 1 is only a filler, since the callback above then ignores the number.
    options.portNumber = com.value_or(1);
    options.baudIndex = o.baudIndex;
    options.address = o.address;
    options.folder = vkt::folderHolding(folders, QString::fromLatin1(o.model->loaderFile)).toStdString();

    const vkt::ConnectResult result = vkt::Connect(session, *o.model, options);
    bool done = result == vkt::ConnectResult::Ready;
    if (done && op != "id") {
        const vkt::ProfileFile settings(settingsPath);
        // Makes a callable that reads the limit when the routine calls it, not here. The inner
        // lambda copies which, because that parameter is gone once limit returns, but refers to
        // settings, which lives until the end of this block.
        auto limit = [&](vkt::PollLimit which) { return [&settings, which] { return vkt::readPollLimit(settings, which); }; };
        if (op == "read") {
            done = vkt::ReadFlash(session, *reading, o.operation[3]) == vkt::ReadResult::Complete;
        } else if (op == "erase") {
            done = vkt::EraseChip(session, limit(vkt::PollLimit::ChipErase)) == vkt::EraseResult::Done;
        } else if (op == "erase-sectors") {
            done = vkt::EraseSectors(session, *sectors, limit(vkt::PollLimit::SectorErase)) == vkt::EraseResult::Done;
        } else if (op == "write" || op == "verify") {
            const bool writing = op == "write";
            vkt::WriteFields fields;
            fields.address = o.address;
            fields.length = !o.length.empty() ? o.length : writing ? wholeBlocksOf(o.operation[1]) : lengthOf(o.operation[1]);
            fields.autoSize = o.autoSize;
            fields.checkCrc = o.checkCrc;
            fields.twoMegabyteMark = host.twoMegabytes;
            // A verify takes its range as the write would: the same address, length and auto size.
            const auto plan = vkt::PrepareWrite(host, msg, *o.model, o.operation[1], fields);
            // A refused plan counts as a failed operation but does not return at once: the
            // receiver is connected and still has to get the goodbye below.
            if (!plan) {
                done = false;
            } else if (writing) {
                // One optional carries both the wish for a read-back and its delay; nullopt means
                // no read-back.
                const std::optional<int> verifyDelay = o.verify ? std::optional<int>(o.delay) : std::nullopt;
                done = vkt::WriteFlashAndVerify(session, *plan, limit(vkt::PollLimit::WriteBlock), verifyDelay).ok();
            } else {
                const auto expected = vkt::plannedBytes(*plan);
                if (!expected)
                    host.errorBox("Cannot open file " + plan->path);
                // The && keeps VerifyFlash from running without bytes to compare; a difference and
                // a failed read both end as false.
                done = expected && vkt::VerifyFlash(session, plan->address, o.delay, *expected) == vkt::VerifyResult::Same;
            }
        }
    }
    if (deadline.stoppedWhilePrompting)
        std::cerr << "vktflash: no answer from the receiver within " << o.waitSeconds << " s\n";
    // As Exit does: the receiver hears the goodbye unless it never answered the prompting.
    if (line.active() && !deadline.stoppedWhilePrompting) {
        // Has to come before close, as it needs the open line. It also runs after a failed
        // operation, since done is not tested here.
        vkt::ExitSequence(line, o.delay, *o.model);
        line.close();
    }
    return done ? Done : Failed;
}
