// vktflash pack, unpack and make-template: the pack window's two operations on the command line.

#include "cli/PackCommands.h"

#include "cli/CliApplication.h"
#include "core/FileGuard.h"
#include "core/FileReplace.h"
#include "core/NumberConversion.h"
#include "core/ProgramFolder.h"
#include "tools/Packer.h"
#include "tools/PackTemplate.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int WrongUse = 2;

constexpr const char* PackUsage =
    "Usage: vktflash pack [--version 6010] [--id 0x0377] [--template PATH] INPUT OUTPUT\n"
    "\n"
    "Packs the plain firmware image INPUT into the packed file OUTPUT, on the first 0x5F00 bytes\n"
    "of the template (default: vktpack.bin in the program's folder), as the Pack window does.\n"
    "  --version  four characters; non-digits become 0, any other length gives 6010\n"
    "  --id       the software ID, decimal or hex (0x or $); text that is no number gives 0x378\n"
    "Prints the window's result line. OUTPUT is replaced only when the pack succeeds, keeping its\n"
    "owner and mode; it must not be INPUT or the template, nor a device, FIFO or folder.\n"
    "Exit status: 0 packed, 1 not packed, 2 wrong usage.\n";

constexpr const char* UnpackUsage =
    "Usage: vktflash unpack [--offset auto|OFFSET] INPUT OUTPUT\n"
    "\n"
    "Unpacks the packed file INPUT into the plain image OUTPUT, as the Unpack button does.\n"
    "  --offset auto    (default) the data offset is searched from 0x47E0; 0x4800 if not found\n"
    "  --offset OFFSET  the data offset, decimal or hex (0x or $)\n"
    "Prints the window's result line. OUTPUT is replaced only when the unpack succeeds, keeping its\n"
    "owner and mode; it must not be INPUT, nor a device, FIFO or folder. When the stream breaks\n"
    "off, what was unpacked before is kept as OUTPUT.partial.\n"
    "Exit status: 0 unpacked, 1 not unpacked, 2 wrong usage.\n";

constexpr const char* MakeTemplateUsage =
    "Usage: vktflash make-template OUTPUT\n"
    "\n"
    "Writes the project's own pack template (for tests and demonstrations; the real vktpack.bin\n"
    "is the user's): body offset 32, model marker 0xB0, 0xFF just before the data offset 0x5F00,\n"
    "and a fixed pattern elsewhere. OUTPUT is replaced only once the template is whole.\n"
    "Exit status: 0 written, 1 not written, 2 wrong usage.\n";

// Describes one command to readWords, which needs no knowledge of its own about pack, unpack or
// make-template.
struct Command {
    const char* name;
    const char* usage;
    // Names without the leading dashes, the form readWords compares.
    std::vector<std::string> options;   // each takes a value
    // The exact number of file names, neither a minimum nor a maximum.
    std::size_t files;
};

// The options are keyed by name, so a repeated option keeps its last value. The files stay in the
// order typed, which is what tells input from output.
struct Words {
    std::map<std::string, std::string> options;
    std::vector<QString> files;
};

int wrongUse(const Command& command, std::ostream& err, const std::string& what)
{
    err << "vktflash " << command.name << ": " << what << "\n" << command.usage;
    return WrongUse;
}

QString pathArg(const std::string& arg)
{
    return vkt::pathFromStd(arg);
}

// The words sorted into options and files; an exit code instead when they ask for help or are
// wrong.
std::optional<Words> readWords(const Command& command, const std::vector<std::string>& args, std::ostream& out,
                               std::ostream& err, int& exitCode)
{
    // `exitCode` is set on each path that returns nothing and left alone on success, so callers
    // read it only when there are no words.
    Words words;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty word and a lone "-" count as file names, as does each word after "--".
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            words.files.push_back(pathArg(arg));
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            out << command.usage;
            exitCode = Done;
            return std::nullopt;
        }
        // For "--id=0x0377" the equals sign is at 4, so the name is the 4 - 2 = 2 characters from
        // position 2, "id". Without an equals sign the name is the whole rest of the word.
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        // The name was cut two characters in whatever the word began with; without this test
        // "-xid" would pass as the option "id".
        bool known = arg.rfind("--", 0) == 0;
        known = known && std::find(command.options.begin(), command.options.end(), name) != command.options.end();
        if (!known) {
            exitCode = wrongUse(command, err, "unknown option '" + arg + "'");
            return std::nullopt;
        }
        // Only the first equals sign splits, so a value may hold more of them, and "--id=" gives
        // an empty value.
        if (equals != std::string::npos) {
            words.options[name] = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next word is the value whatever it looks like, even when it begins with a dash,
            // and the increment keeps it from being read as a file name.
            words.options[name] = args[++i];
        } else {
            exitCode = wrongUse(command, err, "--" + name + " needs a value");
            return std::nullopt;
        }
    }
    // Tested after the loop, so a help word is honoured even when the number of names is wrong.
    if (words.files.size() != command.files) {
        exitCode = wrongUse(command, err,
                            "expected " + std::to_string(command.files) + " file names, got " +
                                std::to_string(words.files.size()));
        return std::nullopt;
    }
    return words;
}

// Boxes become lines on the error stream; the Info text is printed once, at the end.
class ConsoleObserver : public vkt::pack::Observer {
public:
    explicit ConsoleObserver(std::ostream& err) : err_(err) {}
    void errorBox(const QString& text) override { err_ << text.toUtf8().constData() << "\n"; }
    void warningBox(const QString& text) override { err_ << "Warning: " << text.toUtf8().constData() << "\n"; }

private:
    // Borrowed: the stream must outlive the observer, which each command creates on its own stack.
    std::ostream& err_;
};

