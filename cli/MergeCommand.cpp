// vktflash merge: the merge window's two joins on the command line.

#include "cli/MergeCommand.h"
#include "core/FileGuard.h"
#include "link/ReceiverModel.h"
#include "tools/MergeFiles.h"

#include <QFileInfo>
#include <QString>

#include <iostream>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int WrongUse = 2;

constexpr const char* Usage =
    "Usage: vktflash merge --model vkt6010 FILE1 FILE2 OUTPUT\n"
    "       vktflash merge --model vkr3010 FILE1 FILE2 FILE3 OUTPUT\n"
    "\n"
    "vkt6010: interleaves two files of equal size word by word, swapping the two bytes of every\n"
    "         16-bit word; an odd last byte of each file is kept, file 1's before file 2's.\n"
    "vkr3010: appends the three files one after the other.\n"
    "OUTPUT is replaced only when the merge succeeds (files of different size leave it as it was),\n"
    "keeping its owner and mode; a line says what was written. It must not be one of the FILEs,\n"
    "nor a device, FIFO or folder.\n"
    "Exit status: 0 merged, 1 not merged, 2 wrong usage.\n";

int wrongUse(std::ostream& err, const std::string& what)
{
    err << "vktflash merge: " << what << "\n" << Usage;
    return WrongUse;
}

QString pathArg(const std::string& arg)
{
    return vkt::pathFromStd(arg);
}

} // namespace

// Options and file names may be mixed, since the names are only collected in the loop and read by
// position after it, the output last. "--" is no separator here but an unknown option, so a name
// that begins with a dash has to be given with a path, such as ./-a.bin.
int runMergeCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const vkt::ReceiverModel* model = nullptr;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            out << Usage;
            return Done;
        }
        // Takes `--model X` and `--model=X`; when the option is repeated, the last one counts,
        // though each must name a known model.
        if (arg == "--model" || arg.rfind("--model=", 0) == 0) {
            std::string value;
            if (arg == "--model") {
                // The increment steps onto the value, so the loop does not see it again as a file
                // name.
                if (++i == args.size())
                    return wrongUse(err, "--model needs vkt6010 or vkr3010");
                value = args[i];
            } else {
                // 8 is the length of "--model=": "--model=vkt6010" leaves "vkt6010".
                value = arg.substr(8);
            }
            model = vkt::modelNamed(value);
            if (!model)
                return wrongUse(err, "unknown model '" + value + "'");
        } else if (arg.size() > 1 && arg[0] == '-') {
            return wrongUse(err, "unknown option '" + arg + "'");
        } else {
            files.push_back(arg);
        }
    }
    if (!model)
        return wrongUse(err, "--model is required");
    // The model alone picks the join and with it the number of names, output included: 4 for
    // appending three files, 3 for interleaving two.
    const bool append = model->merge == vkt::MergeKind::AppendThree;
    const std::size_t wanted = append ? 4 : 3;
    if (files.size() != wanted)
        return wrongUse(err, "expected " + std::to_string(wanted) + " file names, got " + std::to_string(files.size()));

    try {
        // Failure comes in two forms. Different sizes are an ordinary return value of
        // interleaveFiles, while file trouble arrives as a FileStreamError; both end in status 1.
        if (append) {
            vkt::appendFiles(pathArg(files[0]), pathArg(files[1]), pathArg(files[2]), pathArg(files[3]));
        } else if (vkt::interleaveFiles(pathArg(files[0]), pathArg(files[1]), pathArg(files[2])) ==
                   vkt::MergeOutcome::SizesDiffer) {
            err << "Files should have the same size!!!\n";
            return Failed;
        }
    } catch (const vkt::FileStreamError& e) {
        err << e.what() << "\n";
        return Failed;
    }
    // Reached only after a join has succeeded, so the size asked from the disk is that of the
    // merged file. The names are echoed as they were typed.
    const std::string& output = files.back();
    out << "Wrote " << output << " (" << QFileInfo(pathArg(output)).size() << " bytes): ";
    if (append)
        out << files[0] << ", " << files[1] << " and " << files[2] << " one after the other.\n";
    else
        out << files[0] << " and " << files[1] << " interleaved word by word.\n";
    return Done;
}

// Standard output is flushed before the code is handed back, so the report does not wait in the
// buffer.
int runMergeCommand(const std::vector<std::string>& args)
{
    const int code = runMergeCommand(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
