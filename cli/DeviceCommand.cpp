#include "cli/DeviceCommand.h"

#include "cli/CliApplication.h"
#include "cli/ConsoleHost.h"
#include "cli/DeviceDefaults.h"
#include "cli/StopSignals.h"
#include "link/FlashRange.h"
#include "link/LinkOptions.h"
#include "link/PortName.h"
#include "link/ReceiverModel.h"
#include "link/SerialLine.h"
#include "link/Questions.h"
#include "link/ExitSequence.h"
#include "link/EraseFlash.h"
#include "link/Connect.h"
#include "link/ReadFlash.h"
#include "link/VerifyFlash.h"
#include "link/WriteFlash.h"
#include "core/ProfileFile.h"
#include "core/NumberConversion.h"
#include "core/Settings.h"
#include "core/FileGuard.h"

#include <QFileInfo>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int WrongUse = 2;

struct OperationRow {
    std::string_view name;
    std::string_view synopsis;
    std::size_t words;    // with the name
    bool changesFlash;    // asks before it connects
    const char* about;
};

constexpr OperationRow Operations[] = {
    {"id", "id", 1, false, "Connects and names the flash chip: its manufacturer and device codes, as Connect shows them.\n"},
    {"read", "read ADDR LEN FILE", 4, false,
     "Reads LEN bytes of the flash from ADDR into FILE, as Read does; a block that arrives damaged\n"
     "is asked for again. The Delay paces each receive pass.\n"},
    {"erase", "erase", 1, true,
     "Erases the whole flash chip, as Erase chip does. Before it connects it asks \"Do you want to\n"
     "clear flash?\": answer on the terminal, or give --yes. With neither a terminal to answer on\n"
     "nor --yes it refuses before anything is sent.\n"},
    {"erase-sectors", "erase-sectors LIST", 2, true,
     "VKT6010 only: erases the sectors of LIST, indexes 0..34 as in the sector dialog, e.g. 0,1,26.\n"
     "It asks before it connects, as erase does.\n"},
    {"write", "write FILE [--auto-size] [--check-crc] [--length LEN] [--verify]", 2, true,
     "Writes FILE into the flash at --address, as Write does. The length is LEN (default: the\n"
     "file's length in whole blocks of 1024 bytes), or with --auto-size the image's own length and\n"
     "the address of the model it is made for. --check-crc checks both CRCs first; --verify reads\n"
     "the written range back and compares it. Before it connects it asks \"Write FILE (0x... bytes)\n"
     "to 0x... of the MODEL?\", with a warning when the image is made for the other model: answer\n"
     "on the terminal, or give --yes. With neither it refuses before anything is sent.\n"},
    {"verify", "verify FILE [--auto-size] [--length LEN]", 2, false,
     "Compares the flash at --address with FILE, writing nothing. The length is LEN (default: the\n"
     "file's length), or the image's own with --auto-size. Exit status 1 when they differ.\n"},
};

constexpr const char* ConnectionText =
    "Connects as the window's Connect does: switch the receiver off, run the command, switch the\n"
    "receiver on. It prompts the boot monitor (at most --wait seconds), uploads the model's loader\n"
    "from the program's folder, moves the line to the chosen rate and names the flash chip; at the\n"
    "end it says goodbye to the receiver as Exit does. The progress of a transfer goes to standard\n"
    "error: one line redrawn in place on a terminal, else a line at every tenth of the way.\n";

