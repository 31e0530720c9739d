#include "cli/DeviceCommand.h"

#include "cli/CliApplication.h"
#include "cli/ConsoleHost.h"
#include "cli/DeviceDefaults.h"
#include "cli/PortsCommand.h"
#include "cli/StopSignals.h"
#include "core/FileGuard.h"
#include "core/NumberConversion.h"
#include "core/ProfileFile.h"
#include "core/Settings.h"
#include "core/BackupName.h"
#include "link/Backup.h"
#include "link/Connect.h"
#include "link/EraseAndWrite.h"
#include "link/EraseFlash.h"
#include "link/EraseWithBackup.h"
#include "link/ExitSequence.h"
#include "link/FlashRange.h"
#include "link/LinkOptions.h"
#include "link/PortName.h"
#include "link/Questions.h"
#include "link/ReadFlash.h"
#include "link/ReceiverModel.h"
#include "link/SerialLine.h"
#include "link/VerifyFlash.h"
#include "link/WriteFlash.h"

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

constexpr const char* ConnectionText =
    "Connects as the window's Connect does: switch the receiver off, run the command, switch the\n"
    "receiver on. It prompts the boot monitor (at most --wait seconds), uploads the model's loader\n"
    "from the program's folder, moves the line to the chosen rate and names the flash chip; at the\n"
    "end it says goodbye to the receiver as Exit does. The progress of a transfer goes to standard\n"
    "error: one line redrawn in place on a terminal, else a line at every tenth of the way.\n";

constexpr const char* OptionsText =
    "Options, before the operation (the defaults are the window's choices saved in vktflash.ini\n"
    "beside the program; without that file COM1, 38400 baud, Delay 1, the VKR3010 and its address):\n"
    "  --port COMn|PATH   an entry of the window's Port list, COM1..COM5 or 1..5 ('vktflash ports'\n"
    "                     shows the device of each), or a device path\n"
    "  --model MODEL      vkt6010 or vkr3010\n"
    "  --baud RATE        19200, 38400, 57600 or 115200\n"
    "  --delay MS         the Delay: paces a read's receive passes and the goodbye (0 to 10000)\n"
    "  --address ADDR     the flash address: where write and verify start, and what the VKR3010\n"
    "                     identification uses (default: the saved Address when the model is the\n"
    "                     saved one, else the model's own)\n"
    "  --wait SECONDS     how long to prompt the boot monitor (default 60)\n"
    "  --yes              answer yes to every question\n"
    "  --no-backup        erase without reading what goes into the backups folder first\n"
    "\n"
    "The poll limits (EraseTimeout, ErSectTimeout, WriteTimeout) come from vktflash.ini as well.\n"
    "Before erase, erase-sectors, write --erase and restore change the flash, what they erase is read\n"
    "into a file of the backups folder (unless --no-backup), named MODEL-CHIP-ADDRESS-LENGTH-DATE-TIME.bin;\n"
    "the log names it and the 'vktflash restore' command that puts it back. A failed backup erases nothing.\n"
    "A read, write, verify or sector that does not lie inside the flash (4 MB from the model's\n"
    "address, 2 MB on a chip that names itself so) is refused before its command is sent.\n"
    "Exit status: 0 done, 1 the connection or operation failed or a question was answered no,\n"
    "2 wrong usage (so is a question with neither a terminal to answer on nor --yes).\n"
    "SIGINT, SIGTERM or SIGHUP (Ctrl+C or Ctrl+Break on Windows) stops the operation as Exit does:\n"
    "a read is ended, the receiver hears the goodbye, and the exit status is 130, 143 or 129.\n";

