#pragma once
// Packing a plain firmware image into a packed upgrade file, and unpacking it again.
//
// A packed file is itself a firmware image: the first 0x5F00 bytes of the template, the zlib
// stream of the plain image (L bytes), 1 to 16 zero bytes up to the version string at P, a
// 76-byte trailer, then 0xFF up to a whole MiB. Patched into the template part:
//
//   0  software ID (4)          40  0x90, then P (3)
//   4  0, then P + 48 (3)     3051  bits 23..16 of L
//  16  CRC 1 over 32 .. P + 79  3058  bits 15..0 of L (2)
//  20  CRC 2 over 0 .. 19
//
// Both directions stream through fixed buffers; neither file is ever held whole. The result of
// an operation is 0, FileFailure when a file cannot be opened, read or written, InputLimitResult
// when unpacking gives up at the limit of compressed input, NoPackedDataResult when there is
// nothing to unpack, or the zlib code that ended the work.
//
// Every input is opened, and the output checked (not a device, FIFO or folder; not the same file
// as an input), before the output is created. The output is written as a new file beside the
// old one and takes its name only when whole and synced to the disk: a failure at any point
// leaves the old file as it was (an unpack keeps what came through as NAME.partial).

#include <QString>

#include <cstdint>
#include <optional>

class QIODevice;
struct z_stream_s;

namespace vkt::pack {

inline constexpr int64_t DataOffset = 0x5F00;
inline constexpr int64_t FallbackDataOffset = 0x4800;
inline constexpr int64_t OffsetSearchStart = 0x47E0;
inline constexpr int64_t OffsetSearchBytes = 8192;
inline constexpr int OffsetSearchRun = 16;
inline constexpr uint64_t CompressedInputLimit = 0x800000;
inline constexpr int32_t FallbackSoftwareId = 0x378;
inline constexpr const char* TemplateName = "vktpack.bin";

inline constexpr int Success = 0;
inline constexpr int FileFailure = -1;
// Not a zlib code, so its name is the plain "error"; the Info text says what happened.
inline constexpr int InputLimitResult = 3;
// Unpacking: the input has no byte at or after the data offset (an empty file, or an offset past
// its end). Not a zlib code either; it has a name of its own.
inline constexpr int NoPackedDataResult = 4;

// What an operation shows while it runs. The window puts it on its controls, the command line
// prints it, the tests record it.
class Observer {
public:
    virtual ~Observer() = default;
    virtual void infoChanged(const QString& text) {}
    virtual void progressRange(int64_t maximum) {}
    virtual void progressPosition(int64_t position) {}
    // The error box titled "VKTFlasher".
    virtual void errorBox(const QString& text) {}
    // The warning box titled "Unpack".
    virtual void warningBox(const QString& text) {}
};

struct Outcome {
    int result = Success;
    QString info;                  // the Info text as the operation left it
    // A failure after a stream's output began: what it holds is incomplete. The file operations
    // never leave such an output under the output's name (it stays as it was), so they clear it.
    bool outputIncomplete = false;
    // A file pack could not use: which, and why. The window's box has said it in fewer words
    // and its Info shows the result's name alone; the command line prints this with the name.
    QString problem;
    // Unpacking: where what came through before a failure was kept (the output's name and
    // ".partial"); empty when nothing was kept.
    QString partialFile;
};

struct PackRequest {
    QString templatePath;
    QString input;
    QString output;
    QString version = QStringLiteral("6010");
    QString softwareId = QStringLiteral("0x0377");
};

struct UnpackRequest {
    QString input;
    QString output;
    bool autoOffset = true;
    QString offset = QStringLiteral("0x5F00");
};

Outcome packFile(const PackRequest& request, Observer& observer);
Outcome unpackFile(const UnpackRequest& request, Observer& observer);

// The streaming cores on open devices. `output` of packStream holds the template part and stands
// at DataOffset; it must be readable, for CRC 1 is taken from what was written. `input` of
// inflateStream stands at the data offset.
Outcome packStream(QIODevice& input, const QString& inputName, QIODevice& output, const PackRequest& settings,
                   Observer& observer);
Outcome inflateStream(QIODevice& input, int64_t compressedBytes, QIODevice& output, Observer& observer);

namespace detail {
// One call of deflate as packStream makes it: zlib's own in the product (the packStream above); a
// test hands in a stand-in to reach the failures real zlib does not give on demand, such as a
// compression that stops short of Z_STREAM_END.
using DeflateStep = int (*)(z_stream_s* stream, int flush);
Outcome packStream(QIODevice& input, const QString& inputName, QIODevice& output, const PackRequest& settings,
                   Observer& observer, DeflateStep deflateStep);
} // namespace detail

// The four version characters written at P: non-digits become '0'; any length but 4 gives "6010".
QByteArray versionField(const QString& typed);
uint32_t softwareIdValue(const QString& typed);
int64_t offsetValue(const QString& typed);

// The first byte after a run of at least 16 0xFF within the 8192 bytes from 0x47E0.
std::optional<int64_t> findDataOffset(QIODevice& packed);

// " (name)" for a non-zero result: the bracketed name the window appends to Info.
QString resultName(int result);

// The Info text the user finally sees: the operation's text, the result's name when it failed,
// and a line saying the output is incomplete, or where the partial output was kept.
QString finalInfo(const Outcome& outcome);
// The same with the problem in front when the Info text is empty, for a reader who saw no box.
QString finalInfoWithProblem(const Outcome& outcome);

const char* zlibVersionText();

} // namespace vkt::pack
