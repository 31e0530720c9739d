// Packing and unpacking without a window: the packed file's layout field by field, round trips,
// the padding edges, the version and ID fields, the data offset search, and every way an
// operation fails (files missing, not regular or the same as the output, a stream cut short or
// absent, the compressed input limit, read and write errors).

#include "file_size_limit.h"
#include "special_files.h"
#include "test_pack_fixture.h"
#include "tools/FileCheck.h"
#include "support/Platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace vkt::test;
namespace pack = vkt::pack;

namespace {

// Equal to 24320: the packed file holds this many template bytes, and the zlib stream starts on
// the next one. Cutting the template to this length, as several tests do, gives exactly the part
// that comes before the stream.
constexpr int64_t DataOffset = 0x5F00;
constexpr int64_t MiB = 0x100000;

// QByteArray hands out plain char, which may be signed. Without the cast a byte of 0x90 could
// compare as -112 and never equal the literal 0x90.
uint8_t at(const QByteArray& bytes, qsizetype i)
{
    return static_cast<uint8_t>(bytes[i]);
}

// Reads three bytes, most significant first, as the layout's 24-bit fields are stored: 00 AD 30
// gives 0xAD30. The first two are widened before the shift so that no bits are lost.
uint32_t get24(const QByteArray& bytes, qsizetype i)
{
    return uint32_t(at(bytes, i)) << 16 | uint32_t(at(bytes, i + 1)) << 8 | at(bytes, i + 2);
}

// The noise size whose packed stream length lies in [low, high], found by packing: deflate's own
// block overhead decides the length, so the size is searched, not worked out.
int64_t noiseSizeForStream(PackFolder& folder, int64_t low, int64_t high, int64_t guess)
{
    // A caller may work out its guess by subtraction, so a negative one is raised to 0, the
    // smallest size that can be packed.
    int64_t size = std::max<int64_t>(guess, 0);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const auto packed = folder.pack(noiseBytes(size));
        const int64_t length = recordedStreamLength(packed.bytes);
        if (length >= low && length <= high)
            return size;
        // Noise hardly compresses, so one byte more in gives about one byte more out, and the miss
        // in stream length can be added straight to the size. Aiming at 20000, a stream of 20016
        // from 20000 bytes gives a step of -16, and 19984 is tried next.
        const int64_t step = (low + high) / 2 - length;
        size = std::max<int64_t>(size + (step == 0 ? 1 : step), 0);
    }
    // ADD_FAILURE marks the test as failed but does not leave it. The -1 is what callers catch
    // with ASSERT_GE(size, 0) before they pack anything of that size.
    ADD_FAILURE() << "no size gives a stream of " << low << " to " << high << " bytes";
    return -1;
}

// Each expected offset is worked out from one measured number, the stream's length, and the fields
// are then walked from the front of the file to its end. Bytes that packing does not set are
// compared with the template, so a patch that strays by one byte shows up as well.
TEST(PackLayout, EveryFieldOfThePackedFileSitsWhereTheLayoutPutsIt)
{
    PackFolder folder;
    const QByteArray plain = mixedBytes(300000);
    const auto packed = folder.pack(plain, QStringLiteral("6010"), QStringLiteral("0x0377"));
    ASSERT_EQ(packed.outcome.result, 0) << packed.outcome.info.toStdString();
    const QByteArray& f = packed.bytes;
    const QByteArray templ = pack::makeTemplate();

    // The length comes from inflating the stream itself, not from the file's own length field, so
    // that field can be checked against it further down. The ASSERT matters: without a stream that
    // gives back the plain bytes, all the offsets below would mean nothing.
    const InflatedStream stream = inflateAt(f, DataOffset);
    ASSERT_EQ(stream.plain, plain);
    const int64_t l = stream.streamLength;
    // The offset of the four version characters, the P of the padding tests. A stream of 20000
    // bytes puts it at 24320 + 16 * (1250 + 1) = 44336.
    const int64_t p = versionAt(l);
    EXPECT_EQ(packed.outcome.info, QStringLiteral("Done. TOTAL in: %1  out: %2").arg(plain.size()).arg(l));

    EXPECT_EQ(getBigEndian32(f, 0), 0x0377u);
    EXPECT_EQ(at(f, 4), 0);
    // P + 48 is also the number of bytes under CRC 1: that sum starts at byte 32 and runs to the
    // trailer's end at P + 80. The two must change together.
    EXPECT_EQ(get24(f, 5), uint32_t(p + 48));
    // Bytes 16 to 23 are left out between these two comparisons: they hold the two CRCs, which are
    // checked last.
    EXPECT_EQ(f.mid(8, 8), templ.mid(8, 8));
    EXPECT_EQ(f.mid(24, 16), templ.mid(24, 16));
    EXPECT_EQ(at(f, 40), 0x90);
    EXPECT_EQ(get24(f, 41), uint32_t(p));
    EXPECT_EQ(f.mid(44, 3007), templ.mid(44, 3007));
    // The stream length is 24 bits wide but not stored in one piece: its high byte is here, and
    // the other two follow at 3058 and 3059 after six bytes of template. A length of 0x012345 puts
    // 01 here, then 23 and 45 there.
    EXPECT_EQ(at(f, 3051), uint8_t(l >> 16));
    EXPECT_EQ(f.mid(3052, 6), templ.mid(3052, 6));
    EXPECT_EQ(at(f, 3058), uint8_t(l >> 8));
    EXPECT_EQ(at(f, 3059), uint8_t(l));
    EXPECT_EQ(f.mid(3060, DataOffset - 3060), templ.mid(3060, DataOffset - 3060));

    // The gap from the stream's end to P is 1 to 16 bytes and must be all zeros.
    EXPECT_EQ(f.mid(DataOffset + l, p - DataOffset - l), QByteArray(p - DataOffset - l, '\0'));
    EXPECT_EQ(f.mid(p, 4), QByteArray("6010"));
    // With the four version characters these 76 bytes make up the 80 that end the image. Indexes
    // here count from P + 4, so trailer[51] lies at P + 55, which is 25 bytes before the trailer's
    // end.
    QByteArray trailer(76, '\0');
    trailer[4] = 0x0F;
    trailer.replace(12, 32, QByteArray(32, char(0xFF)));
    trailer[47] = 0x05;
    trailer[51] = 0x09;
    EXPECT_EQ(f.mid(p + 4, 76), trailer);

    // Together these two lines fix the size: a whole number of MiB, and the smallest one that
    // holds the trailer, since the fill stays under 1 MiB.
    EXPECT_EQ(f.size() % MiB, 0);
    EXPECT_LT(f.size() - (p + 80), MiB);
    EXPECT_EQ(f.mid(p + 80), QByteArray(f.size() - (p + 80), char(0xFF)));

    // CRC 1 runs from byte 32 to the end of the trailer and leaves the 0xFF fill out. CRC 2 covers
    // the first 20 bytes, and CRC 1 sits at 16 to 19 among them, so CRC 1 has to be written before
    // CRC 2 is worked out.
    EXPECT_EQ(getBigEndian32(f, 16), bitwiseCrc(f.constData() + 32, p + 48));
    EXPECT_EQ(getBigEndian32(f, 20), bitwiseCrc(f.constData(), 20));
}

