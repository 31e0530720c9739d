/*
 * Turns vktsim's argument list into a ServeOptions and builds the usage text, with one constant
 * table of options behind both. parseServeOptions looks each argument up in the table, takes the
 * next argument as its value if the row names one, and calls the row's function, which sets its
 * field or refuses with a reason. The first refusal ends the parse, and arguments take effect from
 * left to right, so a repeated option overwrites its earlier value, while faults are applied one
 * on top of the other.
 */
#include "sim/ServeOptions.h"

#include <charconv>

namespace vkt::sim {

namespace {

// The whole text must be one decimal count from 0 up; nullopt otherwise.
std::optional<int64_t> milliseconds(std::string_view v)
{
    int64_t ms = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    // from_chars stops at the first character that is no digit, so "12x" yields 12 but leaves
    // `end` before the x and is refused. A number too large for 64 bits comes back in `ec`, and
    // "-5" parses but fails the last test.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || ms < 0)
        return std::nullopt;
    return ms;
}

// Sets what an option stands for; false and the reason in `error` for a wrong value. `name` is
// the option as given, `value` its value (empty for a switch).
using Apply = bool (*)(ServeOptions& options, std::string_view name, std::string_view value, std::string& error);

// A value that names a file or folder may not be empty.
bool nonEmpty(std::string_view name, std::string_view value, const char* what, std::string& error)
{
    if (!value.empty())
        return true;
    error = std::string(name) + " needs " + what;
    return false;
}

// The name must match exactly, in lower case. A refused name leaves the model as it was.
bool setModel(ServeOptions& options, std::string_view, std::string_view value, std::string& error)
{
    if (value == "vkt6010")
        options.model = Model::VKT6010;
    else if (value == "vkr3010")
        options.model = Model::VKR3010;
    else {
        error = "unknown model: " + std::string(value);
        return false;
    }
    return true;
}

// Serves two options and tells them apart by the name as given. Each has its own field and neither
// clears the other, so both may end up set.
bool setPowerOn(ServeOptions& options, std::string_view name, std::string_view value, std::string& error)
{
    const std::optional<int64_t> ms = milliseconds(value);
    if (!ms) {
        error = std::string(name) + ": not a count of milliseconds: " + std::string(value);
        return false;
    }
    if (name == "--power-on-after")
        options.powerOnAfterMs = *ms;
    else
        options.powerOnAfterPromptMs = *ms;
    return true;
}

// The limit itself is accepted: 60000 passes, 60001 does not. `ms` is tested for a value first,
// because reading an empty optional is undefined.
bool setProgramMs(ServeOptions& options, std::string_view, std::string_view value, std::string& error)
{
    const std::optional<int64_t> ms = milliseconds(value);
    if (!ms || *ms > 60'000) {
        error = "--program-ms: not a count of milliseconds up to 60000: " + std::string(value);
        return false;
    }
    options.programMs = *ms;
    return true;
}

// Only the name is checked here; whether the file exists does not matter at this point.
bool setFlash(ServeOptions& options, std::string_view name, std::string_view value, std::string& error)
{
    if (!nonEmpty(name, value, "a file", error))
        return false;
    options.flashPath = std::string(value);
    return true;
}

bool setSample(ServeOptions& options, std::string_view name, std::string_view value, std::string& error)
{
    if (!nonEmpty(name, value, "a file", error))
        return false;
    options.samplePath = std::string(value);
    return true;
}

// An empty folder name would read as if the option had not been given, since a filled loaderFolder
// is what asks for the loader files. The same holds for samplePath.
bool setLoaders(ServeOptions& options, std::string_view name, std::string_view value, std::string& error)
{
    if (!nonEmpty(name, value, "a folder", error))
        return false;
    options.loaderFolder = std::string(value);
    return true;
}

// An empty value is accepted here: it means no log, the same as leaving the option out.
bool setLog(ServeOptions& options, std::string_view, std::string_view value, std::string&)
{
    options.logPath = std::string(value);
    return true;
}

// Each use works on the same Faults, so it builds on what earlier options left there.
bool addFault(ServeOptions& options, std::string_view, std::string_view value, std::string& error)
{
    return applyFault(value, options.faults, error);
}

// The chip codes live inside the faults, so this option and --fault write to the same object.
bool setChip(ServeOptions& options, std::string_view, std::string_view value, std::string& error)
{
    return parseChipId(value, options.faults.chip, error);
}

// Only sets the flag. The parse goes on, and a wrong argument after --help still makes it fail.
bool setHelp(ServeOptions& options, std::string_view, std::string_view, std::string&)
{
    options.help = true;
    return true;
}

// Concerns the bytes going out to the program; setLineRate covers the opposite direction, and the
// two are independent.
bool setPace(ServeOptions& options, std::string_view, std::string_view, std::string&)
{
    options.pace = true;
    return true;
}

bool setLineRate(ServeOptions& options, std::string_view, std::string_view, std::string&)
{
    options.lineRate = true;
    return true;
}

bool setPattern(ServeOptions& options, std::string_view, std::string_view, std::string&)
{
    options.patternContent = true;
    return true;
}

// The one switch that clears a flag, because watchStdin starts out true.
bool ignoreStdin(ServeOptions& options, std::string_view, std::string_view, std::string&)
{
    options.watchStdin = false;
    return true;
}

// One row drives both the parse and the option list. Whether `value` is empty decides if the
// parser consumes a second argument, so it is more than a label for the usage.
struct OptionRow {
    std::string_view name;
    std::string_view value;   // what its value is called; empty: a switch, it takes none
    Apply apply;
    std::string_view help;    // its lines in the usage's option list; empty: not listed there
};

// In the order of the usage's option list; the options it does not list come last.
constexpr OptionRow Options[] = {
    {"--power-on-after-prompt", "MS", setPowerOn,
     "the receiver stays off until the program's first byte (its\n"
     "first prompting space) and is switched on MS milliseconds\n"
     "later, as by a user who presses Connect and then plugs it in"},
    {"--chip", "0xMM:0xDDDD", setChip, "the flash chip's maker and device codes (default 0x01:0x2249)"},
    {"--flash", "FILE", setFlash,
     "the flash chip's content: read from FILE at the start (a\n"
     "missing file leaves the chip as it starts), written back\n"
     "to FILE at the end"},
    {"--pattern", "", setPattern,
     "the chip starts with a fixed pseudo-random pattern instead of\n"
     "the model's sample firmware image (then erased flash)"},
    {"--log", "FILE", setLog, "every byte both ways, with times and rates"},
    {"--program-ms", "MS", setProgramMs,
     "programming one block of a write takes MS milliseconds\n"
     "(default 5)"},
    {"--pace", "", setPace, "send at the line rate, byte by byte"},
    {"--line-rate", "", setLineRate, "take the program's bytes at the line rate, byte by byte"},
    {"--write-loaders", "DIR", setLoaders,
     "write flsh6010.ldr and flsh3010.ldr, loader files of vktsim's\n"
     "own that its receivers take, into the folder DIR, print their\n"
     "paths and end without serving"},
    {"--write-sample-image", "FILE", setSample,
     "write the model's sample firmware (the image the chip starts\n"
     "with, both CRCs right, then erased flash) into FILE and end"},
    {"--help", "", setHelp, ""},
    {"-h", "", setHelp, ""},
    {"--model", "vkt6010|vkr3010", setModel, ""},
    {"--power-on-after", "MS", setPowerOn, ""},
    {"--fault", "NAME[=N]", addFault, ""},
    {"--ignore-stdin", "", ignoreStdin, ""},
};

// Compares the full name: there are no abbreviations, and "--log=FILE" finds nothing because the
// value must be an argument of its own. The pointer leads into the constant table and stays valid.
const OptionRow* optionNamed(std::string_view name)
{
    for (const OptionRow& row : Options)
        if (row.name == name)
            return &row;
    return nullptr;
}

// The column the option list's explanations start in.
constexpr std::size_t HelpColumn = 24;

// "  --log FILE            every byte ...": the option, then its lines in the explanation
// column; an option too wide for the column has them on the lines below.
std::string optionList()
{
    const std::string indent(HelpColumn, ' ');
    std::string list;
    for (const OptionRow& row : Options) {
        // A row without help is still parsed; it is just left out of the list.
        if (row.help.empty())
            continue;
        std::string left = "  ";
        left += row.name;
        if (!row.value.empty()) {
            left += ' ';
            left += row.value;
        }
        list += left;
        // "  --log FILE" has 12 characters and gets 12 spaces. "  --power-on-after-prompt MS" has
        // 28, so its explanation starts on the next line. At exactly 24 the line breaks too, as no
        // space would be left between option and text.
        if (left.size() < HelpColumn) {
            list.append(HelpColumn - left.size(), ' ');
        } else {
            list += '\n';
            list += indent;
        }
        // Each line break inside the help is followed by the indent, which keeps continuation
        // lines in the column. A row's help must not end in a line break, since the one after this
        // loop closes it.
        for (const char c : row.help) {
            list += c;
            if (c == '\n')
                list += indent;
        }
        list += '\n';
    }
    return list;
}

} // namespace

// No arguments at all give the defaults. After a failure the options gathered so far are dropped.
std::optional<ServeOptions> parseServeOptions(std::span<const std::string_view> args, std::string& error)
{
    ServeOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const OptionRow* row = optionNamed(arg);
        if (!row) {
            error = "unknown argument: " + std::string(arg);
            return std::nullopt;
        }
        std::string_view value;
        // A switch keeps the empty `value` and leaves the next argument to be read as an option.
        if (!row->value.empty()) {
            if (i + 1 >= args.size()) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            // Moving `i` on keeps the value from being looked up as an option. It is taken
            // whatever it looks like: "--log --pace" names a log file "--pace" and does not set
            // the pace.
            value = args[++i];
        }
        // The row's function has already put the reason into `error`.
        if (!row->apply(options, arg, value, error))
            return std::nullopt;
    }
    return options;
}

