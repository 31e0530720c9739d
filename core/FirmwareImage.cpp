/*
 * Reads and writes the big-endian fields of a firmware header and works out the lengths and CRCs
 * that go with them. The field readers go through bounds-checked helpers, so a header cut short
 * throws std::out_of_range. For new checksums the caller supplies CRC1, and storeCrcs derives CRC2
 * from the header itself.
 */
#include "core/FirmwareImage.h"

#include "core/Crc32Mpeg2.h"

#include <stdexcept>

namespace vkt::image {
namespace {

// `end` is one past the last byte needed, so a field that ends exactly at the end of the span
// passes.
void require(std::size_t available, std::size_t end)
{
    if (end > available)
        throw std::out_of_range("firmware header field beyond the bytes read");
}

uint32_t read24(std::span<const uint8_t> bytes, std::size_t at)
{
    require(bytes.size(), at + 3);
    return uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]);
}

} // namespace

uint32_t readBigEndian32(std::span<const uint8_t> bytes, std::size_t at)
{
    require(bytes.size(), at + 4);
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8
         | uint32_t(bytes[at + 3]);
}

void writeBigEndian32(std::span<uint8_t> bytes, std::size_t at, uint32_t value)
{
    require(bytes.size(), at + 4);
    bytes[at] = static_cast<uint8_t>(value >> 24);
    bytes[at + 1] = static_cast<uint8_t>(value >> 16);
    bytes[at + 2] = static_cast<uint8_t>(value >> 8);
    bytes[at + 3] = static_cast<uint8_t>(value);
}

uint32_t sizeField(std::span<const uint8_t> header)
{
    return readBigEndian32(header, SizeAt);
}

uint8_t modelMarker(std::span<const uint8_t> header)
{
    require(header.size(), MarkerAt + 1);
    return header[MarkerAt];
}

uint32_t bodyOffset(std::span<const uint8_t> header)
{
    // Keeps the low 20 of the 24 bits: bytes F1 23 45 give 0x012345.
    return read24(header, BodyOffsetAt) & 0x0FFFFFu;
}

uint32_t storedCrc1(std::span<const uint8_t> header)
{
    return readBigEndian32(header, Crc1At);
}

uint32_t storedCrc2(std::span<const uint8_t> header)
{
    return readBigEndian32(header, Crc2At);
}

uint32_t versionOffset(std::span<const uint8_t> header)
{
    // Only the top bit is dropped here: bytes 81 23 45 give 0x012345.
    return read24(header, VersionOffsetAt) & 0x7FFFFFu;
}

int32_t imageLength(uint32_t size)
{
    // Unsigned arithmetic wraps where the signed sum of the receiver's tools overflows; the bit
    // pattern read back as signed is the same.
    const uint32_t sum = size + HeaderLength;
    // Rounds up, and leaves an exact multiple as it is; the mask works only while BlockSize is a
    // power of two.
    const uint32_t rounded = (sum + uint32_t(BlockSize - 1)) & ~uint32_t(BlockSize - 1);
    return static_cast<int32_t>(rounded);
}

int64_t maxWriteSize(int64_t fileLength)
{
    // Rounds down instead, so a partial block at the end of the file does not count.
    return fileLength & ~int64_t(BlockSize - 1);
}

uint32_t headerCrc(std::span<const uint8_t> header)
{
    require(header.size(), Crc2Covers);
    return crc32mpeg2(Crc32Start, header.first(Crc2Covers));
}

void storeCrcs(std::span<uint8_t> header, uint32_t crc1)
{
    // Checked first, so that a header too short for CRC2 throws before CRC1 is changed.
    require(header.size(), Crc2At + 4);
    writeBigEndian32(header, Crc1At, crc1);
    // Computed after CRC1 is stored, from the header bytes as they then stand.
    writeBigEndian32(header, Crc2At, headerCrc(header));
}

} // namespace vkt::image