// The result line; a file that could not be used is named in it with the system's reason.
int finish(const vkt::pack::Outcome& outcome, std::ostream& out)
{
    // Printed on the output stream for a failure as well; the boxes have gone to the error stream
    // by then. Success is the only result that gives status 0.
    out << vkt::pack::finalInfoWithProblem(outcome).toUtf8().constData() << "\n";
    return outcome.result == vkt::pack::Success ? Done : Failed;
}

// vktpack.bin is looked for where the window looks (the user's folder, else the program's). That needs the
// application object, which the command line otherwise does without.
QString defaultTemplatePath()
{
    // Has to exist before programFolders is called, and lives until the path has been built.
    const vkt::CliApplication app;
    return vkt::programFilePath(vkt::programFolders(), QString::fromLatin1(vkt::pack::TemplateName));
}

} // namespace

int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const Command command{"pack", PackUsage, {"version", "id", "template"}, 2};
    int exitCode = Done;
    const std::optional<Words> words = readWords(command, args, out, err, exitCode);
    if (!words)
        return exitCode;
    vkt::pack::PackRequest request;
    // Keeps an option that was not given apart from one given as empty text: without a value,
    // value_or below keeps the default in the request, while "--id=" replaces it with an empty
    // string.
    const auto option = [&](const char* name) -> std::optional<QString> {
        const auto found = words->options.find(name);
        if (found == words->options.end())
            return std::nullopt;
        return pathArg(found->second);
    };
    // Here empty text and no option mean the same: both lead to the default template.
    request.templatePath = option("template").value_or(QString());
    if (request.templatePath.isEmpty())
        request.templatePath = defaultTemplatePath();
    // The first thing a new user meets (the template is no part of the build): one line saying
    // what to do, rather than the window's box and the result line.
    if (vkt::fileStatus(request.templatePath).kind == vkt::FileKind::Missing) {
        err << "vktflash pack: no pack template at " << QFile::encodeName(request.templatePath).constData()
            << "; write one with 'vktflash make-template FILE' and give it with '--template FILE'\n";
        return Failed;
    }
    // Both go on as text without a test, so an odd version or ID is no wrong usage here, unlike
    // the offset of unpack.
    request.version = option("version").value_or(request.version);
    request.softwareId = option("id").value_or(request.softwareId);
    request.input = words->files[0];
    request.output = words->files[1];
    ConsoleObserver observer(err);
    return finish(vkt::pack::packFile(request, observer), out);
}

int runUnpackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const Command command{"unpack", UnpackUsage, {"offset"}, 2};
    int exitCode = Done;
    const std::optional<Words> words = readWords(command, args, out, err, exitCode);
    if (!words)
        return exitCode;
    vkt::pack::UnpackRequest request;
    request.input = words->files[0];
    request.output = words->files[1];
    // "auto" acts like leaving the option out: the request keeps its own settings. The comparison
    // is exact, so "AUTO" goes on to the number test.
    if (const auto found = words->options.find("offset"); found != words->options.end() && found->second != "auto") {
        // The window falls back to 0x4800 on text that is no number; typed here, it is a mistake.
        if (!vkt::tryStrToInt(found->second))
            return wrongUse(command, err, "'" + found->second + "' is no offset");
        // The two fields belong together: the search is switched off and the typed text takes its
        // place. The number found by the test is dropped, and the text itself is handed on.
        request.autoOffset = false;
        request.offset = pathArg(found->second);
    }
    ConsoleObserver observer(err);
    return finish(vkt::pack::unpackFile(request, observer), out);
}

// The option list is empty, so apart from the help words and "--" a word with a leading dash is
// refused as unknown.
int runMakeTemplateCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const Command command{"make-template", MakeTemplateUsage, {}, 1};
    int exitCode = Done;
    const std::optional<Words> words = readWords(command, args, out, err, exitCode);
    if (!words)
        return exitCode;
    const QString& output = words->files[0];
    // Built whole in memory before the output is touched. It has to stay alive through the replace
    // below, whose string_view only points into it.
    const QByteArray bytes = vkt::pack::makeTemplate();
    // Whole or not at all: the old file stays as it was unless the new content is on the disk.
    std::optional<QString> failure = vkt::outputRefusal(output);
    // A refusal of the output path comes first, and then nothing is written. Both kinds of failure
    // end in the one message below.
    if (!failure) {
        // The view carries its length, so a zero byte in the template does not end it.
        const vkt::ReplaceResult replaced =
            vkt::replaceFileContent(vkt::pathToStd(output), std::string_view(bytes.constData(), bytes.size()));
        // The reason is read in the local 8-bit encoding and printed in the same one, so it can
        // share a QString with the refusal text.
        if (!replaced.ok)
            failure = QString::fromLocal8Bit(replaced.reason);
    }
    if (failure) {
        // encodeName gives the name in the bytes the file system uses, not in a form converted for
        // display.
        err << "vktflash make-template: cannot write " << QFile::encodeName(output).constData() << ": "
            << failure->toLocal8Bit().constData() << "\n";
        return Failed;
    }
    out << "Wrote " << QFile::encodeName(output).constData() << " (" << bytes.size()
        << " bytes): the project's own pack template.\n";
    return Done;
}

// Binds the command to the standard streams and flushes the result line before the code is
// returned.
int runPackCommand(const std::vector<std::string>& args)
{
    const int code = runPackCommand(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}

int runUnpackCommand(const std::vector<std::string>& args)
{
    const int code = runUnpackCommand(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}

int runMakeTemplateCommand(const std::vector<std::string>& args)
{
    const int code = runMakeTemplateCommand(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