// Holds the packer against the separate checker, so that a change of layout made in only one of
// them fails here.
TEST(PackLayout, PackedFilePassesTheFileCheck)
{
    PackFolder folder;
    // Large enough for an image length over the check's floor.
    const auto packed = folder.pack(noiseBytes(200000));
    ASSERT_EQ(packed.outcome.result, 0);
    // The CRC 1 verdict and the version are optionals, and they are compared with filled ones: a
    // check that was skipped and left them empty fails just like a wrong value.
    const vkt::FileCheck check = vkt::checkFile(folder.path(QStringLiteral("packed.bin")));
    EXPECT_EQ(check.outcome, vkt::CheckOutcome::Sound);
    EXPECT_EQ(check.crc1Right, std::optional<bool>(true));
    EXPECT_TRUE(check.crc2Right);
    EXPECT_EQ(check.version, std::optional<QByteArray>("6010"));
}

// The sizes sit on and around 16384 bytes, where a loop that reads in pieces can go wrong: nothing
// at all, less than one piece, exactly one, exactly three, and many with a rest. An exact multiple
// is the case where the end of the input is only seen by a further read.
TEST(PackRoundTrip, UnpackGivesBackThePlainImageByteForByte)
{
    struct Case {
        const char* what;
        QByteArray plain;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"under one piece", mixedBytes(10000, 3)},
        {"exactly one piece", noiseBytes(16384, 4)},
        {"three whole pieces", mixedBytes(3 * 16384, 5)},
        {"a few MiB of mixed data", mixedBytes(3 * MiB + 12345, 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        const auto packed = folder.pack(c.plain);
        ASSERT_EQ(packed.outcome.result, 0) << packed.outcome.info.toStdString();
        // Inflating the packed bytes apart from the unpacker tells the two halves from each other:
        // if this passes and the comparison after unpacking fails, the unpacking is at fault.
        EXPECT_EQ(inflateAt(packed.bytes, DataOffset).plain, c.plain);

        // Drops what packing recorded, so that the boxes and bar positions checked below come from
        // the unpacking alone.
        folder.recorder = Recorder{};
        const pack::Outcome unpacked = folder.unpack(packed.bytes);
        ASSERT_EQ(unpacked.result, 0) << unpacked.info.toStdString();
        EXPECT_EQ(folder.unpacked(), c.plain);
        // The count of bytes in is the length of the stream, not of the file: padding, trailer and
        // fill behind the stream are not counted.
        EXPECT_EQ(unpacked.info, QStringLiteral("UNPACK bytes in: %1 out: %2")
                                     .arg(recordedStreamLength(packed.bytes))
                                     .arg(c.plain.size()));
        EXPECT_TRUE(folder.recorder.warningBoxes.isEmpty());
        // The bar ends full and never runs past its end.
        ASSERT_FALSE(folder.recorder.positions.empty());
        EXPECT_EQ(folder.recorder.positions.back(), folder.recorder.maximum);
        EXPECT_LE(*std::max_element(folder.recorder.positions.begin(), folder.recorder.positions.end()),
                  folder.recorder.maximum);
    }
}

// Notes the size of every write it takes.
class WriteSizes : public QBuffer {
public:
    std::vector<qint64> sizes;

protected:
    // QIODevice::write passes its count on to writeData, so for a device not opened in text mode
    // each entry stands for one write call of the unpacker. The data still goes to the buffer,
    // which lets the test compare the content too.
    qint64 writeData(const char* data, qint64 count) override
    {
        sizes.push_back(count);
        return QBuffer::writeData(data, count);
    }
};

TEST(PackRoundTrip, UnpackWritesTheImageInWholePiecesOf128KiB)
{
    const QByteArray plain = mixedBytes(3 * MiB + 12345, 14);
    PackFolder folder;
    // Everything from the data offset on is handed over, trailer and fill included, so
    // inflateStream has to find the end of the stream by itself.
    const QByteArray stream = folder.pack(plain).bytes.mid(DataOffset);
    QBuffer input;
    input.setData(stream);
    input.open(QIODevice::ReadOnly);
    WriteSizes output;
    output.open(QIODevice::WriteOnly);
    Recorder recorder;
    const pack::Outcome outcome = pack::inflateStream(input, stream.size(), output, recorder);
    ASSERT_EQ(outcome.result, 0) << outcome.info.toStdString();
    EXPECT_EQ(output.data(), plain);
    // 3 MiB + 12345 bytes make 24 writes of 131072 and a last one of 12345. The lists must match
    // as a whole, so a short write in the middle or an empty one at the end fails the test.
    std::vector<qint64> expected(plain.size() / 131072, 131072);
    expected.push_back(plain.size() % 131072);
    EXPECT_EQ(output.sizes, expected);
}

// Takes the two ends of the padding rule: a stream that already ends on a multiple of 16 gets 16
// zeros, never none, and one that is a byte short of it gets a single zero.
TEST(PackPadding, ZeroBytesAfterTheStreamRunToTheNextSixteen)
{
    for (const int remainder : {0, 15}) {
        SCOPED_TRACE(remainder);
        PackFolder folder;
        // 20000 is itself a multiple of 16, so the two stream lengths wanted are 20000 and 20015.
        // The search is given the same low and high and must hit the length exactly.
        const int64_t base = 20000 / 16 * 16 + remainder;
        const int64_t size = noiseSizeForStream(folder, base, base, 20000);
        ASSERT_GE(size, 0);
        const QByteArray f = folder.pack(noiseBytes(size)).bytes;
        const int64_t l = recordedStreamLength(f);
        ASSERT_EQ(l % 16, remainder);
        const int64_t zeros = remainder == 0 ? 16 : 1;
        EXPECT_EQ(f.mid(DataOffset + l, zeros), QByteArray(zeros, '\0'));
        // Both cases arrive at the same P: 24320 + 20000 + 16 and 24320 + 20015 + 1 are both
        // 44336.
        EXPECT_EQ(get24(f, 41), uint32_t(DataOffset + l + zeros));
        EXPECT_EQ(f.mid(DataOffset + l + zeros, 4), QByteArray("6010"));
        // The recorded length must stop at the stream's own end, with none of the zeros counted
        // in.
        EXPECT_EQ(inflateAt(f, DataOffset).streamLength, l);
    }
}

TEST(PackPadding, TrailerEndingOnABoundaryGetsNoExtraPadding)
{
    // P + 80 on a multiple of 8192 (not of 1 MiB): 0xFF from there on, to the next MiB only.
    // P + 80 on a multiple of 1 MiB: the file ends right after the trailer.
    struct Case {
        const char* what;
        int64_t versionOffset;
    };
    // The trailer ends 80 bytes after P, so taking 80 from a boundary puts the trailer's end right
    // on it.
    const Case cases[] = {
        {"8 KiB", 0x10000 - 80},
        {"1 MiB", MiB - 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        // P = 0x5F00 + 16 * (L / 16 + 1), so P fixes L / 16.
        const int64_t low = (c.versionOffset - DataOffset) / 16 * 16 - 16;
        // Any of the 16 lengths from low to low + 15 gives the same P. For P = 65456 low is 41136
        // - 16 = 41120, and 24320 + 16 * (2570 + 1) is 65456 again. The guess starts 64 bytes
        // lower because the stream of noise comes out a little longer than the noise.
        const int64_t size = noiseSizeForStream(folder, low, low + 15, low - 64);
        ASSERT_GE(size, 0);
        const QByteArray f = folder.pack(noiseBytes(size)).bytes;
        ASSERT_EQ(versionAt(recordedStreamLength(f)), c.versionOffset);
        const int64_t end = c.versionOffset + 80;
        // Rounds up without adding a MiB when the end is already on the boundary: an end of 65536
        // gives 1 MiB, and an end of 1 MiB gives 1 MiB too, not 2.
        EXPECT_EQ(f.size(), (end + MiB - 1) / MiB * MiB);
        // In the 1 MiB case both sides are empty, which says that nothing at all follows the
        // trailer.
        EXPECT_EQ(f.mid(end), QByteArray(f.size() - end, char(0xFF)));
        // This is the last byte of the trailer that is not zero, at P + 55. Finding it here shows
        // that the trailer was neither moved nor overwritten by the fill.
        EXPECT_EQ(at(f, end - 25), 0x09);
    }
}

TEST(PackFields, VersionAndSoftwareIdAsTyped)
{
    struct Case {
        const char* version;
        const char* written;
    };
    // A version of four characters is taken place by place, and what is no decimal digit becomes
    // 0, so 05a2 gives 0502. A version of another length, such as 601 or the empty one, is
    // replaced as a whole by 6010.
    const Case versions[] = {{"6010", "6010"}, {"05a2", "0502"}, {"601", "6010"}, {"", "6010"}, {"ab!x", "0000"}};
    struct IdCase {
        const char* id;
        uint32_t written;
    };
    // The prefixes 0x and $ mark hexadecimal, and 888 without one is decimal, 0x0378. Bare abc is
    // not read as hexadecimal 0xABC but gives 0x0378. The last case fills all 32 bits, its top
    // bytes included.
    const IdCase ids[] = {{"0x0377", 0x0377}, {"888", 0x0378}, {"abc", 0x0378}, {"$1234abcd", 0x1234ABCD}};

    PackFolder folder;
    for (const Case& c : versions) {
        SCOPED_TRACE(c.version);
        const QByteArray f = folder.pack(QByteArray("tiny"), QString::fromLatin1(c.version)).bytes;
        // The version is looked up through the offset the file records for it at byte 41, as a
        // reader of the file would find it.
        EXPECT_EQ(f.mid(get24(f, 41), 4), QByteArray(c.written));
    }
    for (const IdCase& c : ids) {
        SCOPED_TRACE(c.id);
        const auto packed = folder.pack(QByteArray("tiny"), QStringLiteral("6010"), QString::fromLatin1(c.id));
        EXPECT_EQ(getBigEndian32(packed.bytes, 0), c.written);
        // The ID lies under CRC 2, so a stale CRC 2 would show here.
        EXPECT_EQ(getBigEndian32(packed.bytes, 20), bitwiseCrc(packed.bytes.constData(), 20));
    }
}

// The template has to be opened before the output is made, or a failed pack would leave an empty
// file under the output's name.
TEST(PackFailures, MissingTemplateShowsTheBoxAndCreatesNoOutput)
{
    PackFolder folder;
    QFile::remove(folder.templatePath());
    const auto packed = folder.pack(QByteArray("plain"));
    EXPECT_EQ(packed.outcome.result, pack::FileFailure);
    EXPECT_EQ(folder.recorder.errorBoxes, QStringList{QStringLiteral("ERROR: Can't open file vktpack.bin")});
    // The reason has gone to the box, so the outcome carries no text of its own and only the name
    // of the result is left, with its leading space.
    EXPECT_EQ(pack::finalInfo(packed.outcome), QStringLiteral(" (file error)"));
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("packed.bin"))));
}

