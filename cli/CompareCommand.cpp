// vktflash compare: the compare window's report on the command line.

#include "cli/CompareCommand.h"
#include "core/FileGuard.h"
#include "tools/CompareFiles.h"

#include <QString>

#include <iostream>

namespace {

// Parses the words into a block size and two file names, opens both files, then prints the lines
// and the status that compareSources hands back. Each way out returns one of these three codes,
// and nothing is opened until the whole command line has been accepted. The overload without
// streams runs the same code on the process's own.
constexpr int Equal = 0;
constexpr int NotEqual = 1;
constexpr int WrongUse = 2;

constexpr const char* Usage =
    "Usage: vktflash compare [--block SIZE] FILE1 FILE2\n"
    "\n"
    "Compares the two files in blocks of SIZE bytes (default 64; text that is no number, and\n"
    "sizes below 1, also give 64) and lists the offsets of the blocks that differ, at most 502,\n"
    "then the number of differing blocks.\n"
    "Exit status: 0 equal, 1 different or not compared (a file cannot be opened or read), 2 wrong usage.\n";

int wrongUse(std::ostream& err, const std::string& what)
{
    err << "vktflash compare: " << what << "\n" << Usage;
    return WrongUse;
}

} // namespace

int runCompareCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Kept as text, the default included, so that blockSizeFromText alone decides what a bad size
    // becomes.
    std::string blockText = std::to_string(vkt::DefaultBlockSize);
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out << Usage;
            return Equal;
        }
        if (arg == "--block") {
            // Takes the next word whatever it is: in "--block --help" the size text is "--help"
            // and no help is printed.
            if (++i == args.size())
                return wrongUse(err, "--block needs a size");
            blockText = args[i];
        } else if (arg.rfind("--block=", 0) == 0) {
            blockText = arg.substr(8);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" has size 1, so it passes as a file name; a name such as "-x" has to be
            // given as "./-x".
            return wrongUse(err, "unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2)
        return wrongUse(err, "expected 2 file names, got " + std::to_string(files.size()));

    vkt::FileSource first(vkt::pathFromStd(files[0]));
    vkt::FileSource second(vkt::pathFromStd(files[1]));
    // The pairs hold pointers because an initializer list copies its elements. The first file that
    // fails to open ends the command, so the second is then not tried.
    for (const auto& [source, name] : {std::pair{&first, &files[0]}, std::pair{&second, &files[1]}}) {
        if (!source->open()) {
            err << *name << ": Can't open file.\n";
            return NotEqual;
        }
    }

    const vkt::CompareResult result = vkt::compareSources(first, second, vkt::blockSizeFromText(blockText));
    for (const std::string& line : result.lines)
        out << line << "\n";
    out << result.status << "\n";
    return result.identical() ? Equal : NotEqual;
}

int runCompareCommand(const std::vector<std::string>& args)
{
    const int code = runCompareCommand(args, std::cout, std::cerr);
    // Pushes out any report text still buffered before the caller gets the exit code.
    std::cout.flush();
    return code;
}
