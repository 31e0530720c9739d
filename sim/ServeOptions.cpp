#include "sim/ServeOptions.h"

#include <charconv>

namespace vkt::sim {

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
        } else if (arg == "--power-on-after") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            int64_t ms = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
            if (v->empty() || ec != std::errc() || end != v->data() + v->size() || ms < 0) {
                error = "--power-on-after: not a count of milliseconds: " + std::string(*v);
                return std::nullopt;
            }
            options.powerOnAfterMs = ms;
        } else if (arg == "--fault") {
            const auto v = value();
            if (!v || !applyFault(*v, options.faults, error))
                return std::nullopt;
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
    return "usage: vktsim [--model vkt6010|vkr3010] [--power-on-after MS] [--fault NAME[=N]]...\n"
           "              [--log FILE] [--pace] [--ignore-stdin]\n"
           "\n"
           "Plays a receiver's boot monitor on a pseudo-terminal. The first line of output is the\n"
           "device path to open as the serial port. The receiver is switched on MS milliseconds\n"
           "after the start (default 1000). vktsim ends on SIGINT or SIGTERM, or when its standard\n"
           "input closes (unless --ignore-stdin).\n"
           "\n"
           "  --log FILE   every byte both ways, with times and rates\n"
           "  --pace       send at the line rate, byte by byte\n"
           "\n"
           "faults:\n" +
           faultHelp();
}

} // namespace vkt::sim
