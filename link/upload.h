#pragma once
// The loader upload: the boot monitor is talked into taking the flash loader from the file
// beside the program, which then answers every later command.

#include "link/LinkOptions.h"
#include "link/handshake.h"
#include "link/identify.h"

#include <optional>
#include <string>

namespace vkt {

inline constexpr const char* Loader6010 = "flsh6010.ldr";
inline constexpr const char* Loader3010 = "flsh3010.ldr";

// Both end by handing over to SetBaudAndIdentify when the loader runs.
LinkResult UploadLoader6010(LinkSession& s, const ConnectOptions& o);
LinkResult UploadLoader3010(LinkSession& s, const ConnectOptions& o);

// The senders: false when the file could not be opened (after its box) or the routine must stop
// (`stopped` set). The 6010 one also fails when the monitor stops acknowledging lines.
enum class SendResult { Sent, NoFile, NoAnswer, Stopped };
SendResult SendLoaderFile6010(LinkSession& s, const std::string& path);
SendResult SendLoaderFile3010(LinkSession& s, const std::string& path);

// The whole file, or nothing when it cannot be opened.
std::optional<std::string> readWholeFile(const std::string& path);

// How long the 6010 sender waits for the '*' of one line, and the 3010 upload for its output
// queue to empty, before it gives the loader up.
inline constexpr int AckWaitMs = 2000;

} // namespace vkt