constexpr const char* OptionsText =
    "Options, before the operation (the defaults are the window's choices saved in vktflash.ini\n"
    "beside the program; without that file COM1, 38400 baud, Delay 1, the VKR3010 and its address):\n"
    "  --port COMn|PATH   an entry of the window's Port list, COM1..COM5 ('vktflash ports' shows\n"
    "                     the device of each), or a device path\n"
    "  --model MODEL      vkt6010 or vkr3010\n"
    "  --baud RATE        19200, 38400, 57600 or 115200\n"
    "  --delay MS         the Delay: paces a read's receive passes and the goodbye (0 to 10000)\n"
    "  --address ADDR     the flash address: where write and verify start, and what the VKR3010\n"
    "                     identification uses (default: the saved Address when the model is the\n"
    "                     saved one, else the model's own)\n"
    "  --wait SECONDS     how long to prompt the boot monitor (default 60)\n"
    "  --yes              answer yes to every question\n"
    "\n"
    "The poll limits (EraseTimeout, ErSectTimeout, WriteTimeout) come from vktflash.ini as well.\n"
    "A read, write, verify or sector that does not lie inside the flash (4 MB from the model's\n"
    "address, 2 MB on a chip that names itself so) is refused before its command is sent.\n"
    "Exit status: 0 done, 1 the connection or operation failed or a question was answered no,\n"
    "2 wrong usage (so is a question with neither a terminal to answer on nor --yes).\n"
    "SIGINT, SIGTERM or SIGHUP (Ctrl+C or Ctrl+Break on Windows) stops the operation as Exit does:\n"
    "a read is ended, the receiver hears the goodbye, and the exit status is 130, 143 or 129.\n";

const OperationRow* operationNamed(std::string_view name)
{
    for (const OperationRow& op : Operations)
        if (op.name == name)
            return &op;
    return nullptr;
}

void printHelp(std::ostream& out, const OperationRow* op)
{
    if (op) {
        out << "Usage: vktflash [OPTIONS] " << op->synopsis << "\n\n" << op->about << "\n" << ConnectionText << "\n"
            << OptionsText;
        return;
    }
    out << "Usage: vktflash [OPTIONS] OPERATION\n\n" << ConnectionText << "\nOperations:\n";
    for (const OperationRow& row : Operations)
        out << "  " << row.synopsis << "\n";
    out << "Run 'vktflash OPERATION --help' for what one of them does.\n\n" << OptionsText;
}

struct DeviceOptions {
    bool yes = false;
    bool autoSize = false;
    bool checkCrc = false;
    bool verify = false;
    std::string length;
    std::string port;
    const vkt::ReceiverModel* model = nullptr;
    int baudIndex = 0;
    int delay = 0;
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

// Nullopt and a message on `err` for a wrong command line.
std::optional<DeviceOptions> parse(const std::vector<std::string>& all, const vkt::DeviceDefaults& defaults,
                                   std::ostream& err)
{
    DeviceOptions o;
    o.port = defaults.port;
    o.model = defaults.model;
    o.baudIndex = defaults.baudIndex;
    o.delay = defaults.delay;
    bool delayGiven = false;
    // Switches may stand anywhere; options with a value come before the operation.
    std::vector<std::string> words;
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
        if (w.rfind("--", 0) != 0) {
            for (std::size_t j = i; j < words.size(); ++j) {
                if (words[j] == "--length" && j + 1 < words.size()) {
                    o.length = words[++j];
                    continue;
                }
                if (words[j].rfind("--", 0) == 0) {
                    err << "vktflash: unknown option " << words[j] << "\n";
                    return std::nullopt;
                }
                o.operation.push_back(words[j]);
            }
            break;
        }
        if (i + 1 >= words.size()) {
            err << "vktflash: " << w << " needs a value\n";
            return std::nullopt;
        }
        const std::string& v = words[++i];
        if (w == "--port") {
            o.port = v;
        } else if (w == "--model") {
            o.model = vkt::modelNamed(v);
            if (!o.model) {
                err << "vktflash: --model takes " << vkt::modelNameList(", ", " or ") << "\n";
                return std::nullopt;
            }
        } else if (w == "--baud") {
            const auto index = vkt::baudIndexOfRate(v);
            if (!index) {
                err << "vktflash: --baud takes " << rateList() << "\n";
                return std::nullopt;
            }
            o.baudIndex = *index;
        } else if (w == "--delay") {
            try {
                o.delay = vkt::checkedDelay(v);
            } catch (const vkt::ConvertError& e) {
                err << "vktflash: --delay: " << e.what() << " (the Delay is 0 to " << vkt::MaxDelayMs << " ms)\n";
                return std::nullopt;
            }
            if (o.delay < 0) {
                err << "vktflash: --delay takes a whole number of 0 or more\n";
                return std::nullopt;
            }
            delayGiven = true;
        } else if (w == "--wait") {
            const auto n = vkt::tryStrToInt(v);
            if (!n || *n < 0) {
                err << "vktflash: " << w << " takes a whole number of 0 or more\n";
                return std::nullopt;
            }
            o.waitSeconds = *n;
        } else if (w == "--address") {
            o.address = v;
        } else if (w == "--length") {
            o.length = v;
        } else {
            err << "vktflash: unknown option " << w << "\n";
            return std::nullopt;
        }
    }
    if (!delayGiven && !defaults.delayRefusal.empty()) {
        err << "vktflash: Delay in vktflash.ini: " << defaults.delayRefusal << " (the Delay is 0 to " << vkt::MaxDelayMs
            << " ms; --delay overrides it)\n";
        return std::nullopt;
    }
    // The saved address belongs to the saved model; another model brings its own, as a change of
    // the window's model list does.
    if (o.address.empty())
        o.address = o.model == defaults.model ? defaults.address : std::string(o.model->defaultAddress);
    return o;
}

