// The CRC routine and the image header: check values, every inner method against the bit-by-bit
// definition, pieces, the field masks, the image length in wrapping signed arithmetic, and the
// order in which both CRCs are written.

#include "core/Crc32Mpeg2.h"
#include "core/FirmwareImage.h"
#include "test_image_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace vkt;

namespace {

// The CRC tests widen step by step, from known values and the byte table, through each inner
// method, to a range fed in pieces through the public function. Data comes from seeded generators,
// so a failure repeats on the next run, and expected CRCs come from the fixture's bitwise routine
// with the running value passed along. The header tests first decode a buffer filled by hand, then
// check the length arithmetic, and end by changing a complete fixture image. Each test builds its
// own data, so they can run in any order.
std::vector<uint8_t> randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Puts the running value first, as the tested methods do, while the fixture's routine takes it
// last.
uint32_t reference(uint32_t running, const uint8_t* data, std::size_t count)
{
    return test::bitwiseCrc(reinterpret_cast<const char*>(data), int64_t(count), running);
}

} // namespace

TEST(Crc32Mpeg2, PublishedCheckValuesAndTable)
{
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {{"", 0xFFFFFFFFu}, {"123456789", 0x0376E6E7u}, {"abc", 0x9B73448Cu}};
    // The empty text gives back the start value, since nothing is shifted in and no final
    // inversion follows.
    for (const Case& c : cases)
        EXPECT_EQ(crc32mpeg2(Crc32Start, c.text, std::ptrdiff_t(std::strlen(c.text))), c.crc) << c.text;

    const auto& table = crc32mpeg2Table();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x04C11DB7u);
    EXPECT_EQ(table[255], 0xB1F740B4u);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint8_t byte = static_cast<uint8_t>(i);
        // Entry i is the CRC of the single byte i from a running value of 0. For i = 1 the
        // register starts as 0x01000000, seven shifts bring it to 0x80000000, and the eighth
        // shifts that bit out and leaves the polynomial 0x04C11DB7.
        ASSERT_EQ(table[i], reference(0, &byte, 1)) << i;
    }
}

TEST(Crc32Mpeg2, EveryMethodAgreesWithTheDefinitionForAnyLengthAlignmentAndStart)
{
    // Must hold the longest run at the largest offset: 69990 + 7 = 69997 bytes.
    const std::vector<uint8_t> data = randomBytes(70000, 1);
    using Method = std::function<uint32_t(uint32_t, const uint8_t*, std::size_t)>;
    const std::pair<const char*, Method> methods[] = {
        {"public", [](uint32_t c, const uint8_t* p, std::size_t n) { return crc32mpeg2(c, p, std::ptrdiff_t(n)); }},
        {"byte table", crc32detail::byteTable},
        {"sliced", crc32detail::slicedBy8},
        {"folded", crc32detail::folded},
    };
    std::mt19937 random(2);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    // Around the folding set-up (64, 256) and long runs through its main loop.
    for (std::size_t n : {511u, 512u, 513u, 1000u, 4095u, 65536u, 69990u})
        lengths.push_back(n);
    for (const auto& [name, method] : methods) {
        for (std::size_t n : lengths) {
            for (std::size_t offset : {0u, 1u, 3u, 7u}) {
                // A random running value at the other offsets exposes a method that works only
                // from the usual start value.
                const uint32_t start = offset == 0 ? Crc32Start : uint32_t(random());
                ASSERT_EQ(method(start, data.data() + offset, n), reference(start, data.data() + offset, n))
                    << name << ", " << n << " bytes from offset " << offset;
            }
        }
    }
    if (!crc32detail::foldingAvailable())
        GTEST_LOG_(INFO) << "no carry-less multiplication here: the folded method fell back to the sliced one";
}

TEST(Crc32Mpeg2, ResultDoesNotDependOnHowTheRangeIsCut)
{
    // The odd length leaves a shorter last piece for every piece size above 1, for example 3 bytes
    // after fifty pieces of 2000.
    const std::vector<uint8_t> data = randomBytes(100003, 3);
    const uint32_t whole = crc32mpeg2(Crc32Start, data);
    EXPECT_EQ(whole, reference(Crc32Start, data.data(), data.size()));
    for (std::size_t piece : {1u, 7u, 2000u, 8192u, 65536u}) {
        uint32_t crc = Crc32Start;
        for (std::size_t at = 0; at < data.size(); at += piece)
            crc = crc32mpeg2(crc, data.data() + at, std::ptrdiff_t(std::min(piece, data.size() - at)));
        EXPECT_EQ(crc, whole) << "pieces of " << piece;
    }
    // The count is signed: zero or less must return the running value untouched, not turn into a
    // huge unsigned length.
    for (std::ptrdiff_t count : {0, -1, -2000})
        EXPECT_EQ(crc32mpeg2(0x12345678u, data.data(), count), 0x12345678u) << count;
}