TEST(PackFailures, ShortTemplateIsRefusedBeforeTheOutputIsCreated)
{
    PackFolder folder;
    // One byte under the minimum, the edge of the rule: 24319 bytes are refused and the message
    // names both numbers.
    writeBytes(folder.templatePath(), pack::makeTemplate().left(DataOffset - 1));
    const auto packed = folder.pack(QByteArray("plain"));
    EXPECT_EQ(packed.outcome.result, pack::FileFailure);
    ASSERT_EQ(folder.recorder.errorBoxes.size(), 1);
    EXPECT_EQ(folder.recorder.errorBoxes[0],
              QStringLiteral("ERROR: vktpack.bin is too short: 24319 bytes, at least 24320 needed"));
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("packed.bin"))));
}

// The input is opened before the output is touched: an input that cannot be read costs the user
// no older file under the output's name.
TEST(PackFailures, MissingInputLeavesAnOlderOutputAsItWas)
{
    PackFolder folder;
    const QString output = folder.path(QStringLiteral("packed.bin"));
    writeBytes(output, QByteArray("an older packed file"));
    const pack::Outcome outcome = folder.packFiles(folder.path(QStringLiteral("nothing.bin")), output);
    EXPECT_EQ(outcome.result, pack::FileFailure);
    EXPECT_EQ(folder.recorder.errorBoxes, QStringList{QStringLiteral("ERROR: Can't open input file")});
    EXPECT_EQ(pack::finalInfo(outcome), QStringLiteral(" (file error)"));
    EXPECT_EQ(readBytes(output), QByteArray("an older packed file"));
}

