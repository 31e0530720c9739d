// The firmware file check and repair on any bytes as a file. The check is held against the image
// layout worked out here byte by byte with a bitwise CRC-32/MPEG-2; a repair changes bytes 16 to
// 23 only, and a repaired file whose body is all there checks sound.
//
// Images the check looks into are longer than 64 KiB, more than a fuzzer input usually is, so an
// input either is the file itself or describes one: a length, a header, a body pattern, and
// whether to make the size field and the CRCs fit.

#include "FuzzTarget.h"

#include "core/Crc32Mpeg2.h"
#include "tools/FileCheck.h"
#include "tools/FileRepair.h"

#include <QBuffer>

#include <cstring>

namespace {

using vkt::fuzz::Bytes;
using vkt::fuzz::Input;

uint32_t bitwiseCrc(const uint8_t* data, std::size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

uint32_t bigEndian(const Bytes& b, std::size_t at, int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

void putBigEndian(Bytes& b, std::size_t at, uint32_t v)
{
    for (int i = 3; i >= 0; --i, v >>= 8) b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v);
}

Bytes describedFile(Input& in)
{
    const uint8_t how = in.byte();
    const std::size_t length = 49 + in.u32() % 0x30000;
    Bytes file(length);
    for (std::size_t i = 0; i < 48; ++i) file[i] = in.byte();
    const Bytes pattern = in.rest();
    for (std::size_t i = 48; i < length; ++i)
        file[i] = pattern.empty() ? static_cast<uint8_t>(i * 7) : pattern[i % pattern.size()];
    if (how & 1) {
        // A size field whose image fits the file, and a body offset of 32 or so.
        const uint32_t room = static_cast<uint32_t>(length > 0x10440 ? length - 0x10440 : 0);
        putBigEndian(file, 4, 0x10000 + (room ? bigEndian(file, 4, 4) % room : 0));
        file[9] = 0;
        file[10] = 0;
        file[11] = static_cast<uint8_t>(file[11] & 0x3F);
    }
    if (how & 2) {
        const uint32_t offset = bigEndian(file, 9, 3) & 0xFFFFF;
        const uint32_t size = bigEndian(file, 4, 4);
        if (uint64_t(offset) + size <= length) putBigEndian(file, 16, bitwiseCrc(file.data() + offset, size));
    }
    if (how & 4) putBigEndian(file, 20, bitwiseCrc(file.data(), 20));
    return file;
}

vkt::FileCheck checked(Bytes& file)
{
    QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    FUZZ_CHECK(buffer.open(QIODevice::ReadOnly));
    return vkt::checkDevice(buffer);
}

// Repairs a copy of `file` and returns it; a file too short for both CRCs is refused unchanged.
Bytes repaired(const Bytes& file, uint32_t crc1)
{
    QByteArray bytes(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    FUZZ_CHECK(buffer.open(QIODevice::ReadWrite));
    bool refused = false;
    try {
        vkt::repairHeader(buffer, crc1, QStringLiteral("fuzz.bin"));
    } catch (const vkt::FileError&) {
        refused = true;
    }
    const Bytes out(bytes.begin(), bytes.end());
    FUZZ_CHECK(refused == (file.size() < 24));
    FUZZ_CHECK(out.size() == file.size());
    for (std::size_t i = 0; i < file.size(); ++i)
        if (i < 16 || i >= 24 || refused) FUZZ_CHECK(out[i] == file[i]);
    if (!refused) {
        FUZZ_CHECK(bigEndian(out, 16, 4) == crc1);
        FUZZ_CHECK(bigEndian(out, 20, 4) == bitwiseCrc(out.data(), 20));
    }
    return out;
}

void run(const uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const bool describes = in.flag();
    Bytes file = describes ? describedFile(in) : in.rest();

    const vkt::FileCheck check = checked(file);
    const int64_t length = static_cast<int64_t>(file.size());
    FUZZ_CHECK(check.fileLength == length);

    // Size + 32 rounded up to 1 KiB, wrapping in 32 bits; checked only above 64 KiB and below the file length.
    const uint32_t sizeField = file.size() >= 8 ? bigEndian(file, 4, 4) : 0;
    const auto imageLength = static_cast<int32_t>((sizeField + 32u + 0x3FFu) & ~0x3FFu);
    const bool looked = length > 48 && imageLength > 0x10000 && imageLength < length;
    FUZZ_CHECK((check.outcome != vkt::CheckOutcome::WrongSize) == looked);

    uint32_t crc1 = file.size() >= 20 ? bigEndian(file, 16, 4) : 0;
    if (looked) {
        FUZZ_CHECK(check.sizeField == sizeField);
        FUZZ_CHECK(check.imageLength == imageLength);
        FUZZ_CHECK(check.maxWriteSize == length / 0x400 * 0x400);
        FUZZ_CHECK(check.modelMarker == file[8]);
        const uint32_t versionAt = bigEndian(file, 41, 3) & 0x7FFFFF;
        FUZZ_CHECK(check.version.has_value() == (versionAt < length));
        if (check.version) {
            const std::size_t n = std::min<std::size_t>(4, file.size() - versionAt);
            FUZZ_CHECK(check.version->size() == static_cast<qsizetype>(n));
            FUZZ_CHECK(std::memcmp(check.version->constData(), file.data() + versionAt, n) == 0);
        }
        FUZZ_CHECK(check.crc2Right == (bitwiseCrc(file.data(), 20) == bigEndian(file, 20, 4)));
        const uint32_t bodyAt = bigEndian(file, 9, 3) & 0xFFFFF;
        const bool bodyInFile = uint64_t(bodyAt) + sizeField <= file.size();
        FUZZ_CHECK(check.bodyInFile == bodyInFile);
        if (bodyInFile) {
            const uint32_t body = bitwiseCrc(file.data() + bodyAt, sizeField);
            FUZZ_CHECK(check.crc1Value == body);
            FUZZ_CHECK(check.crc1Right == (body == crc1));
            // The fast CRC agrees with the bitwise one wherever the body starts in memory.
            FUZZ_CHECK(vkt::crc32mpeg2(vkt::Crc32Start, file.data() + bodyAt, sizeField) == body);
            crc1 = body;
        } else {
            FUZZ_CHECK(check.crc1Value == crc1);
            FUZZ_CHECK(check.crc1Right == false);
        }
        FUZZ_CHECK((check.outcome == vkt::CheckOutcome::Sound) == (check.crc2Right && *check.crc1Right));

        const vkt::CheckTexts texts = vkt::checkTexts(check, QStringLiteral("Wrong size"), QStringLiteral("Wrong"));
        for (QChar c : texts.version) FUZZ_CHECK(c.unicode() >= 0x20 && !(c.unicode() >= 0x7F && c.unicode() < 0xA0));
    }

    // Repair with what the check found (or any number when it found nothing), then check again.
    Bytes fixed = repaired(file, looked ? check.crc1Value : in.u32() ^ crc1);
    if (looked) {
        const vkt::FileCheck again = checked(fixed);
        FUZZ_CHECK(again.crc2Right);
        // Unless the body covers the CRC bytes themselves, whose new values then change its CRC.
        const uint32_t bodyAt = bigEndian(file, 9, 3) & 0xFFFFF;
        const bool bodyHoldsCrcs = bodyAt < 24 && uint64_t(bodyAt) + check.sizeField > 16;
        if (!bodyHoldsCrcs) FUZZ_CHECK((again.outcome == vkt::CheckOutcome::Sound) == check.bodyInFile);
    }
}

std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    // Described files: sound, wrong CRC 1, wrong CRC 2, body past the end, too short.
    for (uint8_t how : {7, 5, 3, 1, 0}) {
        Bytes seed{1, how, 0x00, 0x20, 0x01, 0x00};
        Bytes header(48, 0);
        header[4] = 0x00; header[5] = 0x01; header[6] = 0x10; header[7] = 0x00;
        header[8] = how == 0 ? 0x36 : 0x30;
        header[11] = 0x20;
        header[43] = 0x40;
        if (how == 0) header[9] = 0x0F;
        seed.insert(seed.end(), header.begin(), header.end());
        for (const char* s : {"VKT6010 firmware body ", "\xFF\x00\x55\xAA"}) seed.insert(seed.end(), s, s + std::strlen(s));
        out.push_back(seed);
    }
    out.push_back(Bytes{0});
    out.push_back(Bytes(60, 0xFF));
    return out;
}

VKT_FUZZ_TARGET("firmware", run, seeds);

} // namespace
