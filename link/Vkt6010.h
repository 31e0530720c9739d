#pragma once
// The VKT6010's own steps: its boot-monitor dialogue (which moves the line to 38400 and answers
// with '@'), its line-by-line loader upload, and its identification command.

#include "link/LinkOptions.h"
#include "link/LoaderFile.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"

#include <array>
#include <cstdint>
#include <string>

namespace vkt {

ConnectResult Dialogue6010(LinkSession& s);

// The upload: "9002", then the loader a line at a time, each line answered with '*', then the
// wait for the loader's "m..." and CR.
LinkResult UploadLoader6010(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o);

// The sender alone. NoAnswer when the monitor stops acknowledging lines.
SendResult SendLoaderFile6010(LinkSession& s, const std::string& path);

// B0 00 00 00, whatever the Address field holds.
std::array<uint8_t, 4> identificationCommand6010(int32_t address);

// Reads one byte a poll until '@'; false when more than `limit` polls passed.
bool WaitForAt(Line& line, int limit);
// Reads and discards the bytes waiting at this moment.
void Drain(Line& line);

} // namespace vkt