// The synopsis at the top is written by hand, while the option list comes from the table and the
// faults from faultHelp. A new option therefore needs its place in the synopsis as well as its
// row.
std::string serveUsage()
{
    return "usage: vktsim [--model vkt6010|vkr3010] [--power-on-after MS | --power-on-after-prompt MS]\n"
           "              [--fault NAME[=N]]... [--chip 0xMM:0xDDDD] [--flash FILE] [--pattern]\n"
           "              [--log FILE] [--pace] [--line-rate] [--program-ms MS] [--ignore-stdin]\n"
           "       vktsim --write-loaders DIR\n"
           "       vktsim [--model vkt6010|vkr3010] --write-sample-image FILE\n"
           "\n"
           "Plays a receiver on a pseudo-terminal: its boot monitor, the loader upload and the flash\n"
           "loader. The first line of output is the device path to open as the serial port. The\n"
           "receiver is switched on MS milliseconds after the start (default 1000). The end of a\n"
           "connection (the program's Exit, or its port closed however far the dialogue came)\n"
           "restarts it at its boot monitor, ready for the next. vktsim ends on SIGINT or SIGTERM, or when its standard input closes (unless\n"
           "--ignore-stdin).\n"
           "\n" +
           optionList() +
           "\n"
           "faults (N decimal, or hexadecimal after 0x):\n" +
           faultHelp();
}

} // namespace vkt::sim
