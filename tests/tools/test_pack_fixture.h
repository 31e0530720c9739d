#pragma once
// Plain images, a recorder of what an operation shows, and a folder with the generated template,
// for the pack tests. The packed file's stream is read back with zlib directly, apart from the
// program's own loop, so a fault there cannot hide in the checks.

#include "test_image_fixture.h"
#include "tools/Packer.h"
#include "tools/PackTemplate.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <random>

namespace vkt::test {

// Bytes that do not compress: the stream is a little longer than the input, and one more input
// byte makes it one byte longer, so a wanted stream length is easy to hit.
inline QByteArray noiseBytes(int64_t size, uint64_t seed = 7)
{
    QByteArray bytes(size, '\0');
    std::mt19937_64 random(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(random() >> 56);
    return bytes;
}

// Like a firmware image: runs of code-like noise, text, zero and 0xFF fill, in turn.
inline QByteArray mixedBytes(int64_t size, uint64_t seed = 11)
{
    QByteArray bytes;
    bytes.reserve(size);
    std::mt19937_64 random(seed);
    const QByteArray text = "VKT receiver firmware: menu, channel list, EPG, tuner table. ";
    for (int section = 0; bytes.size() < size; ++section) {
        const int64_t length = std::min<int64_t>(size - bytes.size(), 1000 + random() % 40000);
        switch (section % 4) {
        case 0: for (int64_t i = 0; i < length; ++i) bytes += static_cast<char>(random() >> 56); break;
        case 1: for (int64_t i = 0; i < length; ++i) bytes += text[i % text.size()]; break;
        case 2: bytes += QByteArray(length, '\0'); break;
        default: bytes += QByteArray(length, static_cast<char>(0xFF)); break;
        }
    }
    return bytes;
}

struct InflatedStream {
    QByteArray plain;
    int64_t streamLength = -1;   // -1: the stream did not end
};

inline InflatedStream inflateAt(const QByteArray& packed, int64_t at)
{
    InflatedStream result;
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return result;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData() + at));
    z.avail_in = static_cast<uInt>(packed.size() - at);
    QByteArray piece(1 << 16, '\0');
    int code = Z_OK;
    while (code == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece.data());
        z.avail_out = static_cast<uInt>(piece.size());
        code = inflate(&z, Z_NO_FLUSH);
        result.plain += piece.left(piece.size() - z.avail_out);
    }
    if (code == Z_STREAM_END)
        result.streamLength = static_cast<int64_t>(z.total_in);
    inflateEnd(&z);
    return result;
}

// Everything an operation shows, in order.
struct Recorder : pack::Observer {
    QStringList infos;
    QStringList errorBoxes;
    QStringList warningBoxes;
    int64_t maximum = -1;
    std::vector<int64_t> positions;

    void infoChanged(const QString& text) override { infos << text; }
    void progressRange(int64_t m) override { maximum = m; }
    void progressPosition(int64_t p) override { positions.push_back(p); }
    void errorBox(const QString& text) override { errorBoxes << text; }
    void warningBox(const QString& text) override { warningBoxes << text; }
};

class PackFolder {
public:
    PackFolder() { writeBytes(templatePath(), pack::makeTemplate()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString templatePath() const { return path(QString::fromLatin1(pack::TemplateName)); }

    struct Packed {
        pack::Outcome outcome;
        QByteArray bytes;
    };

    Packed pack(const QByteArray& plain, const QString& version = QStringLiteral("6010"),
                const QString& id = QStringLiteral("0x0377"))
    {
        writeBytes(path(QStringLiteral("plain.bin")), plain);
        pack::PackRequest request;
        request.templatePath = templatePath();
        request.input = path(QStringLiteral("plain.bin"));
        request.output = path(QStringLiteral("packed.bin"));
        request.version = version;
        request.softwareId = id;
        Packed packed;
        packed.outcome = pack::packFile(request, recorder);
        packed.bytes = readBytes(request.output);
        return packed;
    }

    // Packs the files as they are (the template by default), with a fresh recorder.
    pack::Outcome packFiles(const QString& input, const QString& output, const QString& templ = {})
    {
        recorder = {};
        pack::PackRequest request;
        request.templatePath = templ.isEmpty() ? templatePath() : templ;
        request.input = input;
        request.output = output;
        return pack::packFile(request, recorder);
    }

    pack::Outcome unpack(const QByteArray& packed, bool autoOffset = true, const QString& offset = QStringLiteral("0x5F00"))
    {
        writeBytes(path(QStringLiteral("in.bin")), packed);
        pack::UnpackRequest request{path(QStringLiteral("in.bin")), path(QStringLiteral("unpacked.bin")), autoOffset,
                                    offset};
        return pack::unpackFile(request, recorder);
    }

    QByteArray unpacked() const { return readBytes(path(QStringLiteral("unpacked.bin"))); }

    QTemporaryDir dir;
    Recorder recorder;
};

// The stream length a packed file records at 3051 and 3058.
inline int64_t recordedStreamLength(const QByteArray& packed)
{
    return int64_t(uint8_t(packed[3051])) << 16 | int64_t(uint8_t(packed[3058])) << 8 | uint8_t(packed[3059]);
}

inline int64_t versionAt(int64_t streamLength)
{
    return 0x5F00 + 16 * (streamLength / 16 + 1);
}

} // namespace vkt::test
