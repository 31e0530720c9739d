#pragma once
// What every device routine works with once it runs: the line, the host that shows its progress,
// the check point that may stop it, and the message table; plus the few helpers the routines share.

#include "core/ApplicationTitle.h"
#include "core/MessageCatalogue.h"
#include "link/Host.h"
#include "link/Line.h"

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

// The time one block of a read (1024 bytes and its check byte) takes on the wire at the line's
// rate, plus `delay`: how long a line must stay quiet before nothing of an earlier command can
// still be on its way.
int blockQuietMs(const Line& line, int delay);

enum class QuietLine { Quiet, Babbling, Stopped };
// Empties the input until the line has been quiet for longer than `quietMs`; Babbling when it
// never is within max(5 s, 20 times that), Stopped when the routine must stop.
QuietLine waitForQuietLine(Line& line, CheckPoint& check, int quietMs);

// Upper-case hex with at least `digits` digits.
std::string hexDigits(uint32_t value, int digits);

} // namespace vkt
