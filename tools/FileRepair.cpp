#include "tools/FileRepair.h"

#include "core/FileGuard.h"
#include "core/FirmwareImage.h"
#include "core/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <span>

namespace vkt {
namespace {

constexpr int64_t RepairReads = image::HeaderLength;
constexpr std::size_t CrcBytesAt = image::Crc1At;
constexpr std::size_t CrcBytes = 8;   // CRC 1 and CRC 2, side by side

[[noreturn]] void fail(const QString& text)
{
    throw FileError(text.toStdString());
}

} // namespace

void repairHeader(QIODevice& file, uint32_t crc1, const QString& name)
{
    QByteArray header;
    if (file.seek(0))
        header = file.read(RepairReads);
    if (header.size() < qsizetype(CrcBytesAt + CrcBytes))
        fail(QStringLiteral("Cannot repair %1: the file is too short to hold both CRCs.").arg(name));

    const auto bytes = std::span(reinterpret_cast<uint8_t*>(header.data()), std::size_t(header.size()));
    std::array<char, CrcBytes> before{};
    std::copy_n(header.constData() + CrcBytesAt, CrcBytes, before.begin());
    image::storeCrcs(bytes, crc1);
    const char* after = header.constData() + CrcBytesAt;
    if (std::equal(before.begin(), before.end(), after))
        return;

    if (!file.seek(CrcBytesAt))
        fail(QStringLiteral("Cannot write to file %1. %2").arg(name, file.errorString()));
    const int64_t written = file.write(after, CrcBytes);
    if (written == int64_t(CrcBytes))
        return;

    const QString reason = file.errorString();
    bool restored = written <= 0;
    if (!restored)
        restored = file.seek(CrcBytesAt) && file.write(before.data(), CrcBytes) == int64_t(CrcBytes);
    fail(QStringLiteral("Cannot write to file %1. %2 %3")
             .arg(name, reason,
                  restored ? QStringLiteral("The file was left as it was.")
                           : QStringLiteral("Bytes 16 to 23 of the file may be damaged.")));
}

namespace {

constexpr int64_t CopyPiece = 1 << 20;

// The repaired file written whole beside the old one and renamed over it. False when the folder
// takes no new file; throws when the copy fails (the old file then stays as it was).
bool repairBeside(QFile& old, uint32_t crc1, const QString& path)
{
    OutputFile out(path);
    if (!out.open())
        return false;
    const auto cannotWrite = [&](const QString& reason) {
        fail(QStringLiteral("Cannot write to file %1. %2 The file was left as it was.").arg(path, reason));
    };
    QByteArray header;
    if (old.seek(0))
        header = old.read(RepairReads);
    if (header.size() < qsizetype(CrcBytesAt + CrcBytes))
        fail(QStringLiteral("Cannot repair %1: the file is too short to hold both CRCs.").arg(path));
    image::storeCrcs(std::span(reinterpret_cast<uint8_t*>(header.data()), std::size_t(header.size())), crc1);
    if (!out.write(header))
        cannotWrite(out.errorString());
    for (;;) {
        const QByteArray piece = old.read(CopyPiece);
        if (piece.isEmpty()) {
            if (old.atEnd())
                break;
            fail(QStringLiteral("Cannot read file %1. %2").arg(path, old.errorString()));
        }
        if (!out.write(piece))
            cannotWrite(out.errorString());
    }
    // A file that changed length under the copy is not the file the check looked at.
    if (out.bytesWritten() != old.size())
        fail(QStringLiteral("Cannot repair %1: the file changed while it was being repaired. The file was left as it was.")
                 .arg(path));
    // Closed before the rename: Windows renames nothing over a file that is open.
    old.close();
    if (!out.commit())
        cannotWrite(out.errorString());
    return true;
}

} // namespace

void repairFile(const QString& path, uint32_t crc1)
{
    // The read-only mark is honoured even where the user could override it, as an administrator
    // can: the user set it to keep the file as it is.
    const QFileInfo info(path);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot write to file %1. The file is read-only.").arg(path));

    if (const auto refused = inputRefusal(path))
        fail(QStringLiteral("Cannot open file %1. %2.").arg(path, *refused));
    {
        QFile old(path);
        // ExistingOnly: a file removed since the check is reported, not made anew and empty.
        if (!old.open(QIODevice::ReadOnly | QIODevice::ExistingOnly))
            fail(QStringLiteral("Cannot open file %1. %2").arg(path, old.errorString()));
        QByteArray header = old.read(RepairReads);
        if (header.size() >= qsizetype(CrcBytesAt + CrcBytes)) {
            const QByteArray before = header.mid(CrcBytesAt, CrcBytes);
            image::storeCrcs(std::span(reinterpret_cast<uint8_t*>(header.data()), std::size_t(header.size())), crc1);
            if (header.mid(CrcBytesAt, CrcBytes) == before)
                return;   // nothing to change
        }
        if (repairBeside(old, crc1, path))
            return;
    }

    // The folder takes no new file: the eight bytes are written into the file itself.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open file %1. %2").arg(path, file.errorString()));
    repairHeader(file, crc1, path);
    // Repaired only once the new CRCs are on the disk.
    if (const auto why = syncToDisk(file))
        fail(QStringLiteral("Cannot write to file %1. %2").arg(path, *why));
}

} // namespace vkt
