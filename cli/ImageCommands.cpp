// vktflash check and repair: the Info window's findings and its Repair button on the command line.

#include "cli/ImageCommands.h"

#include "core/FileGuard.h"
#include "core/MessageCatalogue.h"
#include "tools/FileCheck.h"
#include "tools/FileRepair.h"

#include <QFile>
#include <QString>

#include <iostream>
#include <optional>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
// Also the code when checkFile throws, so status 1 from check is kept for a file that was read and
// found unsound.
constexpr int WrongUse = 2;

constexpr const char* CheckUsage =
    "Usage: vktflash check FILE\n"
    "\n"
    "Checks the firmware file FILE as the Info window does and prints its findings, one a line:\n"
    "  File:     the file's name\n"
    "  Status:   OK, Wrong size or Wrong CRC\n"
    "  Size:     the header's size field\n"
    "  Version:  the version string and the model\n"
    "  CRC 1:    OK or Wrong: the CRC of the body\n"
    "  CRC 2:    OK or Wrong: the CRC of the header\n"
    "  Minimum:  the smallest write size that holds the image\n"
    "  Maximum:  the file's length rounded down to a whole block\n"
    "A value the file does not give reads \"---\".\n"
    "\n"
    "Exit status: 0 the file is sound, 1 it is not, 2 wrong usage or a file that cannot be read.\n";

constexpr const char* RepairUsage =
    "Usage: vktflash repair FILE\n"
    "\n"
    "Writes the right CRC 1 and CRC 2 into the header of the firmware file FILE (bytes 16 to 23;\n"
    "no other byte changes) and prints the state of both CRCs. A sound file is left as it is; so is\n"
    "a file that cannot be repaired. The repaired file replaces FILE only once it is whole.\n"
    "\n"
    "Exit status: 0 both CRCs are right, 1 the file cannot be repaired (wrong size, read-only,\n"
    "not writable, or a body that runs past the end of the file), 2 wrong usage or a file that\n"
    "cannot be read.\n";

// What the shared helpers need to speak for either command: the name that begins an error line,
// and the usage text for help and mistakes.
struct Command {
    const char* name;
    const char* usage;
};

int wrongUse(const Command& command, std::ostream& err, const std::string& what)
{
    err << "vktflash " << command.name << ": " << what << "\n" << command.usage;
    return WrongUse;
}

// The one FILE the command takes; no path when the words ask for help or are wrong.
struct FileArgument {
    std::optional<QString> path;
    int exitCode = Done;
};

FileArgument fileArgument(const Command& command, const std::vector<std::string>& args,
                          std::ostream& out, std::ostream& err)
{
    std::vector<std::string> files;
    bool optionsEnd = false;
    for (const std::string& arg : args) {
        if (optionsEnd) {
            files.push_back(arg);
        } else if (arg == "--help" || arg == "-h") {
            out << command.usage;
            return {};
        } else if (arg == "--") {
            optionsEnd = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return {std::nullopt, wrongUse(command, err, "unknown option '" + arg + "'")};
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1)
        return {std::nullopt, wrongUse(command, err, "expected 1 file name, got " + std::to_string(files.size()))};
    return {vkt::pathFromStd(files[0])};
}

// The slot indexes the catalogue directly; the callers here pass constants from vkt::msg.
QString message(int slot)
{
    return QString::fromStdString(vkt::englishMessages()[slot]);
}

void line(std::ostream& out, const char* label, const QString& value)
{
    // The temporary from toUtf8 lives until the end of the statement, so its pointer stays good
    // while the stream reads it.
    out << label << ": " << value.toUtf8().constData() << "\n";
}

// Prints the text of a FileError and turns it into an empty result, so the callers test `found`
// and need no handler of their own. Other exceptions pass through.
std::optional<vkt::FileCheck> check(const Command& command, const QString& path, std::ostream& err)
{
    try {
        return vkt::checkFile(path);
    } catch (const vkt::FileError& e) {
        err << "vktflash " << command.name << ": " << e.what() << "\n";
        return std::nullopt;
    }
}

// The command's one file argument and what the file check found in it; without `found` the
// command ends with `exitCode` (help shown, wrong usage, or the file could not be read).
struct CheckedFile {
    QString path;
    std::optional<vkt::FileCheck> found;
    int exitCode = Done;
};

CheckedFile checkedFile(const Command& command, const std::vector<std::string>& args, std::ostream& out,
                        std::ostream& err)
{
    const FileArgument argument = fileArgument(command, args, out, err);
    if (!argument.path)
        return {{}, std::nullopt, argument.exitCode};
    // Reached only with exactly one accepted name: help and wrong words have returned above
    // without opening a file. `exitCode` starts as Done and matters to the callers only when
    // `found` is empty.
    CheckedFile file{*argument.path, check(command, *argument.path, err), Done};
    if (!file.found)
        file.exitCode = WrongUse;
    return file;
}

} // namespace

