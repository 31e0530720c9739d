#pragma once
// Firmware images made for the tests. Their CRCs are worked out bit by bit here, apart from the
// program's own routine, so a fault in that routine cannot hide in the fixtures.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace vkt::test {

// CRC-32/MPEG-2 one bit at a time, straight from its definition.
inline uint32_t bitwiseCrc(const char* data, int64_t count, uint32_t crc = 0xFFFFFFFFu)
{
    for (int64_t i = 0; i < count; ++i) {
        crc ^= uint32_t(static_cast<uint8_t>(data[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

inline void putBigEndian32(QByteArray& bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

inline uint32_t getBigEndian32(const QByteArray& bytes, qsizetype at)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

struct ImageLayout {
    uint32_t size = 0x12345;          // bytes covered by CRC 1
    int64_t fileLength = -1;          // -1: the image length and one more block after it
    uint8_t marker = 0xB0;
    uint32_t bodyOffset = 32;
    uint32_t versionOffset = 0x40;
    QByteArray version = "6010";
    // Bits next to the offset fields that are not part of them; the program must mask them off.
    bool strayHighBits = true;
};

inline int64_t roundedImageLength(uint32_t size)
{
    return (int64_t(size) + 32 + 0x3FF) & ~int64_t(0x3FF);
}

// A sound image: header, body of varied bytes, version inside the body,
// both CRCs right (as far as the body lies inside the file).
inline QByteArray makeImage(const ImageLayout& layout = {})
{
    const qsizetype length = layout.fileLength >= 0 ? layout.fileLength : roundedImageLength(layout.size) + 0x400;
    QByteArray bytes(length, '\0');
    for (qsizetype i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) ^ (i >> 9));
    if (length < 48)
        return bytes;
    putBigEndian32(bytes, 0, 0x53570001u);
    putBigEndian32(bytes, 4, layout.size);
    putBigEndian32(bytes, 8, uint32_t(layout.marker) << 24 | (layout.bodyOffset & 0x0FFFFFu));
    putBigEndian32(bytes, 40, 0x90000000u | (layout.versionOffset & 0x7FFFFFu));
    if (layout.strayHighBits) {
        bytes[9] = static_cast<char>(static_cast<uint8_t>(bytes[9]) | 0xA0);
        bytes[41] = static_cast<char>(static_cast<uint8_t>(bytes[41]) | 0x80);
    }
    if (layout.versionOffset + 4 <= length)
        bytes.replace(layout.versionOffset, 4, layout.version.left(4));
    if (int64_t(layout.bodyOffset) + layout.size <= length)
        putBigEndian32(bytes, 16, bitwiseCrc(bytes.constData() + layout.bodyOffset, layout.size));
    putBigEndian32(bytes, 20, bitwiseCrc(bytes.constData(), 20));
    return bytes;
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vkt::test
