#pragma once
// The firmware file check that the Info window and `vktflash check` share: is the file long
// enough for its image, what do its header fields say, are both CRCs right; and the texts the
// window's labels show for the findings.

#include "core/FirmwareImage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

class QIODevice;

namespace vkt {

// A file that cannot be opened, read or written; the message names the file and the reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The body is read in pieces of this size, once, and never held whole.
inline constexpr int64_t CheckPieceBytes = 1 << 20;

enum class CheckOutcome { WrongSize, WrongCrc, Sound };

struct FileCheck {
    QString fileName;                 // without its folder
    int64_t fileLength = 0;
    CheckOutcome outcome = CheckOutcome::WrongSize;

    // The rest is known only when the image length suits the file (outcome is not WrongSize).
    uint32_t sizeField = 0;
    int32_t imageLength = 0;
    int64_t maxWriteSize = 0;
    uint8_t modelMarker = 0;
    std::optional<QByteArray> version;   // when the version offset lies inside the file
    bool crc2Right = false;
    std::optional<bool> crc1Right;       // unknown until the body has been read
    bool bodyInFile = true;              // false: the body runs past the end of the file
    uint32_t crc1Value = 0;              // what a repair writes as CRC 1
};

// Called once the header is known and before the body is read, so a window can show the header
// while the CRC of a long body is worked out. The outcome it sees counts CRC 2 only.
using HeaderKnown = std::function<void(const FileCheck&)>;

// Throws FileError when the file cannot be opened.
FileCheck checkFile(const QString& path, const HeaderKnown& headerKnown = {});

// The same on a device open for reading.
FileCheck checkDevice(QIODevice& file, const HeaderKnown& headerKnown = {});

// CRC 1 over `size` bytes from `offset`; nothing when the range runs past the end of the file,
// which then fails CRC 1 without a byte of it being read.
std::optional<uint32_t> bodyCrc(QIODevice& file, uint32_t offset, uint32_t size);

// What the window's labels show for a check (the status word, Label6, Label8, Label7, Label14,
// Label9, Label10). `wrongSize` and `wrong` are the message table's WrongS and Wrong texts.
struct CheckTexts {
    QString status;
    QString size;
    QString version;
    QString crc1;
    QString crc2;
    QString minimum;
    QString maximum;
};
CheckTexts checkTexts(const FileCheck& check, const QString& wrongSize, const QString& wrong);

inline const QString NoValue = QStringLiteral("---");
inline const QString RightText = QStringLiteral("OK");

// "0x" and upper-case hex digits, at least six.
QString lengthText(int64_t value);

} // namespace vkt
