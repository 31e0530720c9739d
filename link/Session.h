#pragma once
// What every device routine works with once it runs: the line, the host that shows its progress,
// the check point that may stop it, and the message table; plus the few helpers the routines share.

#include "link/Host.h"
#include "link/Line.h"
#include "shell/ApplicationTitle.h"
#include "shell/catalogue.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vkt {

struct LinkSession {
    Line& line;
    Host& host;
    CheckPoint& check;
    const MessageTable& msg;
};

// A poll limit, read from the settings file at the moment the routine needs it.
using PollLimitReader = std::function<int32_t()>;

// Four bytes most significant first, each followed by a 1 ms pause: addresses and lengths.
void sendNumber(Line& line, uint32_t value);

// `done` text, then the catalogue's time label, whole minutes and seconds since `startedMs`.
std::string completionLine(const MessageTable& msg, msg::Slot done, int64_t startedMs, int64_t nowMs);

// The `Connectfail` text and the number of the dialogue step that failed: "Connection failed!!! (3)".
std::string connectFailureLine(const MessageTable& msg, int step);

// Upper-case hex with at least `digits` digits.
std::string hexDigits(uint32_t value, int digits);

} // namespace vkt
