#include "tools/FileCheck.h"

#include "core/Crc32Mpeg2.h"
#include "core/FileGuard.h"
#include "core/FirmwareImage.h"
#include "link/ReceiverModel.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <vector>

namespace vkt {
namespace {

bool readAt(QIODevice& file, int64_t at, char* into, int64_t count)
{
    return file.seek(at) && file.read(into, count) == count;
}

// The version bytes as characters. A control character, C0 or C1, would break the label's line
// or, on a terminal, start an escape sequence (0x9B is a one-byte escape), so it shows as a dot.
QString versionText(const QByteArray& bytes, uint8_t marker)
{
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        text += (u < 0x20 || (u >= 0x7F && u < 0xA0)) ? QChar(u'.') : QChar(u);
    }
    if (const ReceiverModel* model = modelWithMarker(marker))
        text += QStringLiteral("  (") + QString::fromLatin1(model->name.data(), static_cast<qsizetype>(model->name.size())) +
                QLatin1Char(')');
    return text;
}

QString crcText(const std::optional<bool>& right, const QString& wrong)
{
    if (!right)
        return NoValue;
    return *right ? RightText : wrong;
}

} // namespace

QString lengthText(int64_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(6, u'0');
}

std::optional<uint32_t> bodyCrc(QIODevice& file, uint32_t offset, uint32_t size)
{
    if (int64_t(offset) + int64_t(size) > file.size() || !file.seek(offset))
        return std::nullopt;
    std::vector<char> piece(static_cast<std::size_t>(std::min<int64_t>(size, CheckPieceBytes)));
    uint32_t crc = Crc32Start;
    int64_t left = size;
    while (left > 0) {
        const int64_t got = file.read(piece.data(), std::min<int64_t>(left, int64_t(piece.size())));
        if (got <= 0)
            return std::nullopt;   // the file shrank under us
        crc = crc32mpeg2(crc, piece.data(), got);
        left -= got;
    }
    return crc;
}

FileCheck checkDevice(QIODevice& file, const HeaderKnown& headerKnown)
{
    FileCheck check;
    check.fileLength = file.size();
    if (check.fileLength <= int64_t(image::HeaderBytes))
        return check;

    std::array<uint8_t, image::HeaderBytes> header{};
    if (!readAt(file, 0, reinterpret_cast<char*>(header.data()), int64_t(header.size())))
        return check;
    const int32_t length = image::imageLength(image::sizeField(header));
    // An image as long as the file counts as wrong here, although the write would take it.
    if (!(length < check.fileLength && length > ImageLengthFloor))
        return check;

    check.sizeField = image::sizeField(header);
    check.imageLength = length;
    check.maxWriteSize = image::maxWriteSize(check.fileLength);
    check.modelMarker = image::modelMarker(header);
    if (const uint32_t at = image::versionOffset(header); at < check.fileLength) {
        file.seek(at);
        check.version = file.read(image::VersionLength);
    }
    check.crc2Right = image::headerCrc(header) == image::storedCrc2(header);
    check.crc1Value = image::storedCrc1(header);
    check.outcome = check.crc2Right ? CheckOutcome::Sound : CheckOutcome::WrongCrc;   // so far
    if (headerKnown)
        headerKnown(check);

    const std::optional<uint32_t> crc1 = bodyCrc(file, image::bodyOffset(header), check.sizeField);
    check.bodyInFile = crc1.has_value();
    check.crc1Right = crc1 && *crc1 == check.crc1Value;
    // A body that is not all there has no CRC worth writing: a repair keeps the stored one.
    if (crc1)
        check.crc1Value = *crc1;
    check.outcome = (check.crc2Right && *check.crc1Right) ? CheckOutcome::Sound : CheckOutcome::WrongCrc;
    return check;
}

FileCheck checkFile(const QString& path, const HeaderKnown& headerKnown)
{
    // A FIFO would block the open and a device has no end: only regular files are checked.
    if (const auto refused = inputRefusal(path))
        throw FileError(QStringLiteral("Cannot open file %1. %2.").arg(path, *refused).toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileError(QStringLiteral("Cannot open file %1. %2").arg(path, file.errorString()).toStdString());
    const QString name = QFileInfo(path).fileName();
    HeaderKnown named;
    if (headerKnown)
        named = [&](const FileCheck& partial) {
            FileCheck withName = partial;
            withName.fileName = name;
            headerKnown(withName);
        };
    FileCheck check = checkDevice(file, named);
    check.fileName = name;
    return check;
}

CheckTexts checkTexts(const FileCheck& check, const QString& wrongSize, const QString& wrong)
{
    CheckTexts texts{RightText, NoValue, NoValue, NoValue, NoValue, NoValue, NoValue};
    if (check.outcome == CheckOutcome::WrongSize) {
        texts.status = wrongSize;
        return texts;
    }
    if (check.outcome == CheckOutcome::WrongCrc)
        texts.status = wrong + QStringLiteral(" CRC");
    texts.size = lengthText(check.sizeField);
    if (check.version)
        texts.version = versionText(*check.version, check.modelMarker);
    texts.crc1 = crcText(check.crc1Right, wrong);
    texts.crc2 = crcText(check.crc2Right, wrong);
    texts.minimum = lengthText(check.imageLength);
    texts.maximum = lengthText(check.maxWriteSize);
    return texts;
}

} // namespace vkt