// COM1..COM5 as the window names them, or a device path as it is.
std::optional<int> comNumber(const std::string& port)
{
    if (port.size() == 4 && port.rfind("COM", 0) == 0 && port[3] >= '1' && port[3] <= '5')
        return port[3] - '0';
    return std::nullopt;
}

// "0,1,26": sector indexes as the sector dialog numbers them.
std::optional<vkt::SectorFlags> parseSectors(const std::string& list, std::ostream& err)
{
    vkt::SectorFlags flags{};
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) {
        const auto n = vkt::tryStrToInt(item);
        if (!n || *n < 0 || *n >= static_cast<int>(flags.size())) {
            err << "vktflash: not a sector index (0.." << flags.size() - 1 << "): '" << item << "'\n";
            return std::nullopt;
        }
        flags[static_cast<std::size_t>(*n)] = 1;
    }
    return flags;
}

// "Erase 3 sectors (0, 1, 26) of the VKT6010?"
std::string sectorQuestion(const vkt::SectorFlags& flags, const vkt::ReceiverModel& model)
{
    std::string list;
    int count = 0;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i]) {
            list += (count++ ? ", " : "") + std::to_string(i);
        }
    return "Erase " + std::to_string(count) + (count == 1 ? " sector (" : " sectors (") + list + ") of the " +
           std::string(model.name) + "?";
}

// The file's length in whole blocks of 1024, as the Write length field would hold it.
std::string wholeBlocksOf(const std::string& path)
{
    const qint64 size = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).size();
    return "0x" + vkt::toHex(static_cast<int32_t>(size / 1024 * 1024));
}

// The file's whole length: what a verify compares unless told otherwise.
std::string lengthOf(const std::string& path)
{
    return "0x" + vkt::toHex(static_cast<int32_t>(QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).size()));
}

// Bounds the wait for the receiver to answer the prompting; once it has, each routine keeps its
// own time-outs (a write of a few MiB takes minutes). A port that went away stops everything, and
// so does a signal (see StopSignals): each says afterwards why the routine stopped.
class Deadline : public vkt::CheckPoint {
public:
    Deadline(vkt::Line& line, int seconds, const vkt::StopSignals& stops)
        : line_(line), signals_(stops), end_(line.ticks() + int64_t(seconds) * 1000)
    {
    }
    bool mustStop() override
    {
        if (stopped_)
            return true;
        const bool active = line_.active();
        if (!active && wasActive_)
            portLost = true;
        wasActive_ = active;
        signal = signals_.received();
        timedOut = signal == 0 && prompting_ && line_.ticks() > end_;
        stopped_ = !active || signal != 0 || timedOut;
        stoppedWhilePrompting = stopped_ && prompting_;
        return stopped_;
    }
    void setPrompting(bool on) override { prompting_ = on; }