// An output that is the same file as an input, by any spelling or link, would be truncated before
// it is read: refused before anything is opened for writing, and the input stays as it was.
TEST(PackFailures, OutputThatIsAnInputIsRefusedAndTheInputKept)
{
    PackFolder folder;
    const QString plain = folder.path(QStringLiteral("plain.bin"));
    const QString packed = folder.path(QStringLiteral("packed.bin"));
    const QByteArray plainBytes = mixedBytes(300000);
    writeBytes(plain, plainBytes);
    ASSERT_EQ(folder.pack(plainBytes).outcome.result, 0);
    const QByteArray packedBytes = readBytes(packed);
    ASSERT_TRUE(vkt::test::makeLink(plain, folder.path(QStringLiteral("link-to-plain.bin"))));
    ASSERT_TRUE(vkt::test::makeLink(packed, folder.path(QStringLiteral("link-to-packed.bin"))));
    const QString sameFile = QStringLiteral("The output file is the same file as the input");

    const struct {
        const char* name;
        QString input, output;
    } packs[] = {
        {"the input itself", plain, plain},
        {"the input through a link", plain, folder.path(QStringLiteral("link-to-plain.bin"))},
        {"the input spelt with ./", plain, folder.dir.path() + QStringLiteral("/./plain.bin")},
        {"the template", plain, folder.templatePath()},
    };
    for (const auto& c : packs) {
        SCOPED_TRACE(c.name);
        const pack::Outcome outcome = folder.packFiles(c.input, c.output);
        EXPECT_EQ(outcome.result, pack::FileFailure);
        EXPECT_EQ(folder.recorder.errorBoxes, QStringList{QStringLiteral("ERROR: Can't open output file. ") + sameFile});
        EXPECT_EQ(pack::finalInfo(outcome), QStringLiteral(" (file error)"));
        EXPECT_EQ(readBytes(plain), plainBytes);
        EXPECT_EQ(readBytes(folder.templatePath()), pack::makeTemplate());
    }

    const struct {
        const char* name;
        QString output;
    } unpacks[] = {
        {"the input itself", packed},
        {"the input through a link", folder.path(QStringLiteral("link-to-packed.bin"))},
        {"the input spelt with ./", folder.dir.path() + QStringLiteral("/./packed.bin")},
    };
    for (const auto& c : unpacks) {
        SCOPED_TRACE(c.name);
        const pack::Outcome outcome = pack::unpackFile({packed, c.output}, folder.recorder);
        EXPECT_EQ(outcome.result, pack::FileFailure);
        EXPECT_EQ(outcome.info, QStringLiteral("ERROR: Can't open output file: %1. %2").arg(c.output, sameFile));
        EXPECT_FALSE(outcome.outputIncomplete);
        EXPECT_EQ(readBytes(packed), packedBytes);
    }
}

