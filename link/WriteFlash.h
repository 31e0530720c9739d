#pragma once
// Write: a file into the flash in blocks of 1024 bytes, each followed by four check bytes. The
// loader answers 'A' when a block arrived and 'W' once it is in the flash, 'F' when the block came
// damaged (it is sent again) and 'T' when it could not be written.
//
// The write runs in two halves: PrepareWrite checks the file and the fields where the user is (it
// may ask, and it may change the Address and Write length fields), WriteFlash talks to the loader.

#include "core/FileGuard.h"
#include "link/EraseFlash.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vkt {

inline constexpr int WriteBlockSize = 1024;
using WriteChecks = std::array<uint8_t, 4>;

// The bytes a write of `size` puts into the flash: whole blocks, the last one too.
int64_t wholeBlocks(int64_t size);

// Check byte k is the XOR of every fourth byte of the block from byte k on.
WriteChecks writeCheckBytes(std::span<const uint8_t> block);

// The window's choices as the write takes them; auto size rewrites the two texts.
struct WriteFields {
    std::string address;       // the Address field
    std::string length;        // the Write length field
    bool autoSize = false;
    bool checkCrc = false;
    bool twoMegabyteMark = false;
};

// Address from the image's model marker, length from its header (or, if the user agrees, the
// longest whole-block write the file allows). False: the write is to be abandoned.
bool AutoSizeFromImage(Host& host, const MessageTable& msg, std::istream& file, int64_t fileLength,
                       WriteFields& fields);

// Both CRCs of the image; a wrong one asks whether to go on. False: the write is to be abandoned.
bool CheckImageCrc(Host& host, const MessageTable& msg, std::istream& file);

struct WritePlan {
    std::string path;
    int32_t address = 0;
    int32_t size = 0;
    // The file as it was when the write was prepared; the write refuses a file that is no longer
    // the same (another file under the name, another size or time). Not set: any file will do.
    std::optional<FileIdentity> input;
};

// Everything before the first byte goes to the loader: the file (a regular file, long enough),
// auto size, the fields' conversion, the 2 MB test of the chosen model, the range inside the
// flash (2 MB with the mark, else 4 MB, from the model's base), the CRC check. Nothing when the
// write is not to happen (the user has been told why).
std::optional<WritePlan> PrepareWrite(Host& host, const MessageTable& msg, const ReceiverModel& model,
                                      const std::string& path, WriteFields& fields);

// The bytes a write of `plan` sends: its blocks from the file's start, the last one whole. The
// file is read whole before anything is sent, so nothing that happens to it during the write can
// reach the flash. Bytes of the last block past the end of the file are erased flash (0xFF);
// every byte the file has must be read, or there are no bytes and `why` says what went wrong
// (no regular file, cannot be opened or read, not the file that was prepared).
std::optional<std::vector<uint8_t>> writeInput(const WritePlan& plan, std::string& why);

enum class WriteResult { Complete, Failed, Stopped };

// `limit` gives the polls to wait for each block's 'W', read when the write starts. The file is
// read by writeInput first; when it cannot be, an error box says why and nothing is sent.
WriteResult WriteFlash(LinkSession& s, const WritePlan& plan, const PollLimitReader& limit);
// The same with the bytes writeInput gave.
WriteResult WriteFlash(LinkSession& s, const WritePlan& plan, std::span<const uint8_t> input,
                       const PollLimitReader& limit);

// A filler byte after this many empty polls, at most MaxFillers per reply.
inline constexpr int FillerAfterPolls = 11;
inline constexpr int MaxFillers = 100;

} // namespace vkt