    bool stoppedWhilePrompting = false;   // the receiver never answered: it hears no goodbye
    bool timedOut = false;                // no answer to the prompting within the wait
    bool portLost = false;                // the port went away under the routine
    int signal = 0;                       // the signal that stopped the routine

private:
    bool prompting_ = false;
    bool wasActive_ = false;
    bool stopped_ = false;
    vkt::Line& line_;
    const vkt::StopSignals& signals_;
    int64_t end_;
};

// "the read", "the sector erase": what stopped, for the lines after it.
std::string operationText(std::string_view op)
{
    if (op == "id")
        return "the connection";
    if (op == "erase-sectors")
        return "the sector erase";
    return "the " + std::string(op);
}

// What a stop left behind, for the line that says why it came.
std::string stopConsequence(std::string_view op)
{
    if (op == "write")
        return "; the flash may hold only the first part of the file";
    if (op == "erase" || op == "erase-sectors")
        return "; the flash may be partly erased";
    return "";
}

} // namespace

bool isDeviceOperation(const std::string& word)
{
    return operationNamed(word) != nullptr;
}

int runDeviceCommand(const std::vector<std::string>& words, const DeviceEnvironment& env)
{
    std::ostream& err = *env.console.err;
    const auto named = std::find_if(words.begin(), words.end(), isDeviceOperation);
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") {
            printHelp(*env.console.out, named == words.end() ? nullptr : operationNamed(*named));
            return Done;
        }
    const std::string settingsPath =
        vkt::programFilePath(env.folders, QString::fromLatin1(vkt::SettingsFileName)).toStdString();
    const std::optional<DeviceOptions> parsed = parse(words, vkt::deviceDefaults(vkt::ProfileFile(settingsPath)), err);
    if (!parsed)
        return WrongUse;
    const DeviceOptions& o = *parsed;
    const OperationRow* row = o.operation.empty() ? nullptr : operationNamed(o.operation[0]);
    if (!row || o.operation.size() != row->words) {
        err << "vktflash: name one operation with its arguments: id, read, erase, erase-sectors, write, verify\n";
        return WrongUse;
    }
    const std::string_view op = row->name;
    if (o.verify && op != "write") {
        err << "vktflash: --verify goes with write\n";
        return WrongUse;
    }
    if (op == "erase-sectors" && !o.model->sectorErase) {
        err << "vktflash: sectors are erased on the VKT6010 only\n";
        return WrongUse;
    }
    std::optional<vkt::SectorFlags> sectors;
    if (op == "erase-sectors") {
        sectors = parseSectors(o.operation[1], err);
        if (!sectors)
            return WrongUse;
    }
    std::optional<vkt::ReadOptions> reading;
    if (op == "read") {
        // Checked before anything is sent, as the window does.
        try {
            reading = vkt::readOptions(o.operation[1], o.operation[2], std::to_string(o.delay));
            reading->model = o.model;
        } catch (const std::exception& e) {
            err << "vktflash: " << e.what() << "\n";
            return WrongUse;
        }
        // Whatever the chip, no range past its largest size can be read; a 2 MB chip is known
        // only once it has named itself.
        if (const auto outside = vkt::flashRangeRefusal(*o.model, vkt::FourMegabyteChip,
                                                        static_cast<uint32_t>(reading->address), reading->length)) {
            err << "vktflash: " << *outside << ": nothing was read\n";
            return WrongUse;
        }
        // A FIFO would hold the read after its first block, a device swallows it whole.
        const std::string& output = o.operation[3];
        if (const auto refused = vkt::outputRefusal(QFile::decodeName(QByteArray::fromStdString(output)))) {
            err << "vktflash: Cannot create file " << output << ". " << refused->toStdString() << ".\n";
            return Failed;
        }
    }
    if (op == "write" && !o.length.empty()) {
        // The window's Write length field holds whole blocks only; so does --length.
        const std::optional<std::string> aligned = vkt::checkAlignedField(o.length, vkt::WriteLengthAlignment);
        if (!aligned || *aligned != o.length) {
            err << "vktflash: " << vkt::WrongValueText << " (--length " << o.length
                << ": the write length is a whole number of 1024-byte blocks)\n";
            return WrongUse;
        }
    }

    vkt::ConsoleHost host(env.console, o.yes ? vkt::ConsoleHost::Answers::Yes : vkt::ConsoleHost::Answers::Ask);
    const vkt::MessageTable msg = vkt::englishMessages();

    // Whatever can be checked or asked is, before the receiver has to be switched off and on.
    const bool writing = op == "write";
    vkt::WriteFields fields;
    std::optional<vkt::WritePlan> plan;
    if (writing || op == "verify") {
        const std::string& file = o.operation[1];
        fields.address = o.address;
        fields.length = !o.length.empty() ? o.length : writing ? wholeBlocksOf(file) : lengthOf(file);
        fields.autoSize = o.autoSize;
        fields.checkCrc = o.checkCrc;
        // A verify takes its range as the write would: the same address, length and auto size.
        plan = vkt::PrepareWrite(host, msg, *o.model, file, fields);
        if (!plan)
            return Failed;
    }
    if (row->changesFlash) {
        const std::string question =
            op == "erase"           ? msg[vkt::msg::AskErase]
            : op == "erase-sectors" ? sectorQuestion(*sectors, *o.model)
                                    : vkt::writeQuestionText({plan->path, plan->size, static_cast<uint32_t>(plan->address),
                                                              vkt::readImageMarker(plan->path)},
                                                             *o.model);
        if (!o.yes && !env.console.inputIsTerminal) {
            err << question << "\nvktflash: " << op
                << " asks first, and standard input is no terminal to answer on: give --yes to go ahead "
                   "(nothing was sent to the receiver)\n";
            return WrongUse;
        }
        if (!host.question(msg[vkt::msg::Question], question))
            return Failed;
        host.setAnswers(vkt::ConsoleHost::Answers::Answered);
    }

    const std::optional<int> com = comNumber(o.port);
    const std::unique_ptr<vkt::Line> linePtr = env.makeLine([&](int number) {
        return com ? vkt::portDevice(number, vkt::ProfileFile(settingsPath), env.ports()) : o.port;
    });
    vkt::Line& line = *linePtr;
    // From here on a signal stops the routine instead of the program.
    const vkt::StopSignals stops;
    Deadline deadline(line, o.waitSeconds, stops);
    vkt::LinkSession session{line, host, deadline, msg};
    vkt::ConnectOptions options;
    options.portNumber = com.value_or(1);
    options.baudIndex = o.baudIndex;
    options.address = o.address;
    options.folder = vkt::folderHolding(env.folders, QString::fromLatin1(o.model->loaderFile)).toStdString();

    const vkt::ConnectResult result = vkt::Connect(session, *o.model, options);
    bool done = result == vkt::ConnectResult::Ready;
    const uint32_t chipSize = vkt::flashChipSize(host.twoMegabytes);
    if (done && plan && host.twoMegabytes) {
        // Only the identification knows a 2 MB chip: the write's own tests of it, once more, on
        // the file the user was asked about.
        vkt::WriteFields again = fields;
        again.autoSize = false;
        again.checkCrc = false;
        again.twoMegabyteMark = true;
        const std::optional<vkt::FileIdentity> asked = plan->input;
        plan = vkt::PrepareWrite(host, msg, *o.model, plan->path, again);
        if (plan)
            plan->input = asked;
        done = plan.has_value();
    }
    if (done && reading) {
        if (const auto outside = vkt::flashRangeRefusal(*o.model, chipSize, static_cast<uint32_t>(reading->address),
                                                        reading->length)) {
            host.errorBox(*outside + ": nothing was read");
            done = false;
        }
    }
    bool ran = false;   // the operation's routine ran to its end, whatever its outcome
    if (done && op != "id") {
        const vkt::ProfileFile settings(settingsPath);
        auto limit = [&](vkt::PollLimit which) { return [&settings, which] { return vkt::readPollLimit(settings, which); }; };
        if (op == "read") {
            const vkt::ReadResult r = vkt::ReadFlash(session, *reading, o.operation[3]);
            done = r == vkt::ReadResult::Complete;
            ran = r != vkt::ReadResult::Stopped;
        } else if (op == "erase") {
            const vkt::EraseResult r = vkt::EraseChip(session, limit(vkt::PollLimit::ChipErase));
            done = r == vkt::EraseResult::Done;
            ran = r != vkt::EraseResult::Stopped;
        } else if (op == "erase-sectors") {
            const vkt::EraseResult r =
                vkt::EraseSectors(session, *sectors, limit(vkt::PollLimit::SectorErase), chipSize);
            done = r == vkt::EraseResult::Done;
            ran = r != vkt::EraseResult::Stopped;
        } else if (writing) {
            const std::optional<int> verifyDelay = o.verify ? std::optional<int>(o.delay) : std::nullopt;
            const vkt::WriteVerifyResult r =
                vkt::WriteFlashAndVerify(session, *plan, limit(vkt::PollLimit::WriteBlock), verifyDelay);
            done = r.ok();
            ran = r.write != vkt::WriteResult::Stopped && r.verify != vkt::VerifyResult::Stopped;
        } else {
            std::string why;
            const auto expected = vkt::plannedBytes(*plan, why);
            if (!expected)
                host.errorBox(why);
            const vkt::VerifyResult r =
                expected ? vkt::VerifyFlash(session, plan->address, o.delay, *expected) : vkt::VerifyResult::ReadFailed;
            done = r == vkt::VerifyResult::Same;
            ran = r != vkt::VerifyResult::Stopped;
        }
    } else {
        ran = result != vkt::ConnectResult::Stopped;
    }
    // As Exit does: the receiver hears the goodbye unless it never answered the prompting.
    const bool goodbye = line.active() && !deadline.stoppedWhilePrompting;
    if (goodbye) {
        vkt::ExitSequence(line, o.delay, *o.model);
        line.close();
    }
    const std::string what = operationText(op);
    // A signal that came after the routine's last check point still ends the program with its code.
    const int signal = stops.received();
    // Through the host: a progress line still open on the terminal is ended first.
    if (signal != 0) {
        host.errorBox(stops.name() + ": " + (ran ? what + " had ended" : what + " was stopped" + stopConsequence(op)) +
                      (goodbye ? "; the receiver was told goodbye" : "; nothing more was sent"));
        return vkt::StopSignals::exitCode(signal);
    }
    if (deadline.portLost) {
        host.errorBox("the serial port went away during " + what +
                      " (the receiver's adapter unplugged, or the port closed)" + (ran ? "" : stopConsequence(op)));
    } else if (deadline.timedOut) {
        host.errorBox("no answer from the receiver within " + std::to_string(o.waitSeconds) + " s");
    }
    return done ? Done : Failed;
}

int runDeviceCommand(const std::vector<std::string>& words)
{
    const vkt::CliApplication app;
    DeviceEnvironment env;
    env.folders = vkt::programFolders();
    env.console = vkt::Console::standard();
    env.ports = vkt::presentSerialPorts;
    env.makeLine = [](std::function<std::string(int)> device) {
        return std::make_unique<vkt::SerialLine>(std::move(device));
    };
    return runDeviceCommand(words, env);
}