// A FIFO would block the open (or the writes, once its buffer is full), a device never ends or
// takes nothing, a folder is no file: none is used as an input, the template or the output, and
// an output node stays what it was.
TEST(PackFailures, FilesThatAreNotRegularAreRefused)
{
    PackFolder folder;
    const QString plain = folder.path(QStringLiteral("plain.bin"));
    writeBytes(plain, mixedBytes(100000));
    ASSERT_EQ(folder.pack(mixedBytes(100000)).outcome.result, 0);
    const QString packed = folder.path(QStringLiteral("packed.bin"));
    const QString fifoPath = folder.path(QStringLiteral("fifo"));
    HeldFifo fifo(fifoPath);
    // Where the platform has no FIFOs, making one must fail, and the null device stands in for it
    // below. Checked with ASSERT so that the cases that follow really have the node they name.
    ASSERT_EQ(fifo.ok(), vkt::test::hasFifos);
    const QString devicePath = folder.path(QStringLiteral("full"));
    // Making a device node takes administrator rights, so this case is added only where it can be
    // set up, and its absence is no failure.
    const bool device = runningAsAdministrator() && makeFullDevice(devicePath);
    const QString notRegular = QStringLiteral("It exists and is not a regular file");

    QStringList outputs{folder.dir.path()};
    outputs << (vkt::test::hasFifos ? fifoPath : vkt::test::nullDevice());
    if (device)
        outputs << devicePath;
    for (const QString& output : outputs) {
        SCOPED_TRACE(output.toStdString());
        EXPECT_EQ(folder.packFiles(plain, output).result, pack::FileFailure);
        EXPECT_EQ(folder.recorder.errorBoxes, QStringList{QStringLiteral("ERROR: Can't open output file. ") + notRegular});
        const pack::Outcome unpacked = pack::unpackFile({packed, output}, folder.recorder);
        EXPECT_EQ(unpacked.result, pack::FileFailure);
        EXPECT_EQ(unpacked.info, QStringLiteral("ERROR: Can't open output file: %1. %2").arg(output, notRegular));
    }
    // The node must still be a FIFO: an output put in place by replacing the name would have
    // turned it into a regular file without any error.
    EXPECT_EQ(isFifo(fifoPath), vkt::test::hasFifos);
    if (device) {
        EXPECT_TRUE(isCharDevice(devicePath));
    }

    const QString out = folder.path(QStringLiteral("out.bin"));
    QStringList inputs{vkt::test::nullDevice(), folder.dir.path()};
    if (vkt::test::hasFifos)
        inputs << fifoPath;
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        EXPECT_EQ(folder.packFiles(input, out).result, pack::FileFailure);
        EXPECT_EQ(folder.recorder.errorBoxes, QStringList{QStringLiteral("ERROR: Can't open input file")});
        // The third argument puts the odd file in the template's place. The box then names only
        // the last part of its path, unlike the unpacking message below, which gives the path in
        // full.
        EXPECT_EQ(folder.packFiles(plain, out, input).result, pack::FileFailure);
        EXPECT_EQ(folder.recorder.errorBoxes, QStringList{"ERROR: Can't open file " + QFileInfo(input).fileName()});
        const pack::Outcome unpacked = pack::unpackFile({input, out}, folder.recorder);
        EXPECT_EQ(unpacked.result, pack::FileFailure);
        EXPECT_EQ(unpacked.info, QStringLiteral("ERROR: Can't open file: %1. It is not a regular file").arg(input));
        // All three attempts used the same regular output name, so a single file left by any of
        // them would show here.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

TEST(PackFailures, ResultNamesForEveryCode)
{
    // Each name starts with a space because it is put right behind the outcome's text: "Error
    // code: -5" and " (buffer error)" become one line. Codes without a name of their own, here -7
    // and the input limit's, get the plain " (error)".
    const std::pair<int, const char*> names[] = {
        {2, " (need dictionary)"}, {1, " (stream end)"},         {-1, " (file error)"},
        {-2, " (stream error)"},   {-3, " (data error)"},        {-4, " (insufficient memory)"},
        {-5, " (buffer error)"},   {-6, " (incompatible version)"}, {pack::InputLimitResult, " (error)"},
        {4, " (no packed data)"},  {-7, " (error)"},
    };
    for (const auto& [code, name] : names)
        EXPECT_EQ(pack::resultName(code), QString::fromLatin1(name)) << code;
}

// A device that gives out or takes in only so many bytes, then fails like a vanished file or a
// full disk.
class BrokenDevice : public QBuffer {
public:
    // The content is set before the opening because QBuffer takes no new data while it is open.
    // workingBytes is a position in the content, not a count of bytes moved, so going back to
    // patch earlier bytes still works after the limit was reached.
    BrokenDevice(QByteArray content, int64_t workingBytes) : workingBytes_(workingBytes)
    {
        setData(content);
        open(QIODevice::ReadWrite);
    }

protected:
    // A request that reaches past the limit fails as a whole and with -1, which means an error,
    // where a short count or 0 would look like the end of the file. With a limit of 40000, a read
    // of 16384 bytes at 32768 fails although 7232 bytes were left before it.
    qint64 readData(char* data, qint64 max) override
    {
        if (pos() + max > workingBytes_)
            return -1;
        return QBuffer::readData(data, max);
    }
    // A write over the limit stores nothing of its piece, while the pieces before it stay in the
    // buffer.
    qint64 writeData(const char* data, qint64 count) override
    {
        if (pos() + count > workingBytes_)
            return -1;
        return QBuffer::writeData(data, count);
    }

private:
    int64_t workingBytes_;
};

// Runs the stream functions on devices in memory, below the layer that opens files, so that a
// failure can be placed at a chosen byte.
TEST(PackFailures, ReadAndWriteErrorsEndTheOperation)
{
    const QByteArray plain = noiseBytes(100000);
    pack::PackRequest settings;
    {
        SCOPED_TRACE("pack: the input breaks");
        BrokenDevice input(plain, 40000);
        QBuffer output;
        // packStream is given an output that already holds the template part and stands at the
        // data offset. The cases that follow set up the same state.
        output.setData(pack::makeTemplate().left(DataOffset));
        output.open(QIODevice::ReadWrite);
        output.seek(DataOffset);
        Recorder recorder;
        const pack::Outcome outcome = pack::packStream(input, QStringLiteral("plain.bin"), output, settings, recorder);
        EXPECT_EQ(outcome.result, pack::FileFailure);
        EXPECT_EQ(outcome.info, QStringLiteral("ERROR: Can't read input file"));
        EXPECT_TRUE(outcome.outputIncomplete);
    }
    // The three limits hit different stages. Noise of 100000 bytes gives a stream slightly longer
    // than that, so the first limit falls inside the stream, the second close to its end, where
    // padding and trailer follow, and the third into the 0xFF fill that runs up to 1 MiB.
    for (const int64_t room : {DataOffset + 50000, DataOffset + 100100, int64_t(MiB) - 100}) {
        SCOPED_TRACE("pack: the disk fills up at " + std::to_string(room));
        QBuffer input;
        input.setData(plain);
        input.open(QIODevice::ReadOnly);
        BrokenDevice output(pack::makeTemplate().left(DataOffset), room);
        output.seek(DataOffset);
        Recorder recorder;
        const pack::Outcome outcome = pack::packStream(input, QStringLiteral("plain.bin"), output, settings, recorder);
        EXPECT_EQ(outcome.result, pack::FileFailure);
        EXPECT_EQ(outcome.info, QStringLiteral("ERROR: Can't write output file"));
    }

    // A whole packed file is made first, so the unpacking cases below fail only through their
    // devices and not through their data.
    PackFolder folder;
    const QByteArray packed = folder.pack(plain).bytes;
    const QByteArray stream = packed.mid(DataOffset);
    {
        SCOPED_TRACE("unpack: the input breaks");
        BrokenDevice input(stream, 40000);
        QBuffer output;
        output.open(QIODevice::WriteOnly);
        Recorder recorder;
        const pack::Outcome outcome = pack::inflateStream(input, stream.size(), output, recorder);
        EXPECT_EQ(outcome.result, pack::FileFailure);
        EXPECT_EQ(outcome.info, QStringLiteral("ERROR: Can't read input file"));
        // What was inflated before the failure is written, though it fills no whole piece.
        EXPECT_GT(output.data().size(), 0);
        // Some bytes must be missing, and those that came through must be the true start of the
        // image with no wrong bytes behind them.
        EXPECT_LT(output.data().size(), plain.size());
        EXPECT_EQ(output.data(), plain.left(output.data().size()));
    }
    {
        SCOPED_TRACE("unpack: the disk fills up");
        QBuffer input;
        input.setData(stream);
        input.open(QIODevice::ReadOnly);
        // The image of 100000 bytes is smaller than one piece of 128 KiB, so it is written in one
        // go at the end. That write goes over 50000 and is refused, which means the error has to
        // be noticed even after the inflating itself went well.
        BrokenDevice output(QByteArray(), 50000);
        Recorder recorder;
        const pack::Outcome outcome = pack::inflateStream(input, stream.size(), output, recorder);
        EXPECT_EQ(outcome.result, pack::FileFailure);
        EXPECT_EQ(outcome.info, QStringLiteral("ERROR: Can't write output file"));
        EXPECT_TRUE(outcome.outputIncomplete);
    }
}

// zlib's deflate, except that its finish comes up short: the stream's check value, the last 4
// bytes, is taken back, and the call that ended the stream says no progress is possible
// (Z_BUF_ERROR) instead of Z_STREAM_END. zlib's own state is left finished, so deflateEnd raises
// no alarm: only the code of the last deflate call tells.
int finishShortOfItsCheckValue(z_stream_s* z, int flush)
{
    // deflate lowers avail_out by what it puts out, so the room noted here tells afterwards how
    // much this one call wrote.
    const uInt room = z->avail_out;
    const int code = deflate(z, flush);
    // Calls that do not end the stream pass through untouched, so up to its last call the packing
    // runs as it does with zlib itself.
    if (code != Z_STREAM_END)
        return code;
    EXPECT_GE(room - z->avail_out, 4u) << "the check value came in an earlier call";
    // The three counters have to go back together: a caller may work out the number of bytes to
    // write from any of them, and the 4 bytes must be missing from each.
    z->next_out -= 4;
    z->avail_out += 4;
    z->total_out -= 4;
    return Z_BUF_ERROR;
}

TEST(PackFailures, CompressionNotEndingInStreamEndStopsBeforeTheTrailer)
{
    const QByteArray templ = pack::makeTemplate().left(DataOffset);
    // An empty input is tried as well: its stream is only a few bytes long, and it must stop at
    // the same point as the large one.
    for (const int64_t size : {int64_t(0), int64_t(100000)}) {
        SCOPED_TRACE(size);
        const QByteArray plain = noiseBytes(size);
        QBuffer input;
        input.setData(plain);
        input.open(QIODevice::ReadOnly);
        // The output buffer works directly on this array, so the bytes can be looked at after the
        // failure. templ keeps its own content, as a QByteArray is detached from its copies when
        // it is written to.
        QByteArray written = templ;
        QBuffer output(&written);
        output.open(QIODevice::ReadWrite);
        output.seek(DataOffset);
        Recorder recorder;
        // The detail version takes the deflate function as its last argument, which is what lets
        // the test put its own in place of zlib's.
        const pack::Outcome outcome = pack::detail::packStream(input, QStringLiteral("plain.bin"), output,
                                                               pack::PackRequest{}, recorder, finishShortOfItsCheckValue);
        output.close();
        EXPECT_EQ(outcome.result, Z_BUF_ERROR);
        EXPECT_EQ(outcome.info, QStringLiteral("Error code: -5"));
        EXPECT_EQ(pack::finalInfo(outcome), QStringLiteral("Error code: -5 (buffer error)\nThe output file is incomplete."));
        EXPECT_TRUE(recorder.infos.filter(QStringLiteral("Done.")).isEmpty()) << recorder.infos.join('|').toStdString();
        // The unfinished stream is all there is: no zeros, version, trailer or fill after it, and
        // the template part is not patched or checksummed.
        EXPECT_EQ(written.left(DataOffset), templ);
        EXPECT_GT(written.size(), DataOffset);
        // The margin of 1000 leaves room for deflate's overhead but is far below the next MiB, so
        // the 0xFF fill cannot have been written.
        EXPECT_LT(written.size(), DataOffset + size + 1000);
        // Without its check value the stream has no end, which inflateAt reports as a length of
        // -1.
        EXPECT_EQ(inflateAt(written, DataOffset).streamLength, -1);
        // All else did reach the output: with its check value the stream is whole.
        const uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(plain.constData()),
                                    static_cast<uInt>(plain.size()));
        QByteArray completed = written;
        // zlib stores the Adler-32 of the plain bytes with the most significant byte first. For
        // the empty input the sum is 1, so 00 00 00 01 is added.
        for (const int shift : {24, 16, 8, 0})
            completed += static_cast<char>(check >> shift);
        const InflatedStream whole = inflateAt(completed, DataOffset);
        EXPECT_EQ(whole.streamLength, completed.size() - DataOffset);
        EXPECT_EQ(whole.plain, plain);
    }
}

