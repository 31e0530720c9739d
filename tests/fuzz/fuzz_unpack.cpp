// Unpack of any bytes, with the offset found automatically or given as typed, held against zlib
// inflating the same bytes in one call; and pack then unpack of any bytes giving them back.
//
// The packed data sits some 18 KiB into a file, further than a fuzzer input usually reaches, so an
// input either is the file itself or describes one: a lead of filler with a run of 0xFF at a
// chosen place, then the input's bytes, or a zlib stream of them with chosen damage.

#include "FuzzTarget.h"

#include "tools/Packer.h"
#include "tools/PackTemplate.h"

#include <QBuffer>

#include <zlib.h>

#include <cstring>

namespace {

using namespace vkt::pack;
using vkt::fuzz::Bytes;
using vkt::fuzz::Input;

QByteArray qbytes(const Bytes& b) { return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())); }

Bytes zlibStream(const Bytes& plain)
{
    uLongf length = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(length);
    FUZZ_CHECK(compress(out.data(), &length, plain.data(), static_cast<uLong>(plain.size())) == Z_OK);
    out.resize(length);
    return out;
}

// The offset rule: the first byte after a run of at least 16 0xFF within the 8192 bytes from 0x47E0.
std::optional<int64_t> expectedOffset(const Bytes& file)
{
    int run = 0;
    for (int64_t i = OffsetSearchStart; i < OffsetSearchStart + OffsetSearchBytes && i < int64_t(file.size()); ++i) {
        if (file[static_cast<std::size_t>(i)] == 0xFF) ++run;
        else if (run >= 16) return i;
        else run = 0;
    }
    return std::nullopt;
}

struct Inflated {
    int result = Z_OK;   // Z_STREAM_END when the stream ended
    Bytes out;
};

// zlib over all of `in` at once (within the 8 MiB input limit), output in one growing buffer.
Inflated reference(const uint8_t* in, std::size_t size)
{
    Inflated r;
    z_stream z{};
    FUZZ_CHECK(inflateInit(&z) == Z_OK);
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, CompressedInputLimit));
    Bytes piece(1 << 16);
    for (;;) {
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        r.result = inflate(&z, Z_NO_FLUSH);
        r.out.insert(r.out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
        if (r.result != Z_OK) break;
        if (z.avail_in == 0 && z.avail_out != 0) {
            r.result = Z_BUF_ERROR;
            break;
        }
    }
    inflateEnd(&z);
    return r;
}

struct Unpacked {
    Outcome outcome;
    Bytes out;
};