// A file that could be read gets all eight lines, sound or not; only the exit status tells the two
// apart.
int runCheckCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const CheckedFile file = checkedFile(Command{"check", CheckUsage}, args, out, err);
    if (!file.found)
        return file.exitCode;
    const std::optional<vkt::FileCheck>& found = file.found;

    const vkt::CheckTexts texts = vkt::checkTexts(*found, message(vkt::msg::WrongS), message(vkt::msg::Wrong));
    line(out, "File", found->fileName);
    line(out, "Status", texts.status);
    line(out, "Size", texts.size);
    line(out, "Version", texts.version);
    line(out, "CRC 1", texts.crc1);
    line(out, "CRC 2", texts.crc2);
    line(out, "Minimum", texts.minimum);
    line(out, "Maximum", texts.maximum);
    return found->outcome == vkt::CheckOutcome::Sound ? Done : Failed;
}

// Takes the hopeless cases first: a wrong size, then a body that runs past the end. Only after
// both is a wrong CRC repaired. A file with none of these is not written and goes straight to the
// two closing lines.
int runRepairCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const CheckedFile file = checkedFile(Command{"repair", RepairUsage}, args, out, err);
    if (!file.found)
        return file.exitCode;
    const QString& path = file.path;
    const std::optional<vkt::FileCheck>& found = file.found;

    const std::string name = vkt::pathToStd(path);
    // Ends before any CRC line is printed, so standard output stays empty and the reason goes to
    // the error stream.
    if (found->outcome == vkt::CheckOutcome::WrongSize) {
        err << "vktflash repair: " << name << ": " << message(vkt::msg::WrongS).toStdString()
            << "; the file holds no image whose CRCs could be repaired.\n";
        return Failed;
    }
    const QString wrong = message(vkt::msg::Wrong);
    // CRC 1 cannot be made right over a body the file does not hold: nothing is written, and the
    // CRCs are said as the check found them.
    if (!found->bodyInFile) {
        line(out, "CRC 1", wrong);
        line(out, "CRC 2", found->crc2Right ? vkt::RightText : wrong);
        err << "vktflash repair: " << name
            << ": the body runs past the end of the file, so CRC 1 cannot be made right; the file was left as it was.\n";
        return Failed;
    }
    // The value for CRC 1 was filled in by the check, so the repair has to follow it and use the
    // same path.
    if (found->outcome == vkt::CheckOutcome::WrongCrc) {
        try {
            vkt::repairFile(path, found->crc1Value);
        } catch (const vkt::FileError& e) {
            // A FileError here gives 1, while one from the check gives 2: by now the file has been
            // read, and it is the repair that failed.
            err << "vktflash repair: " << e.what() << "\n";
            return Failed;
        }
    }
    // Fixed text, not a second check: this point is reached when there was no wrong CRC to repair
    // or when repairFile returned without throwing.
    line(out, "CRC 1", vkt::RightText);
    line(out, "CRC 2", vkt::RightText);
    return Done;
}

// Runs the command on the standard streams. Only std::cout is flushed, because std::cerr writes
// out after each output operation by itself.
int runCheckCommand(const std::vector<std::string>& args)
{
    const int code = runCheckCommand(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}

int runRepairCommand(const std::vector<std::string>& args)
{
    const int code = runRepairCommand(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