#ifdef __linux__
// Writes that fail as on a full disk, in the middle of real files: neither operation reports
// success, each says why, and each leaves the older file under its output's name as it was.
TEST(PackFailures, FullDiskFailsBothOperationsOnRealFiles)
{
    PackFolder folder;
    const QByteArray plain = noiseBytes(3 * MiB);
    // Packed before the limit is in force, as the unpacking below needs a whole packed.bin. The
    // repacking writes to another name and so leaves that file alone.
    const auto good = folder.pack(plain);
    ASSERT_EQ(good.outcome.result, 0);
    writeBytes(folder.path(QStringLiteral("plain.bin")), plain);
    writeBytes(folder.path(QStringLiteral("repacked.bin")), "an older pack");
    writeBytes(folder.path(QStringLiteral("unpacked.bin")), "an older unpack");
    // Declared outside the block so that the outcomes outlive the limit and are checked after it
    // has been lifted.
    pack::Outcome packed, unpacked;
    {
        // 3 MiB of noise is over 1 MiB both packed and unpacked, so each operation meets the limit
        // in the middle of its writing.
        FileSizeLimit limit(MiB);
        ASSERT_TRUE(limit.ok());
        packed = folder.packFiles(folder.path(QStringLiteral("plain.bin")), folder.path(QStringLiteral("repacked.bin")));
        unpacked = pack::unpackFile({folder.path(QStringLiteral("packed.bin")), folder.path(QStringLiteral("unpacked.bin"))},
                                    folder.recorder);
    }
    EXPECT_EQ(packed.result, pack::FileFailure);
    EXPECT_EQ(packed.info, QStringLiteral("ERROR: Can't write output file. File too large"));
    EXPECT_EQ(pack::finalInfo(packed), QStringLiteral("ERROR: Can't write output file. File too large (file error)"));
    EXPECT_EQ(unpacked.result, pack::FileFailure);
    EXPECT_EQ(unpacked.info, QStringLiteral("ERROR: Can't write output file. File too large"));
    // A failed write keeps no partial file: what it holds is not known.
    EXPECT_EQ(unpacked.partialFile, QString());
    EXPECT_EQ(readBytes(folder.path(QStringLiteral("repacked.bin"))), "an older pack");
    EXPECT_EQ(readBytes(folder.path(QStringLiteral("unpacked.bin"))), "an older unpack");
    // The exact list, hidden files included, shows that neither operation left a temporary or
    // partial file behind.
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"packed.bin", "plain.bin", "repacked.bin", "unpacked.bin", "vktpack.bin"}));
}
#endif

