#include "tools/FileRepair.h"

#include "tools/FileGuard.h"
#include "tools/FirmwareImage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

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

void repairFile(const QString& path, uint32_t crc1)
{
    // The read-only mark is honoured even where the user could override it, as an administrator
    // can: the user set it to keep the file as it is.
    const QFileInfo info(path);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot write to file %1. The file is read-only.").arg(path));

    if (const auto refused = inputRefusal(path))
        fail(QStringLiteral("Cannot open file %1. %2.").arg(path, *refused));
    QFile file(path);
    // ExistingOnly: a file removed since the check is reported, not made anew and empty.
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open file %1. %2").arg(path, file.errorString()));
    repairHeader(file, crc1, path);
    // Repaired only once the new CRCs are on the disk.
    if (const auto why = syncToDisk(file))
        fail(QStringLiteral("Cannot write to file %1. %2").arg(path, *why));
}

} // namespace vkt