Unpacked inflated(const Bytes& file, int64_t offset)
{
    QByteArray inBytes = qbytes(file), outBytes;
    QBuffer in(&inBytes), out(&outBytes);
    FUZZ_CHECK(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    FUZZ_CHECK(in.seek(offset));
    Observer quiet;
    Unpacked u;
    u.outcome = inflateStream(in, int64_t(file.size()) - offset, out, quiet);
    u.out.assign(outBytes.begin(), outBytes.end());
    return u;
}

void checkAgainstReference(const Bytes& file, int64_t offset)
{
    const Unpacked got = inflated(file, offset);
    const Inflated want = reference(file.data() + offset, file.size() - static_cast<std::size_t>(offset));
    if (want.result == Z_STREAM_END) {
        FUZZ_CHECK(got.outcome.result == Success);
        FUZZ_CHECK(got.out == want.out);
    } else {
        FUZZ_CHECK(got.outcome.result != Success);
        // What came through before the failure is kept, and nothing else.
        FUZZ_CHECK(got.out.size() <= want.out.size());
        FUZZ_CHECK(std::equal(got.out.begin(), got.out.end(), want.out.begin()));
        if (got.outcome.result != InputLimitResult) FUZZ_CHECK(got.outcome.result == want.result);
    }
}

Bytes describedFile(Input& in)
{
    const uint8_t how = in.byte();
    const std::size_t lead = OffsetSearchStart + in.u16() % (OffsetSearchBytes + 64);
    const std::size_t runAt = OffsetSearchStart - 8 + in.u16() % (OffsetSearchBytes + 16);
    const std::size_t runLength = in.byte() % 40;
    const uint32_t damageAt = in.u32();
    const uint8_t damage = in.byte();
    Bytes payload = in.rest();
    if (how & 1) payload = zlibStream(payload);
    if ((how & 2) && !payload.empty()) payload[damageAt % payload.size()] ^= damage | 1;
    if ((how & 4) && !payload.empty()) payload.resize(damageAt % payload.size());
    Bytes file(lead, 0x5A);
    for (std::size_t i = runAt; i < runAt + runLength && i < file.size(); ++i) file[i] = 0xFF;
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

void checkRoundTrip(const Bytes& plain)
{
    const QByteArray templ = makeTemplate();
    QByteArray packedBytes = templ.left(DataOffset);
    QByteArray plainBytes = qbytes(plain);
    QBuffer input(&plainBytes), packed(&packedBytes);
    FUZZ_CHECK(input.open(QIODevice::ReadOnly) && packed.open(QIODevice::ReadWrite));
    FUZZ_CHECK(packed.seek(DataOffset));
    Observer quiet;
    PackRequest settings;
    const Outcome outcome = packStream(input, QStringLiteral("plain.bin"), packed, settings, quiet);
    FUZZ_CHECK(outcome.result == Success);
    FUZZ_CHECK(packedBytes.size() % (1 << 20) == 0);
    const Bytes file(packedBytes.begin(), packedBytes.end());
    FUZZ_CHECK(expectedOffset(file) == DataOffset);
    QBuffer again(&packedBytes);
    FUZZ_CHECK(again.open(QIODevice::ReadOnly));
    FUZZ_CHECK(findDataOffset(again) == DataOffset);
    const Unpacked back = inflated(file, DataOffset);
    FUZZ_CHECK(back.outcome.result == Success);
    FUZZ_CHECK(back.out == plain);
}

void run(const uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.byte();
    if (mode & 1) {
        Bytes plain = in.rest();
        // Now and then a long image, so packing and unpacking cross their buffers.
        if ((mode & 6) == 6 && !plain.empty()) {
            const std::size_t n = plain.size();
            for (std::size_t i = 0; plain.size() < 300000; ++i) plain.push_back(static_cast<uint8_t>(plain[i % n] + i / n));
        }
        checkRoundTrip(plain);
        return;
    }
    const bool autoOffset = mode & 2;
    const Bytes typedBytes = in.take(12);
    const QString typed = QString::fromLatin1(reinterpret_cast<const char*>(typedBytes.data()),
                                              static_cast<qsizetype>(typedBytes.size()));
    const Bytes file = (mode & 4) ? describedFile(in) : in.rest();

    QByteArray bytes = qbytes(file);
    QBuffer buffer(&bytes);
    FUZZ_CHECK(buffer.open(QIODevice::ReadOnly));
    const std::optional<int64_t> found = findDataOffset(buffer);
    FUZZ_CHECK(found == expectedOffset(file));

    const int64_t offset = autoOffset ? found.value_or(FallbackDataOffset) : offsetValue(typed);
    if (offset >= 0 && offset < int64_t(file.size())) checkAgainstReference(file, offset);
}

std::vector<Bytes> seeds()
{
    const std::string text = "firmware image body, firmware image body, firmware image body";
    auto described = [&](uint8_t mode, uint8_t how, uint16_t lead, uint16_t runAt, uint8_t run) {
        Bytes s{mode, 0, 0, how, static_cast<uint8_t>(lead), static_cast<uint8_t>(lead >> 8),
                static_cast<uint8_t>(runAt), static_cast<uint8_t>(runAt >> 8), run, 7, 0, 0, 0, 0x40};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    Bytes roundTrip{1};
    roundTrip.insert(roundTrip.end(), text.begin(), text.end());
    Bytes longTrip{7, 0, 1, 2, 3, 0xFF};
    Bytes typed{0, 6, 0, '0', 'x', '4', '8', '0', '0'};
    const Bytes stream = zlibStream(vkt::fuzz::bytesOf(text));
    typed.insert(typed.end(), stream.begin(), stream.end());
    return {
        roundTrip, longTrip, typed,
        described(2 | 4, 1, 0x1720, 0x1700, 20),        // found offset, sound stream
        described(2 | 4, 1 | 2, 0x1720, 0x1700, 20),    // damaged stream
        described(2 | 4, 1 | 4, 0x1720, 0x1700, 20),    // cut short
        described(2 | 4, 0, 0x0100, 0x1F00, 5),         // no run: default offset
        Bytes{0, 2, 0, '-', '1'},
    };
}

VKT_FUZZ_TARGET("unpack", run, seeds);

} // namespace