TEST(UnpackOffset, SearchStopsAtTheFirstByteAfterSixteenOrMore0xFF)
{
    struct Case {
        const char* what;
        int64_t fileLength;
        int64_t runStart;   // 0xFF bytes from here
        int runLength;
        std::optional<int64_t> found;
    };
    // The cases mark out a search window from 0x47E0 up to 0x67E0. Sixteen bytes from 0x5EF0 end
    // at 0x5F00, which is found, and fifteen are too few. A run of 20 from 0x47D8 has only 12
    // bytes inside the window. A run that reaches the window's or the file's end has no byte after
    // it that could start the data.
    const Case cases[] = {
        {"sixteen", 0x8000, 0x5EF0, 16, 0x5F00},
        {"fifteen", 0x8000, 0x5EF1, 15, std::nullopt},
        {"run from the window's start", 0x8000, 0x47E0, 32, 0x4800},
        {"run begun before the window counts only inside it", 0x8000, 0x47D8, 20, std::nullopt},
        {"run to the window's end", 0x8000, 0x67E0 - 40, 40, std::nullopt},
        {"run to the end of the file", 0x5F00, 0x5E00, 0x100, std::nullopt},
        {"file ends before the window", 0x4000, 0x3000, 64, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The filler is a byte other than 0xFF, so the run put in next is the only one in the file
        // and has exactly the length its case gives.
        QByteArray bytes(c.fileLength, 0x11);
        bytes.replace(c.runStart, c.runLength, QByteArray(c.runLength, char(0xFF)));
        bytes.truncate(c.fileLength);
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        EXPECT_EQ(pack::findDataOffset(device), c.found);
    }
}

// A packed file with its stream at `dataOffset`, 0xFF before it when `marked`.
QByteArray streamAt(int64_t dataOffset, bool marked, const QByteArray& plain)
{
    // compressBound gives the largest size the stream can take. compress then sets length to the
    // size really used, and the array is cut to it.
    QByteArray compressed(compressBound(plain.size()), '\0');
    uLongf length = compressed.size();
    compress(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(plain.constData()),
             plain.size());
    compressed.truncate(length);
    QByteArray file(dataOffset, 0x22);
    // 32 bytes are more than the 16 the search asks for and end right before the stream. For an
    // offset of 0x4800 they start at 0x47E0, the first byte of the search window.
    if (marked)
        file.replace(dataOffset - 32, 32, QByteArray(32, char(0xFF)));
    // The 0xFF bytes behind the stream stand for the fill of a packed file: unpacking has to stop
    // at the stream's end and not at the file's.
    return file + compressed + QByteArray(0x10000, char(0xFF));
}

TEST(UnpackOffset, FoundTakenOrFallenBack)
{
    const QByteArray plain = mixedBytes(70000, 9);
    struct Case {
        const char* what;
        QByteArray file;
        bool autoOffset;
        const char* offset;
        bool warned;
    };
    // Where the search succeeds, the offset field holds the other address on purpose, so a right
    // result shows that the search decided. The warning belongs to a failed search alone: text
    // that is no number falls back to 0x4800 as well, but silently.
    const Case cases[] = {
        {"found at 0x4800", streamAt(0x4800, true, plain), true, "0x5F00", false},
        {"found at 0x5F00", streamAt(0x5F00, true, plain), true, "0x4800", false},
        {"not found: 0x4800 whatever the offset field says", streamAt(0x4800, false, plain), true, "0x5F00", true},
        {"typed", streamAt(0x5F00, false, plain), false, "0x5F00", false},
        {"typed in decimal", streamAt(0x5F00, false, plain), false, "24320", false},
        {"typed text that is no number: 0x4800", streamAt(0x4800, false, plain), false, "here", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFolder folder;
        const pack::Outcome outcome = folder.unpack(c.file, c.autoOffset, QString::fromLatin1(c.offset));
        EXPECT_EQ(outcome.result, 0) << outcome.info.toStdString();
        EXPECT_EQ(folder.unpacked(), plain);
        EXPECT_EQ(folder.recorder.warningBoxes,
                  c.warned ? QStringList{QStringLiteral("Data offset not found. Using default: 0x4800.")} : QStringList{});
    }
}

TEST(UnpackFailures, StreamCutShortIsAnInflateError)
{
    PackFolder folder;
    const QByteArray plain = mixedBytes(400000, 12);
    const QByteArray packed = folder.pack(plain).bytes;
    const int64_t l = recordedStreamLength(packed);
    // Half of the recorded length, not of the file, so the cut falls inside the stream and not in
    // the fill behind it.
    const pack::Outcome outcome = folder.unpack(packed.left(DataOffset + l / 2));
    // zlib's Z_BUF_ERROR: the input ran out while the stream was still asking for more.
    EXPECT_EQ(outcome.result, -5);
    EXPECT_EQ(outcome.info, QStringLiteral("ERROR: Inflate"));
    const QString partialFile = folder.path(QStringLiteral("unpacked.bin.partial"));
    EXPECT_EQ(outcome.partialFile, partialFile);
    EXPECT_EQ(pack::finalInfo(outcome), "ERROR: Inflate (buffer error)\nThe output file was left as it was; what was "
                                        "unpacked is in " + partialFile + ".");
    // What came through is kept beside the output, and is the true start of the image.
    EXPECT_FALSE(QFileInfo::exists(folder.path(QStringLiteral("unpacked.bin"))));
    const QByteArray partial = readBytes(partialFile);
    EXPECT_GT(partial.size(), 0);
    EXPECT_EQ(partial, plain.left(partial.size()));
}

// The other kind of inflate failure: the stream is refused at its header, before any byte of the
// image exists. The code is zlib's Z_DATA_ERROR, and the text names no partial file, unlike that
// of a stream cut short.
TEST(UnpackFailures, CorruptStreamNamesTheZlibCode)
{
    PackFolder folder;
    QByteArray packed = folder.pack(mixedBytes(100000, 13)).bytes;
    packed[qsizetype(DataOffset)] = 0x79;   // a zlib header whose check bits fail
    const pack::Outcome outcome = folder.unpack(packed);
    EXPECT_EQ(outcome.result, -3);
    // Nothing came through: no output, and no partial file.
    EXPECT_EQ(pack::finalInfo(outcome), QStringLiteral("ERROR: Inflate (data error)"));
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{"in.bin", "packed.bin", "plain.bin", "vktpack.bin"}));
}

