#include "sim/ServeOptions.h"

#include <charconv>

namespace vkt::sim {

namespace {

std::optional<int64_t> milliseconds(std::string_view v)
{
    int64_t ms = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size() || ms < 0)
        return std::nullopt;
    return ms;
}

} // namespace

std::optional<ServeOptions> parseServeOptions(std::span<const std::string_view> args, std::string& error)
{
    ServeOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 < args.size())
                return args[++i];
            error = std::string(arg) + " needs a value";
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--pace") {
            options.pace = true;
        } else if (arg == "--line-rate") {
            options.lineRate = true;
        } else if (arg == "--flash") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            if (v->empty()) {
                error = "--flash needs a file";
                return std::nullopt;
            }
            options.flashPath = std::string(*v);
        } else if (arg == "--ignore-stdin") {
            options.watchStdin = false;
        } else if (arg == "--model") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            if (*v == "vkt6010")
                options.model = Model::VKT6010;
            else if (*v == "vkr3010")
                options.model = Model::VKR3010;
            else {
                error = "unknown model: " + std::string(*v);
                return std::nullopt;
            }
        } else if (arg == "--power-on-after" || arg == "--power-on-after-prompt") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            const std::optional<int64_t> ms = milliseconds(*v);
            if (!ms) {
                error = std::string(arg) + ": not a count of milliseconds: " + std::string(*v);
                return std::nullopt;
            }
            if (arg == "--power-on-after")
                options.powerOnAfterMs = *ms;
            else
                options.powerOnAfterPromptMs = *ms;
        } else if (arg == "--pattern") {
            options.patternContent = true;
        } else if (arg == "--write-sample-image") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            if (v->empty()) {
                error = "--write-sample-image needs a file";
                return std::nullopt;
            }
            options.samplePath = std::string(*v);
        } else if (arg == "--program-ms") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            const std::optional<int64_t> ms = milliseconds(*v);
            if (!ms || *ms > 60'000) {
                error = "--program-ms: not a count of milliseconds up to 60000: " + std::string(*v);
                return std::nullopt;
            }
            options.programMs = *ms;
        } else if (arg == "--fault") {
            const auto v = value();
            if (!v || !applyFault(*v, options.faults, error))
                return std::nullopt;
        } else if (arg == "--chip") {
            const auto v = value();
            if (!v || !parseChipId(*v, options.faults.chip, error))
                return std::nullopt;
        } else if (arg == "--write-loaders") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            if (v->empty()) {
                error = "--write-loaders needs a folder";
                return std::nullopt;
            }
            options.loaderFolder = std::string(*v);
        } else if (arg == "--log") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            options.logPath = std::string(*v);
        } else {
            error = "unknown argument: " + std::string(arg);
            return std::nullopt;
        }
    }
    return options;
}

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
           "connection (the program's Exit or close) restarts it at its boot monitor, ready for the\n"
           "next. vktsim ends on SIGINT or SIGTERM, or when its standard input closes (unless\n"
           "--ignore-stdin).\n"
           "\n"
           "  --power-on-after-prompt MS\n"
           "                        the receiver stays off until the program's first byte (its\n"
           "                        first prompting space) and is switched on MS milliseconds\n"
           "                        later, as by a user who presses Connect and then plugs it in\n"
           "  --chip 0xMM:0xDDDD    the flash chip's maker and device codes (default 0x01:0x2249)\n"
           "  --flash FILE          the flash chip's content: read from FILE at the start (a\n"
           "                        missing file leaves the chip as it starts), written back\n"
           "                        to FILE at the end\n"
           "  --pattern             the chip starts with a fixed pseudo-random pattern instead of\n"
           "                        the model's sample firmware image (then erased flash)\n"
           "  --log FILE            every byte both ways, with times and rates\n"
           "  --program-ms MS       programming one block of a write takes MS milliseconds\n"
           "                        (default 5)\n"
           "  --pace                send at the line rate, byte by byte\n"
           "  --line-rate           take the program's bytes at the line rate, byte by byte\n"
           "  --write-loaders DIR   write flsh6010.ldr and flsh3010.ldr, loader files of vktsim's\n"
           "                        own that its receivers take, into the folder DIR, print their\n"
           "                        paths and end without serving\n"
           "  --write-sample-image FILE\n"
           "                        write the model's sample firmware (the image the chip starts\n"
           "                        with, both CRCs right, then erased flash) into FILE and end\n"
           "\n"
           "faults (N decimal, or hexadecimal after 0x):\n" +
           faultHelp();
}

} // namespace vkt::sim
