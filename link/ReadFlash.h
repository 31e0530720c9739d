#pragma once
// Read: a range of the receiver's flash into a file, in blocks of 1024 bytes each followed by the
// XOR of its bytes. Every good block is acknowledged ('+'). Whatever leaves the program unsure
// where the loader is in its stream (a bad check byte, a silence, bytes beyond the range) ends the
// read command ('X'); once the line has been quiet for longer than a block takes, a new command
// asks for the rest, starting with the last stored block again, which must come back exactly as
// stored. The fifth doubt in a row without a block stored in between gives the read up.

#include "link/Session.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vkt {

struct ReceiverModel;

// The window's fields as the read takes them.
struct ReadOptions {
    int32_t address = 0;
    int32_t length = 0;
    int delay = 1;       // ms a receive pass pauses
    // The connected model: a range that starts with one of its firmware images and holds all of
    // it has the image's two CRCs checked as well. Nothing: no such check.
    const ReceiverModel* model = nullptr;
};

// The loader takes the length in three bytes; a negative length would leave it sending a range
// nobody reads, and its bytes would answer whatever the user does next.
inline constexpr int32_t MaxTransferLength = 0xFFFFFF;

// Converts the Address, Read length and Delay texts. Throws ConvertError for a text that does not
// convert or a Delay above MaxDelayMs, and std::invalid_argument ("Wrong value!!!") for a length
// outside 0..MaxTransferLength.
ReadOptions readOptions(std::string_view address, std::string_view length, std::string_view delay);

enum class ReadResult { Complete, Failed, NoFile, Stopped };

// Where the accepted bytes of a read go, in the flash's order: a file, or memory to compare.
// False when they could not be kept: the read stops and fails.
using ReadSink = std::function<bool(std::span<const uint8_t> bytes)>;
// Called once every byte has come and been proven, before the read says it is complete: false
// (after saying why) makes it a failed read.
using ReadFinish = std::function<bool()>;

ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const ReadSink& sink, const ReadFinish& finish = {});

// Reads into `path` (a name as the system spells it). The bytes go into a new file beside it,
// which takes the name only when the read is complete: a failed or stopped read leaves an
// existing file as it was and keeps what came as `path` + ".partial", and the log says so.
// NoFile, after its box, when no file can be made there (nothing is sent then).
ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const QString& path);
// The same for a name in the system's own 8-bit form (a command line's argument).
ReadResult ReadFlash(LinkSession& s, const ReadOptions& o, const std::string& path);

} // namespace vkt
