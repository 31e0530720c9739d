#pragma once
// What the two loader uploads share: the loader file read whole, the opening of a send (progress
// bar and the two log lines), and the wait for the output queue to empty.

#include "link/Session.h"

#include <optional>
#include <string>

namespace vkt {

// How a loader sender ended: NoFile after its box, NoAnswer when the monitor stopped
// acknowledging, Stopped when the routine must return.
enum class SendResult { Sent, NoFile, NoAnswer, Stopped };

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> readWholeFile(const std::string& path);

// The loader's path in the folder of the connection.
std::string loaderPath(const std::string& folder, const char* name);

// Reads the loader whole and starts the send: input purged, progress bar shown with the file's
// length as maximum, the `Sending` and `LdrLen` log lines. Nothing, after a box with `failText`,
// when the file cannot be opened.
std::optional<std::string> openLoader(LinkSession& s, const std::string& path, const char* failText);

// Waits until the output queue is empty; false when it stays full for AckWaitMs or the routine
// must stop.
bool waitForEmptyQueue(LinkSession& s);

// How long the 6010 sender waits for the '*' of one line, and the 3010 upload for its output
// queue to empty, before it gives the loader up.
inline constexpr int AckWaitMs = 2000;

} // namespace vkt
