#pragma once
// vktsim's command line.

#include "sim/Faults.h"
#include "sim/Firmware.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vkt::sim {

struct ServeOptions {
    Model model = Model::VKT6010;
    int64_t powerOnAfterMs = 1000;
    std::optional<int64_t> powerOnAfterPromptMs;   // set: off until the program's first byte, then on this much later
    Faults faults;
    std::string logPath;        // empty: no log
    bool pace = false;          // bytes out at the line rate instead of as soon as they are due
    bool lineRate = false;      // the program's bytes taken at the line rate, not as soon as read
    std::string flashPath;      // empty: the chip's content is not kept
    bool patternContent = false;   // the chip starts with its fixed pattern, not the model's sample image
    std::optional<int64_t> programMs;   // how long programming one block takes, when not the chip's own
    bool watchStdin = true;     // end when standard input closes
    std::string loaderFolder;   // not empty: write the loader files there and end
    std::string samplePath;     // not empty: write the model's sample firmware file there and end
    bool help = false;
};

// The arguments after the program name. On wrong usage: nullopt and the reason in `error`.
std::optional<ServeOptions> parseServeOptions(std::span<const std::string_view> args, std::string& error);

std::string serveUsage();

} // namespace vkt::sim