struct DeviceOptions {
    bool yes = false;
    bool autoSize = false;
    bool checkCrc = false;
    std::optional<bool> verify;   // --verify, --no-verify; a write verifies unless told not to
    bool backup = true;           // --no-backup
    bool eraseFirst = false;      // write --erase
    bool otherModel = false;      // --other-model
    bool modelGiven = false;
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

enum class SwitchWord { Taken, None, Wrong };

// A switch (an option without a value) into `o`; None for any other word.
SwitchWord takeSwitch(const std::string& w, DeviceOptions& o, std::ostream& err)
{
    if (w == "--yes")
        o.yes = true;
    else if (w == "--auto-size")
        o.autoSize = true;
    else if (w == "--check-crc")
        o.checkCrc = true;
    else if (w == "--verify" || w == "--no-verify") {
        if (o.verify && *o.verify != (w == "--verify")) {
            err << "vktflash: --verify and --no-verify exclude each other\n";
            return SwitchWord::Wrong;
        }
        o.verify = w == "--verify";
    } else if (w == "--no-backup")
        o.backup = false;
    else if (w == "--erase")
        o.eraseFirst = true;
    else if (w == "--other-model")
        o.otherModel = true;
    else
        return SwitchWord::None;
    return SwitchWord::Taken;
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
        const SwitchWord taken = takeSwitch(w, o, err);
        if (taken == SwitchWord::Wrong)
            return std::nullopt;
        if (taken == SwitchWord::None)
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
            o.modelGiven = true;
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
    // A backup names the model it was taken of: a restore connects as that model unless told.
    if (!o.modelGiven && o.operation.size() == 2 && o.operation[0] == "restore")
        if (const auto name = vkt::parseBackupName(QFileInfo(QString::fromStdString(o.operation[1])).fileName()))
            if (const vkt::ReceiverModel* model = vkt::modelNamed(name->model))
                o.model = model;
    // The saved address belongs to the saved model; another model brings its own, as a change of
    // the window's model list does.
    if (o.address.empty())
        o.address = o.model == defaults.model ? defaults.address : std::string(o.model->defaultAddress);
    return o;
}

// COM1..COM5 as the window names them (or only their number, 1..5), or a device path as it is.
std::optional<int> comNumber(const std::string& port)
{
    const bool named = port.size() == 4 && port.rfind("COM", 0) == 0;
    if ((named || port.size() == 1) && port.back() >= '1' && port.back() <= '5')
        return port.back() - '0';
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

// The file's length in whole blocks of 1024, as the Write length field would hold it.
std::string wholeBlocksOf(const std::string& path)
{
    const qint64 size = QFileInfo(vkt::pathFromStd(path)).size();
    return "0x" + vkt::toHex(static_cast<int32_t>(size / 1024 * 1024));
}

// The file's whole length: what a verify compares unless told otherwise.
std::string lengthOf(const std::string& path)
{
    return "0x" + vkt::toHex(static_cast<int32_t>(QFileInfo(vkt::pathFromStd(path)).size()));
}

// One device command as it goes: its options and what its checks made of its arguments.
struct Job {
    explicit Job(const DeviceOptions& options) : o(options) {}

    const DeviceOptions& o;
    QString backups;                           // the backups folder
    std::optional<vkt::SectorFlags> sectors;   // erase-sectors
    std::optional<vkt::ReadOptions> reading;   // read
    vkt::WriteFields fields;                   // write and verify
    std::optional<vkt::WritePlan> plan;        // write, verify and restore
    std::optional<vkt::BackupName> restoring;  // restore
    std::optional<vkt::EraseRegion> region;    // write --erase and restore
};

// What an operation's routine left: whether it succeeded, and whether it ran to its end,
// whatever its outcome.
struct Outcome {
    bool done = false;
    bool ran = false;
};

// What a routine runs with once the receiver is connected.
struct Connected {
    vkt::LinkSession& session;
    vkt::ConsoleHost& host;
    const vkt::ProfileFile& settings;
    uint32_t chipSize;
};

// Checks an operation's arguments before anything is asked or sent: nullopt to go on, else the
// exit status.
using ArgumentCheck = std::optional<int> (*)(Job& job, std::ostream& err);
// Checks or asks what it can before the receiver is switched off and on: false to stop.
using Preparation = bool (*)(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable& msg);
// The question asked before connecting, for an operation that changes the flash.
using Question = std::string (*)(const Job& job, const vkt::MessageTable& msg);
// Once connected: checks what only the identification tells (the chip's size). False to stop.
using Recheck = bool (*)(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable& msg, uint32_t chipSize);
using Routine = Outcome (*)(Job& job, const Connected& c);

std::optional<int> checkSectors(Job& job, std::ostream& err)
{
    if (!job.o.model->sectorErase) {
        err << "vktflash: sectors are erased on the VKT6010 only\n";
        return WrongUse;
    }
    job.sectors = parseSectors(job.o.operation[1], err);
    if (!job.sectors)
        return WrongUse;
    return std::nullopt;
}

std::optional<int> checkRead(Job& job, std::ostream& err)
{
    const DeviceOptions& o = job.o;
    // Checked before anything is sent, as the window does.
    try {
        job.reading = vkt::readOptions(o.operation[1], o.operation[2], std::to_string(o.delay));
        job.reading->model = o.model;
    } catch (const std::exception& e) {
        err << "vktflash: " << e.what() << "\n";
        return WrongUse;
    }
    // Whatever the chip, no range past its largest size can be read; a 2 MB chip is known
    // only once it has named itself.
    if (const auto outside = vkt::flashRangeRefusal(*o.model, vkt::FourMegabyteChip,
                                                    static_cast<uint32_t>(job.reading->address), job.reading->length)) {
        err << "vktflash: " << *outside << ": nothing was read\n";
        return WrongUse;
    }
    // A FIFO would hold the read after its first block, a device swallows it whole.
    const std::string& output = o.operation[3];
    if (const auto refused = vkt::outputRefusal(vkt::pathFromStd(output))) {
        err << "vktflash: Cannot create file " << output << ". " << refused->toStdString() << ".\n";
        return Failed;
    }
    return std::nullopt;
}

std::optional<int> checkWriteLength(Job& job, std::ostream& err)
{
    const std::string& length = job.o.length;
    if (length.empty())
        return std::nullopt;
    // The window's Write length field holds whole blocks only; so does --length.
    const std::optional<std::string> aligned = vkt::checkAlignedField(length, vkt::WriteLengthAlignment);
    if (!aligned || *aligned != length) {
        err << "vktflash: " << vkt::WrongValueText << " (--length " << length
            << ": the write length is a whole number of 1024-byte blocks)\n";
        return WrongUse;
    }
    return std::nullopt;
}

vkt::FlashSpan writeSpan(const vkt::WritePlan& plan)
{
    return {static_cast<uint32_t>(plan.address), static_cast<uint32_t>(vkt::wholeBlocks(plan.size))};
}

// The region an erase before the write takes on a chip of `chipSize`; false after saying why not.
bool planRegion(Job& job, vkt::Host& host, uint32_t chipSize)
{
    std::string why;
    job.region = vkt::eraseRegionFor(*job.o.model, chipSize, writeSpan(*job.plan), why);
    if (!job.region)
        host.errorBox(why + ": nothing was sent");
    return job.region.has_value();
}

// The write's checks of FILE; `fileLength` gives the length when --length does not.
bool preparePlan(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable& msg,
                 std::string (*fileLength)(const std::string&))
{
    const DeviceOptions& o = job.o;
    const std::string& file = o.operation[1];
    job.fields.address = o.address;
    job.fields.length = !o.length.empty() ? o.length : fileLength(file);
    job.fields.autoSize = o.autoSize;
    job.fields.checkCrc = o.checkCrc;
    job.plan = vkt::PrepareWrite(host, msg, *o.model, file, job.fields);
    return job.plan.has_value();
}

bool prepareWrite(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable& msg)
{
    if (!preparePlan(job, host, msg, wholeBlocksOf))
        return false;
    // --yes answers the question; an image for the other receiver needs a word of its own.
    const vkt::ReceiverModel& model = *job.o.model;
    if (const vkt::ReceiverModel* other = vkt::otherModelOfImage(vkt::readImageMarker(job.plan->path), model);
        other && !job.o.otherModel) {
        host.errorBox(job.plan->path + " is an image for the " + std::string(other->name) + ", not for the " +
                      std::string(model.name) + ": nothing was sent (give --other-model as well to write it anyway)");
        return false;
    }
    return !job.o.eraseFirst || planRegion(job, host, vkt::FourMegabyteChip);
}

// The backup's name gives the range; the chip is checked once connected.
bool prepareRestore(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable&)
{
    std::string why;
    std::optional<vkt::RestorePlan> restore =
        vkt::restorePlanOf(job.o.operation[1], *job.o.model, vkt::FourMegabyteChip, why);
    if (!restore) {
        host.errorBox(why + ": nothing was sent");
        return false;
    }
    job.restoring = restore->name;
    job.plan = restore->plan;
    return planRegion(job, host, vkt::FourMegabyteChip);
}

// A verify takes its range as the write would: the same address, length and auto size.
bool prepareVerify(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable& msg)
{
    return preparePlan(job, host, msg, lengthOf);
}

// The rate the line moves to once connected: what the times in the questions are worked out at.
int chosenRate(const DeviceOptions& o)
{
    return vkt::BaudRows[o.baudIndex >= 0 && o.baudIndex < vkt::BaudRowCount ? o.baudIndex : 1].rate;
}

// The chip is not known before the connection: the question names the model, and the backup's
// time is that of the largest chip.
std::string eraseQuestion(const Job& job, const vkt::MessageTable& msg)
{
    std::string question = msg[vkt::msg::AskErase] + " (the whole flash of the " + std::string(job.o.model->name) + ")";
    if (job.o.backup)
        question += "\n\n" + vkt::backupNoteText(vkt::flashBase(*job.o.model), vkt::FourMegabyteChip, chosenRate(job.o));
    return question;
}

std::string sectorsQuestion(const Job& job, const vkt::MessageTable&)
{
    std::string question = vkt::eraseSectorsQuestionText(*job.sectors, *job.o.model);
    if (job.o.backup)
        question += "\n\n" + vkt::sectorsBackupNote(*job.sectors, chosenRate(job.o));
    return question;
}

std::string writeQuestion(const Job& job, const vkt::MessageTable&)
{
    const vkt::WritePlan& plan = *job.plan;
    std::string question = vkt::writeQuestionText(
        {plan.path, plan.size, static_cast<uint32_t>(plan.address), vkt::readImageMarker(plan.path)}, *job.o.model);
    if (job.region)
        question += "\n\n" + vkt::eraseAndWriteText(*job.region, writeSpan(plan), *job.o.model, chosenRate(job.o),
                                                     job.o.backup);
    return question;
}

std::string restoreQuestion(const Job& job, const vkt::MessageTable&)
{
    return vkt::restoreQuestionText(*job.restoring) + "\n\n" +
           vkt::eraseAndWriteText(*job.region, writeSpan(*job.plan), *job.o.model, chosenRate(job.o), job.o.backup);
}

bool recheckPlan(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable& msg, uint32_t)
{
    if (!host.twoMegabytes)
        return true;
    // Only the identification knows a 2 MB chip: the write's own tests of it, once more, on
    // the file the user was asked about.
    vkt::WriteFields again = job.fields;
    again.autoSize = false;
    again.checkCrc = false;
    again.twoMegabyteMark = true;
    const std::optional<vkt::FileIdentity> asked = job.plan->input;
    job.plan = vkt::PrepareWrite(host, msg, *job.o.model, job.plan->path, again);
    if (job.plan)
        job.plan->input = asked;
    return job.plan.has_value() && (!job.region || planRegion(job, host, vkt::TwoMegabyteChip));
}

// Only the identification tells the chip: it must be the one the backup was taken of, and the
// range must lie inside it.
bool recheckRestore(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable&, uint32_t chipSize)
{
    if (const auto refused = vkt::restoreChipRefusal(*job.restoring, host.chipToken)) {
        host.errorBox(*refused);
        return false;
    }
    std::string why;
    const std::optional<vkt::FileIdentity> asked = job.plan->input;
    const std::optional<vkt::RestorePlan> restore = vkt::restorePlanOf(job.o.operation[1], *job.o.model, chipSize, why);
    if (!restore || restore->plan.input != asked) {
        host.errorBox((restore ? "The file " + job.o.operation[1] + " has changed since it was chosen" : why) +
                      ": nothing was erased");
        return false;
    }
    return planRegion(job, host, chipSize);
}

bool recheckReadRange(Job& job, vkt::ConsoleHost& host, const vkt::MessageTable&, uint32_t chipSize)
{
    const vkt::ReadOptions& reading = *job.reading;
    if (const auto outside = vkt::flashRangeRefusal(*job.o.model, chipSize, static_cast<uint32_t>(reading.address),
                                                    reading.length)) {
        host.errorBox(*outside + ": nothing was read");
        return false;
    }
    return true;
}

vkt::PollLimitReader pollLimit(const vkt::ProfileFile& settings, vkt::PollLimit which)
{
    return [&settings, which] { return vkt::readPollLimit(settings, which); };
}

Outcome runRead(Job& job, const Connected& c)
{
    const vkt::ReadResult r = vkt::ReadFlash(c.session, *job.reading, job.o.operation[3]);
    return {r == vkt::ReadResult::Complete, r != vkt::ReadResult::Stopped};
}

// Where the backups of this run go, and what they are named after.
vkt::BackupPlace backupPlace(const Job& job, const Connected& c)
{
    vkt::BackupPlace place;
    place.folder = job.backups;
    place.model = std::string(job.o.model->name);
    place.chip = c.host.chipToken;
    place.delay = job.o.delay;
    place.keep = job.o.backup;
    return place;
}

Outcome eraseOutcome(vkt::EraseResult r) { return {r == vkt::EraseResult::Done, r != vkt::EraseResult::Stopped}; }

Outcome writeOutcome(const vkt::WriteVerifyResult& r)
{
    return {r.ok(), r.write != vkt::WriteResult::Stopped && r.verify != vkt::VerifyResult::Stopped};
}

Outcome runErase(Job& job, const Connected& c)
{
    const vkt::BackupPlace place = backupPlace(job, c);
    return eraseOutcome(vkt::EraseChipWithBackup(c.session, pollLimit(c.settings, vkt::PollLimit::ChipErase), {},
                                                 job.o.backup ? &place : nullptr, *job.o.model, c.chipSize));
}

Outcome runEraseSectors(Job& job, const Connected& c)
{
    const vkt::BackupPlace place = backupPlace(job, c);
    return eraseOutcome(vkt::EraseSectorsWithBackup(c.session, *job.sectors,
                                                    pollLimit(c.settings, vkt::PollLimit::SectorErase), c.chipSize,
                                                    job.o.backup ? &place : nullptr));
}

// Backs up and erases what the write needs, writes, and compares the whole region.
Outcome runEraseAndWrite(Job& job, const Connected& c)
{
    vkt::EraseAndWriteJob run;
    run.plan = *job.plan;
    run.region = *job.region;
    run.backup = backupPlace(job, c);
    run.delay = job.o.delay;
    run.limits = [&settings = c.settings](vkt::PollLimit which) { return vkt::readPollLimit(settings, which); };
    return writeOutcome(vkt::EraseAndWrite(c.session, run));
}

Outcome runWrite(Job& job, const Connected& c)
{
    if (job.region)
        return runEraseAndWrite(job, c);
    const std::optional<int> verifyDelay = job.o.verify.value_or(true) ? std::optional<int>(job.o.delay) : std::nullopt;
    return writeOutcome(
        vkt::WriteFlashAndVerify(c.session, *job.plan, pollLimit(c.settings, vkt::PollLimit::WriteBlock), verifyDelay));
}

Outcome runVerify(Job& job, const Connected& c)
{
    std::string why;
    const auto expected = vkt::plannedBytes(*job.plan, why);
    if (!expected)
        c.host.errorBox(why);
    const vkt::VerifyResult r =
        expected ? vkt::VerifyFlash(c.session, job.plan->address, job.o.delay, *expected) : vkt::VerifyResult::ReadFailed;
    return {r == vkt::VerifyResult::Same, r != vkt::VerifyResult::Stopped};
}

struct OperationRow {
    std::string_view name;
    std::string_view synopsis;
    std::size_t words;          // with the name
    bool takesVerify;           // --verify, --no-verify, --erase and --other-model go with it
    bool takesBackup;           // --no-backup goes with it
    ArgumentCheck check;        // none: the arguments need no check
    Preparation prepare;        // none: nothing to prepare
    Question question;          // asks before it connects; none: asks nothing
    Recheck recheck;            // none: nothing to check once connected
    Routine run;                // none: connecting is all it does
    std::string_view what;      // "the read": what stopped, for the lines after it
    std::string_view stopLeaves;   // what a stop left behind, for the line that says why it came
    const char* about;
};

constexpr OperationRow Operations[] = {
    {"id", "id", 1, false, false, nullptr, nullptr, nullptr, nullptr, nullptr, "the connection", "",
     "Connects and names the flash chip: its manufacturer and device codes, as Connect shows them.\n"},
    {"read", "read ADDR LEN FILE", 4, false, false, checkRead, nullptr, nullptr, recheckReadRange, runRead, "the read", "",
     "Reads LEN bytes of the flash from ADDR into FILE, as Read does; a block that arrives damaged\n"
     "is asked for again. The Delay paces each receive pass.\n"},
    {"erase", "erase [--no-backup]", 1, false, true, nullptr, nullptr, eraseQuestion, nullptr, runErase, "the erase",
     "; the flash may be partly erased",
     "Erases the whole flash chip, as Erase chip does, after reading it into the backups folder\n"
     "(unless --no-backup). Before it connects it asks \"Do you want to clear flash?\" with the\n"
     "backup's time: answer on the terminal, or give --yes. With neither a terminal to answer on\n"
     "nor --yes it refuses before anything is sent.\n"},
    {"erase-sectors", "erase-sectors LIST [--no-backup]", 2, false, true, checkSectors, nullptr, sectorsQuestion,
     nullptr, runEraseSectors, "the sector erase", "; the flash may be partly erased",
     "VKT6010 only: erases the sectors of LIST, indexes 0..34 as in the sector dialog, e.g. 0,1,26,\n"
     "after reading each run of neighbouring sectors into a backup file (unless --no-backup). It\n"
     "asks before it connects, as erase does.\n"},
    {"write",
     "write FILE [--auto-size] [--check-crc] [--length LEN] [--no-verify] [--erase [--no-backup]] [--other-model]",
     2, true, true, checkWriteLength, prepareWrite, writeQuestion, recheckPlan, runWrite, "the write",
     "; the flash may hold only the first part of the file",
     "Writes FILE into the flash at --address, as Write does, then reads the written range back\n"
     "and compares it (unless --no-verify: the log then says the flash was not read back). The\n"
     "length is LEN (default: the file's length in whole blocks of 1024 bytes), or with --auto-size\n"
     "the image's own length and the address of the model it is made for. --check-crc checks both\n"
     "CRCs first. The write does not erase: flash that is not erased keeps bits the file needs set,\n"
     "and the verify fails. --erase erases first what the write needs: the sectors the range\n"
     "touches on the VKT6010, the whole chip on the VKR3010. What is erased is read first (and kept\n"
     "in the backups folder unless --no-backup; outside the range it is always kept), written back\n"
     "around the file and compared, so nothing outside the range changes. Before it connects it\n"
     "asks \"Write FILE (0x... bytes) to 0x... of the MODEL?\": answer on the terminal, or give\n"
     "--yes. With neither it refuses before anything is sent. An image made for the other model is\n"
     "refused unless --other-model is given as well.\n"},
    {"restore", "restore FILE [--no-backup]", 2, false, true, nullptr, prepareRestore, restoreQuestion,
     recheckRestore, runWrite, "the restore", "; the flash may hold only part of the backup",
     "Puts a backup file back: its name (MODEL-CHIP-ADDRESS-LENGTH-DATE-TIME.bin, as the backups\n"
     "folder holds them) gives the model (unless --model), the flash chip and the range. Once\n"
     "connected, the chip must be the one the backup was taken of. It erases what the range covers\n"
     "(its sectors on the VKT6010, the whole chip on the VKR3010), reads it into a new backup first\n"
     "(unless --no-backup), writes the file, and compares the whole erased region. It asks before it\n"
     "connects, as write does.\n"},
    {"verify", "verify FILE [--auto-size] [--length LEN]", 2, false, false, nullptr, prepareVerify, nullptr,
     recheckPlan, runVerify, "the verify", "",
     "Compares the flash at --address with FILE, writing nothing. The length is LEN (default: the\n"
     "file's length), or the image's own with --auto-size. Exit status 1 when they differ.\n"},
};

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

// The arguments' checks, in the order the command line has always been checked: nullopt to go
// on, else the exit status.
std::optional<int> checkArguments(const OperationRow& row, Job& job, std::ostream& err)
{
    const DeviceOptions& o = job.o;
    if ((o.verify || o.eraseFirst || o.otherModel) && !row.takesVerify) {
        err << "vktflash: --verify, --no-verify, --erase and --other-model go with write\n";
        return WrongUse;
    }
    if (!o.backup && (!row.takesBackup || (row.takesVerify && !o.eraseFirst))) {
        err << "vktflash: --no-backup goes with erase, erase-sectors, write --erase and restore\n";
        return WrongUse;
    }
    if (o.eraseFirst && o.verify == false) {
        err << "vktflash: write --erase always compares what it wrote: --no-verify does not go with it\n";
        return WrongUse;
    }
    return row.check ? row.check(job, err) : std::nullopt;
}

// The question of an operation that changes the flash, asked before it connects: nullopt to go
// on, else the exit status.
std::optional<int> askFirst(const OperationRow& row, const Job& job, const DeviceEnvironment& env,
                            vkt::ConsoleHost& host, const vkt::MessageTable& msg)
{
    if (!row.question)
        return std::nullopt;
    const std::string question = row.question(job, msg);
    if (!job.o.yes && !env.console.inputIsTerminal) {
        *env.console.err << question << "\nvktflash: " << row.name
                         << " asks first, and standard input is no terminal to answer on: give --yes to go ahead "
                            "(nothing was sent to the receiver)\n";
        return WrongUse;
    }
    if (!host.question(msg[vkt::msg::Question], question))
        return Failed;
    host.setAnswers(vkt::ConsoleHost::Answers::Answered);
    return std::nullopt;
}

vkt::ConnectOptions connectOptions(const DeviceOptions& o, std::optional<int> com, const vkt::ProgramFolders& folders)
{
    vkt::ConnectOptions options;
    options.portNumber = com.value_or(1);
    options.baudIndex = o.baudIndex;
    options.address = o.address;
    options.folder = vkt::folderHolding(folders, QString::fromLatin1(o.model->loaderFile)).toStdString();
    return options;
}

// After Connect: what only the identification tells is checked, then the operation's routine runs.
Outcome runConnected(const OperationRow& row, Job& job, vkt::LinkSession& session, vkt::ConsoleHost& host,
                     vkt::ConnectResult result, const std::string& settingsPath)
{
    bool done = result == vkt::ConnectResult::Ready;
    const uint32_t chipSize = vkt::flashChipSize(host.twoMegabytes);
    if (done && row.recheck)
        done = row.recheck(job, host, session.msg, chipSize);
    if (!done || !row.run)
        return {done, result != vkt::ConnectResult::Stopped};
    const vkt::ProfileFile settings(settingsPath);
    return row.run(job, Connected{session, host, settings, chipSize});
}

// The lines after the routine: why it stopped, if it did, and the exit status.
int reportEnd(const OperationRow& row, Outcome outcome, bool goodbye, const vkt::StopSignals& stops,
              const Deadline& deadline, vkt::ConsoleHost& host, int waitSeconds)
{
    const std::string what(row.what);
    const std::string stopLeaves(row.stopLeaves);
    // A signal that came after the routine's last check point still ends the program with its code.
    const int signal = stops.received();
    // Through the host: a progress line still open on the terminal is ended first.
    if (signal != 0) {
        host.errorBox(stops.name() + ": " + (outcome.ran ? what + " had ended" : what + " was stopped" + stopLeaves) +
                      (goodbye ? "; the receiver was told goodbye" : "; nothing more was sent"));
        return vkt::StopSignals::exitCode(signal);
    }
    if (deadline.portLost) {
        host.errorBox("the serial port went away during " + what +
                      " (the receiver's adapter unplugged, or the port closed)" + (outcome.ran ? "" : stopLeaves));
    } else if (deadline.timedOut) {
        host.errorBox("no answer from the receiver within " + std::to_string(waitSeconds) + " s");
    }
    return outcome.done ? Done : Failed;
}

// Switches the line on, connects, runs the operation and says goodbye, as the window does.
int runOnReceiver(const OperationRow& row, Job& job, const DeviceEnvironment& env, vkt::ConsoleHost& host,
                  const vkt::MessageTable& msg, const std::string& settingsPath)
{
    const DeviceOptions& o = job.o;
    const std::optional<int> com = comNumber(o.port);
    const std::unique_ptr<vkt::Line> linePtr = env.makeLine([&](int number) {
        return com ? vkt::portDevice(number, vkt::ProfileFile(settingsPath), env.ports()) : o.port;
    });
    vkt::Line& line = *linePtr;
    // From here on a signal stops the routine instead of the program.
    const vkt::StopSignals stops;
    Deadline deadline(line, o.waitSeconds, stops);
    vkt::LinkSession session{line, host, deadline, msg};
    const vkt::ConnectResult result = vkt::Connect(session, *o.model, connectOptions(o, com, env.folders));
    if (result == vkt::ConnectResult::PortFailed)
        host.errorBox(presentPortsHint(settingsPath, env.ports()));
    const Outcome outcome = runConnected(row, job, session, host, result, settingsPath);
    // As Exit does: the receiver hears the goodbye unless it never answered the prompting.
    const bool goodbye = line.active() && !deadline.stoppedWhilePrompting;
    if (goodbye) {
        vkt::ExitSequence(line, o.delay, *o.model);
        line.close();
    }
    return reportEnd(row, outcome, goodbye, stops, deadline, host, o.waitSeconds);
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
        err << "vktflash: name one operation with its arguments: id, read, erase, erase-sectors, write, restore, "
               "verify\n";
        return WrongUse;
    }
    Job job(o);
    job.backups = vkt::backupsFolder(env.folders.settings, env.folders.user);
    if (const auto status = checkArguments(*row, job, err))
        return *status;

    vkt::ConsoleHost host(env.console, o.yes ? vkt::ConsoleHost::Answers::Yes : vkt::ConsoleHost::Answers::Ask);
    const vkt::MessageTable msg = vkt::englishMessages();

    // Whatever can be checked or asked is, before the receiver has to be switched off and on.
    if (row->prepare && !row->prepare(job, host, msg))
        return Failed;
    if (const auto status = askFirst(*row, job, env, host, msg))
        return *status;
    return runOnReceiver(*row, job, env, host, msg, settingsPath);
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