TEST(FirmwareHeader, FieldsAreBigEndianAndOffsetsKeepOnlyTheirBits)
{
    std::array<uint8_t, image::HeaderBytes> h{};
    const uint8_t start[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01, 0x23, 0x45, 0xB0, 0x80, 0x00, 0x20,
                             0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 0xC3, 0xD4};
    std::copy(std::begin(start), std::end(start), h.begin());
    h[41] = 0x80;
    h[42] = 0x12;
    h[43] = 0x34;
    EXPECT_EQ(image::sizeField(h), 0x00012345u);
    EXPECT_EQ(image::modelMarker(h), 0xB0);
    // Bytes 9 to 11 hold 0x800020; keeping the low 20 bits drops the stray top bit and leaves
    // 0x20.
    EXPECT_EQ(image::bodyOffset(h), 32u);
    EXPECT_EQ(image::storedCrc1(h), 0x11223344u);
    EXPECT_EQ(image::storedCrc2(h), 0xA1B2C3D4u);
    EXPECT_EQ(image::versionOffset(h), 0x1234u);

    struct Mask {
        uint8_t high, mid, low;
        uint32_t body, version;
    } masks[] = {
        {0xFF, 0xFF, 0xFF, 0x0FFFFFu, 0x7FFFFFu},
        {0xF0, 0x00, 0x00, 0u, 0x700000u},
        {0x0F, 0x00, 0x01, 0x0F0001u, 0x0F0001u},
        {0x7F, 0xFF, 0xFF, 0x0FFFFFu, 0x7FFFFFu},
    };
    // The same three bytes go into both fields, so the rows show the different widths: 0xF00000
    // gives 0 in 20 bits but 0x700000 in 23.
    for (const Mask& m : masks) {
        h[9] = h[41] = m.high;
        h[10] = h[42] = m.mid;
        h[11] = h[43] = m.low;
        EXPECT_EQ(image::bodyOffset(h), m.body) << int(m.high);
        EXPECT_EQ(image::versionOffset(h), m.version) << int(m.high);
    }

    // A buffer too short for a field is never read past its end.
    const std::span<const uint8_t> shortHeader(h.data(), 23);
    // CRC 2 takes bytes 20 to 23, so 23 bytes are one too few, while CRC 1 ends at byte 19 and
    // still fits.
    EXPECT_THROW(image::storedCrc2(shortHeader), std::out_of_range);
    EXPECT_THROW(image::versionOffset(std::span<const uint8_t>(h.data(), 43)), std::out_of_range);
    EXPECT_NO_THROW(image::storedCrc1(shortHeader));
}

TEST(FirmwareHeader, ImageLengthRoundsUpToBlocksInWrappingSignedArithmetic)
{
    // The length is size + 32 rounded up to a multiple of 0x400: 0x12345 + 0x20 = 0x12365, which
    // gives 0x12400. Near the top the sum wraps: 0xFFFFFFE1 + 0x20 = 1, which gives 0x400.
    struct Case {
        uint32_t size;
        int32_t length;
    } cases[] = {
        {0x0, 0x400},
        {0x3E0, 0x400},                   // size + 32 is a whole block already
        {0x3E1, 0x800},
        {0x12345, 0x12400},
        {0xFFE0, 0x10000},
        {0xFFE1, 0x10400},
        {0x7FFFFBE0, 0x7FFFFC00},         // the largest positive length
        {0x7FFFFBE1, INT32_MIN},          // rounding up wraps
        {0x7FFFFFDF, INT32_MIN},
        {0x7FFFFFE0, INT32_MIN},          // the sum itself wraps
        {0xC0000000, int32_t(0xC0000400)},
        {0xFFFFFBE0, -0x400},
        {0xFFFFFBE1, 0},
        {0xFFFFFFDF, 0},
        {0xFFFFFFE0, 0},
        {0xFFFFFFE1, 0x400},
        {0xFFFFFFFF, 0x400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image::imageLength(c.size), c.length) << std::hex << "size 0x" << c.size;

    // Here the rounding goes down to whole blocks, so a file under 0x400 bytes gives 0.
    struct Max {
        int64_t file, max;
    } maxima[] = {{0x100310, 0x100000}, {0x3FF, 0}, {0x400, 0x400}, {0x7FF, 0x400}, {0, 0}};
    for (const Max& m : maxima)
        EXPECT_EQ(image::maxWriteSize(m.file), m.max) << m.file;
}

TEST(FirmwareHeader, StoringTheCrcsPutsCrc1FirstSoThatCrc2CoversIt)
{
    QByteArray bytes = test::makeImage();
    // Makes a fresh span on each call, because data() may move the bytes to a new buffer when the
    // array is shared with a copy.
    auto header = [&] { return std::span(reinterpret_cast<uint8_t*>(bytes.data()), 32); };
    const uint32_t crc1 = image::storedCrc1(header());
    // The checks for a mismatch below mean something only if the fixture starts with a matching
    // CRC 2.
    ASSERT_EQ(image::headerCrc(header()), image::storedCrc2(header()));

    // Each of bytes 0 to 19 is under CRC 2.
    for (int i = 0; i < 20; ++i) {
        QByteArray changed = bytes;
        // One flipped bit is enough, as a CRC changes with any single-bit error.
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        const auto h = std::span(reinterpret_cast<const uint8_t*>(changed.constData()), 32);
        EXPECT_NE(image::headerCrc(h), image::storedCrc2(h)) << "byte " << i;
    }

    // A new CRC 1 alone leaves CRC 2 wrong until it is worked out again.
    const uint32_t newCrc1 = crc1 ^ 0x00FF0000u;
    image::writeBigEndian32(header(), image::Crc1At, newCrc1);
    EXPECT_NE(image::headerCrc(header()), image::storedCrc2(header()));

    // The copy shares its buffer until header() next calls data(), which detaches bytes. Writing
    // through a span taken earlier would change this copy too.
    const QByteArray before = bytes;
    image::storeCrcs(header(), newCrc1);
    EXPECT_EQ(image::storedCrc1(header()), newCrc1);
    EXPECT_EQ(test::getBigEndian32(bytes, 16), newCrc1);
    // Worked out by the fixture over bytes 0 to 19 as they now stand, so a CRC 2 taken before CRC
    // 1 was stored would fail here.
    EXPECT_EQ(test::getBigEndian32(bytes, 20), test::bitwiseCrc(bytes.constData(), 20));
    // Together with the next check, this limits the write to bytes 16 to 23.
    EXPECT_EQ(bytes.left(16), before.left(16));
    EXPECT_EQ(bytes.mid(24), before.mid(24));
}
