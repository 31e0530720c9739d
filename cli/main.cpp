// vktflash: the command-line companion of VKT Flasher. The first word names the command; the
// command reads the rest.

#include "cli/CompareCommand.h"
#include "cli/DeviceCommand.h"
#include "cli/FileArguments.h"
#include "cli/ImageCommands.h"
#include "cli/MergeCommand.h"
#include "cli/PackCommands.h"
#include "cli/PortsCommand.h"

#include <algorithm>
#include <iostream>
#ifdef _WIN32
#include <QString>
#include <windows.h>
#include <shellapi.h>
#endif
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int WrongUse = 2;

using Runner = int (*)(const std::vector<std::string>&);

struct CommandRow {
    std::string_view name;
    std::string_view synopsis;
    std::string_view summary;
    Runner run;
};

constexpr CommandRow Commands[] = {
    {"check", "check FILE", "show a firmware file's header and whether both CRCs are right", &runCheckCommand},
    {"repair", "repair FILE", "write the right CRCs into a firmware file's header", &runRepairCommand},
    {"pack", "pack [--version V] [--id ID] [--template PATH] IN OUT",
     "pack a plain firmware image on the template into a packed file", &runPackCommand},
    {"unpack", "unpack [--offset auto|OFFSET] IN OUT", "unpack a packed file into the plain firmware image",
     &runUnpackCommand},
    {"make-template", "make-template OUT", "write the project's own pack template (tests, demonstrations)",
     &runMakeTemplateCommand},
    {"merge", "merge --model MODEL FILE... OUTPUT", "join two files word by word or three end to end",
     &runMergeCommand},
    {"compare", "compare [--block SIZE] FILE1 FILE2", "list the blocks in which two files differ",
     &runCompareCommand},
    {"ports", "ports", "list the serial ports present and their COMn", &runPortsCommand},
};

void printUsage(std::ostream& out)
{
    out << "Usage: vktflash COMMAND [ARGUMENTS...]\n"
           "       vktflash COMMAND --help\n"
           "\n"
           "The command-line companion of VKT Flasher, over the same logic as its windows.\n"
           "\n"
           "Commands:\n";
    std::size_t width = 0;
    for (const CommandRow& c : Commands)
        width = std::max(width, c.synopsis.size());
    for (const CommandRow& c : Commands)
        out << "  " << c.synopsis << std::string(width - c.synopsis.size() + 3, ' ') << c.summary << "\n";
    out << "\n"
           "\n"
           "Device operations (connect to the receiver first; 'vktflash read --help' and so on for\n"
           "each; the defaults of the options are the window's saved settings):\n"
           "  [--port COMn|PATH] [--model MODEL] [--baud RATE] id | read ADDR LEN FILE | erase |\n"
           "  erase-sectors LIST | write FILE [--verify] | verify FILE\n"
           "\n"
           "Run 'vktflash COMMAND --help' for the details of one command.\n"
           "Exit status: 0 done, 1 the work failed, 2 wrong usage.\n";
}

} // namespace

// The words after the program's name. On Windows they come from the UTF-16 command line as UTF-8:
// the char** words are in the ANSI code page, which turns a character it lacks into a look-alike
// ('\u0142' into 'l'), and that can name another file.
static std::vector<std::string> commandWords(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> words;
    int count = 0;
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            words.push_back(QString::fromWCharArray(wide[i]).toStdString());
        ::LocalFree(wide);
    }
    return words;
#else
    return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
#endif
}

int main(int argc, char** argv)
{
    const std::vector<std::string> words = commandWords(argc, argv);
    if (words.empty()) {
        printUsage(std::cerr);
        return WrongUse;
    }
    // A word whose bytes are no valid text in the system's encoding could name another file once
    // decoded: it is refused before any command runs, whatever the command would make of it.
    if (const auto bad = vkt::undecodableWord(words)) {
        std::cerr << "vktflash: the argument '" << vkt::shownWord(words[*bad])
                  << "' is not valid UTF-8, the encoding of file names here, and cannot be used: "
                     "it would name another file. Rename the file, or give it through a link with a valid name.\n";
        return WrongUse;
    }
    const std::string& first = words.front();
    if (first == "--help" || first == "-h" || first == "help") {
        printUsage(std::cout);
        return 0;
    }
    for (const CommandRow& c : Commands)
        if (c.name == first)
            return c.run(std::vector<std::string>(words.begin() + 1, words.end()));
    // The device operations take their connection options before the operation's name.
    if (isDeviceOperation(first) || first.rfind("--", 0) == 0)
        return runDeviceCommand(words);

    std::cerr << "vktflash: unknown command '" << first << "'\n"
              << "Run 'vktflash --help' for the list of commands.\n";
    return WrongUse;
}