TEST(UnpackFailures, StreamNotEndedWithinTheCompressedInputLimitIsAFailure)
{
    // Stored blocks: a stream as long as its input, made quickly.
    const QByteArray plain(int(pack::CompressedInputLimit) + 0x40000, 'z');
    QByteArray compressed(compressBound(plain.size()), '\0');
    uLongf length = compressed.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                        reinterpret_cast<const Bytef*>(plain.constData()), plain.size(), 0),
              Z_OK);
    compressed.truncate(length);
    QByteArray file = pack::makeTemplate().left(DataOffset) + compressed;

    PackFolder folder;
    const pack::Outcome outcome = folder.unpack(file);
    EXPECT_EQ(outcome.result, pack::InputLimitResult);
    EXPECT_TRUE(outcome.info.startsWith(QStringLiteral("ERROR: No end of data within 8 MiB of compressed input [in: ")))
        << outcome.info.toStdString();
    EXPECT_EQ(outcome.partialFile, folder.path(QStringLiteral("unpacked.bin.partial")));
    const QByteArray partial = readBytes(outcome.partialFile);
    // Stored blocks add only a few bytes each, so nearly as much comes out as was read in. The 64
    // KiB of slack covers those block headers and a last piece that was not finished.
    EXPECT_GE(partial.size(), int64_t(pack::CompressedInputLimit) - 0x10000);
    EXPECT_LT(partial.size(), plain.size());

    // Just under the limit the same kind of stream unpacks whole.
    const QByteArray fits(int(pack::CompressedInputLimit) - 0x40000, 'z');
    // compress2 reads length as the room in the buffer before it writes the stream's size there,
    // so it is set anew. The buffer is large enough, as this input is 512 KiB shorter than the
    // first.
    length = compressed.size();
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(fits.constData()),
              fits.size(), 0);
    const pack::Outcome whole =
        folder.unpack(pack::makeTemplate().left(DataOffset) + compressed.left(length));
    EXPECT_EQ(whole.result, 0) << whole.info.toStdString();
    EXPECT_EQ(folder.unpacked(), fits);
}

// Nothing from the data offset on (an empty file, an offset past the end): said as it is, not as
// a zlib error, and no output made, nor an older one touched.
TEST(UnpackFailures, NoBytesAtTheDataOffsetSayNoPackedDataAndMakeNoOutput)
{
    PackFolder folder;
    const QString output = folder.path(QStringLiteral("unpacked.bin"));
    // The first case leaves the search on with nothing to find, so the fallback 0x4800 is the
    // offset named. In the second the file is exactly 24320 bytes long: offset 0x5F00 is then the
    // first byte past its end, and already there is nothing to read.
    const struct {
        const char* name;
        QByteArray input;
        bool autoOffset;
        QString offset, info;
    } cases[] = {
        {"empty file", QByteArray(), true, {}, "ERROR: Nothing at the data offset 0x4800: the input is 0 bytes long"},
        {"offset at the end", QByteArray(0x5F00, 0x11), false, "0x5F00",
         "ERROR: Nothing at the data offset 0x5F00: the input is 24320 bytes long"},
        {"offset past the end", QByteArray(0x100, 0x11), false, "0x5F00",
         "ERROR: Nothing at the data offset 0x5F00: the input is 256 bytes long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs without and with an older file under the output's name, and the file must
        // exist afterwards exactly when it did before. It is removed first so that the rounds do
        // not affect each other.
        for (const bool older : {false, true}) {
            QFile::remove(output);
            if (older)
                writeBytes(output, QByteArray("an older image"));
            const pack::Outcome outcome = folder.unpack(c.input, c.autoOffset, c.offset);
            EXPECT_EQ(pack::finalInfo(outcome), c.info + QStringLiteral(" (no packed data)"));
            EXPECT_EQ(QFileInfo::exists(output), older);
            if (older) {
                EXPECT_EQ(readBytes(output), QByteArray("an older image"));
            }
        }
    }
}

TEST(UnpackFailures, MissingInputNamesItsPathAndCreatesNoOutput)
{
    PackFolder folder;
    // Only the two paths are given, and the rest of the request keeps its defaults: the input is
    // missing, so the offset settings do not come into play.
    pack::UnpackRequest request{folder.path(QStringLiteral("none.bin")), folder.path(QStringLiteral("out.bin"))};
    const pack::Outcome outcome = pack::unpackFile(request, folder.recorder);
    EXPECT_EQ(outcome.result, pack::FileFailure);
    EXPECT_EQ(pack::finalInfo(outcome), QStringLiteral("ERROR: Can't open file: ") + request.input + " (file error)");
    EXPECT_FALSE(QFileInfo::exists(request.output));
}

} // namespace
