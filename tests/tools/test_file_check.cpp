// The file check and the repair, without a window: the three outcomes and their texts, bodies
// that run past the end of the file, any header at all, reading the body once, files that are
// not regular, and a repair that changes bytes 16 to 23 only or reports why it could not.

#include "core/FileGuard.h"
#include "core/FileReplace.h"
#include "file_size_limit.h"
#include "special_files.h"
#include "test_image_fixture.h"
#include "tools/FileCheck.h"
#include "tools/FileRepair.h"
#include "support/Platform.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace vkt;
using namespace vkt::test;

namespace {

// The caller hands these two words to checkTexts, so the tests can tell text that was passed in
// from text the check makes itself, such as "OK", "Wrong CRC" and "---".
const QString WrongSizeText = QStringLiteral("Wrong size");
const QString WrongText = QStringLiteral("Wrong");

// Each test gets its own fixture object and so its own folder, which goes away with it. Cases
// within one test may therefore reuse a file name, each write replacing the bytes of the case
// before.
class FileCheckTest : public ::testing::Test {
protected:
    // The failure is only recorded and the path is still returned: ASSERT macros return without a
    // value, so they do not compile in a function that returns one.
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }
    QTemporaryDir dir;
};

// Damages one byte of a copy and leaves the caller's bytes alone. XOR with a mask that is not zero
// changes any value, so the byte at `at`, which must lie inside the data, is sure to differ.
QByteArray flipped(QByteArray bytes, qsizetype at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    return bytes;
}

// Starts from a layout, lets the case alter single fields, and only then builds the image. The
// order matters: cases that expect a sound result need CRCs that agree with the altered fields. An
// empty layout `{}` means the defaults.
QByteArray withImage(ImageLayout layout, const std::function<void(ImageLayout&)>& change)
{
    change(layout);
    return makeImage(layout);
}

// The outcome alone does not say which CRC failed, so each case also gives the text of every
// label.
struct OutcomeCase {
    const char* name;
    QByteArray bytes;
    CheckOutcome outcome;
    CheckTexts texts;
};

std::vector<OutcomeCase> outcomeCases()
{
    const QByteArray good = makeImage();   // size 0x12345, file 0x12800
    // The minimum is the body size plus 32 bytes, rounded up to a multiple of 0x400: 0x12345 +
    // 0x20 = 0x12365, which gives 0x12400. The maximum is the file length, here already such a
    // multiple; a file of 0x10401 bytes shows 0x10400.
    const CheckTexts goodTexts{"OK", "0x012345", "6010  (VKT6010)", "OK", "OK", "0x012400", "0x012800"};
    const CheckTexts none{WrongSizeText, "---", "---", "---", "---", "---", "---"};
    // Copies the sound texts and changes the copy, so a case names only the labels in which it
    // differs.
    auto texts = [&](std::function<void(CheckTexts&)> change) {
        CheckTexts t = goodTexts;
        change(t);
        return t;
    };
    // The two CRCs fail independently. CRC 1 covers the body, while CRC 2 covers bytes 0 to 19,
    // which include the stored CRC 1 but not the body. Damage to the body thus leaves CRC 2 right.
    const CheckTexts wrongCrc1 = texts([](CheckTexts& t) { t.status = "Wrong CRC"; t.crc1 = "Wrong"; });
    const CheckTexts wrongCrc2 = texts([](CheckTexts& t) { t.status = "Wrong CRC"; t.crc2 = "Wrong"; });

    // The size cases sit on the edges of the length test: the rounded image length must be above
    // 0x10000 and below the file length. Size 0xFFE0 gives exactly 0x10000 and is refused, 0xFFE1
    // gives 0x10400 and passes. Size 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits. The last
    // body byte is at 0x12364, so damage at 0x12365 is in the tail and changes nothing. The
    // version literals are split because a hex escape would otherwise take in the digit after it.
    return {
        {"sound VKT6010 image with a tail", good, CheckOutcome::Sound, goodTexts},
        {"sound VKR3010 image", withImage({}, [](ImageLayout& s) { s.marker = 0xA0; s.version = "3010"; }),
         CheckOutcome::Sound, texts([](CheckTexts& t) { t.version = "3010  (VKR3010)"; })},
        {"marker of neither model", withImage({}, [](ImageLayout& s) { s.marker = 0x00; }), CheckOutcome::Sound,
         texts([](CheckTexts& t) { t.version = "6010"; })},
        {"control characters in the version",
         withImage({}, [](ImageLayout& s) { s.version = QByteArray("\x01\n\x1b" "9", 4); }), CheckOutcome::Sound,
         texts([](CheckTexts& t) { t.version = "...9  (VKT6010)"; })},
        {"C1 control characters in the version, 0x9B a terminal's one-byte escape",
         withImage({}, [](ImageLayout& s) { s.version = QByteArray("\x9B" "6\x80\xA0", 4); }), CheckOutcome::Sound,
         texts([](CheckTexts& t) { t.version = QStringLiteral(".6.\u00A0  (VKT6010)"); })},
        {"version offset at the end of the file", withImage({}, [](ImageLayout& s) { s.versionOffset = 0x12800; }),
         CheckOutcome::Sound, texts([](CheckTexts& t) { t.version = "---"; })},
        {"image length equals the file length", withImage({}, [](ImageLayout& s) { s.fileLength = 0x12400; }),
         CheckOutcome::WrongSize, none},
        {"image length exactly 0x10000", withImage({}, [](ImageLayout& s) { s.size = 0xFFE0; s.fileLength = 0x10800; }),
         CheckOutcome::WrongSize, none},
        {"image length 0x10400, one byte shorter than the file",
         withImage({}, [](ImageLayout& s) { s.size = 0xFFE1; s.fileLength = 0x10401; }), CheckOutcome::Sound,
         CheckTexts{"OK", "0x00FFE1", "6010  (VKT6010)", "OK", "OK", "0x010400", "0x010400"}},
        {"negative image length", withImage({}, [](ImageLayout& s) { s.size = 0x80000000u; s.fileLength = 0x20000; }),
         CheckOutcome::WrongSize, none},
        {"wrapped image length", withImage({}, [](ImageLayout& s) { s.size = 0xFFFFFFF0u; s.fileLength = 0x20000; }),
         CheckOutcome::WrongSize, none},
        {"48 bytes", good.left(48), CheckOutcome::WrongSize, none},
        {"49 bytes", good.left(49), CheckOutcome::WrongSize, none},
        {"20 bytes", good.left(20), CheckOutcome::WrongSize, none},
        {"empty", QByteArray(), CheckOutcome::WrongSize, none},
        {"damaged CRC 2 only", flipped(good, 22), CheckOutcome::WrongCrc, wrongCrc2},
        {"damaged software ID", flipped(good, 1), CheckOutcome::WrongCrc, wrongCrc2},
        {"damaged body", flipped(good, 0x9000), CheckOutcome::WrongCrc, wrongCrc1},
        {"damaged last body byte", flipped(good, 32 + 0x12345 - 1), CheckOutcome::WrongCrc, wrongCrc1},
        {"damaged tail after the image", flipped(good, 32 + 0x12345), CheckOutcome::Sound, goodTexts},
        {"body past the end of the file", withImage({}, [](ImageLayout& s) { s.bodyOffset = 0x8000; }),
         CheckOutcome::WrongCrc, wrongCrc1},
    };
}

} // namespace

TEST_F(FileCheckTest, OutcomesAndTheTextsTheLabelsShow)
{
    for (const OutcomeCase& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        // The check gets a full path, yet the name it reports is the last part alone.
        const FileCheck check = checkFile(write("image.bin", c.bytes));
        EXPECT_EQ(check.fileName, "image.bin");
        EXPECT_EQ(check.outcome, c.outcome);
        const CheckTexts t = checkTexts(check, WrongSizeText, WrongText);
        EXPECT_EQ(t.status, c.texts.status);
        EXPECT_EQ(t.size, c.texts.size);
        EXPECT_EQ(t.version, c.texts.version);
        EXPECT_EQ(t.crc1, c.texts.crc1);
        EXPECT_EQ(t.crc2, c.texts.crc2);
        EXPECT_EQ(t.minimum, c.texts.minimum);
        EXPECT_EQ(t.maximum, c.texts.maximum);
    }
}

// crc1Value is what a repair is later given to store, so it has to be usable for every outcome
// that can be repaired, not just for a damaged body.
TEST_F(FileCheckTest, Crc1ValueIsTheStoredCrcWhenRightAndTheComputedOneWhenNot)
{
    const QByteArray good = makeImage();
    // Offset 0x100 lies in the body, which starts at 32, so the stored CRC 1 no longer fits and
    // the expected value is worked out over the damaged bytes.
    const QByteArray damagedBody = flipped(good, 0x100);
    // The body would end at 0x8000 + 0x12345 = 0x1A345, beyond the 0x12800 bytes of the file.
    const QByteArray pastTheEnd = makeImage({.bodyOffset = 0x8000});
    struct Case {
        const char* name;
        QByteArray bytes;
        uint32_t crc1Value;
        bool bodyInFile;
    } cases[] = {
        {"sound", good, getBigEndian32(good, 16), true},
        {"damaged CRC 2", flipped(good, 21), getBigEndian32(good, 16), true},
        {"damaged body", damagedBody, bitwiseCrc(damagedBody.constData() + 32, 0x12345), true},
        // Nothing to work out: a repair keeps the stored CRC 1.
        {"body past the end", pastTheEnd, getBigEndian32(pastTheEnd, 16), false},
    };
    for (const Case& c : cases) {
        const FileCheck check = checkFile(write("image.bin", c.bytes));
        EXPECT_EQ(check.crc1Value, c.crc1Value) << c.name;
        EXPECT_EQ(check.bodyInFile, c.bodyInFile) << c.name;
    }
}

TEST_F(FileCheckTest, AnyHeaderIsCheckedWithoutReadingPastTheFile)
{
    const int64_t length = 0x11000;
    const QByteArray base = makeImage({.size = 0xFFE1, .fileLength = length});
    // The fixed seed gives the same 400 headers on every run, so a failing round can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes = base;
        // A size the length test lets through, so the body range is tried every time.
        putBigEndian32(bytes, 4, 0xFFE1 + random() % uint32_t(length - 0x10400 - 32));
        // Bytes 8 to 11 hold the body offset. The size set just before is at most 0xFFE1 + 0xBDF =
        // 0x10BC0, which rounds up to an image length of 0x10C00 and stays below the file's
        // 0x11000. CRC 2 is not renewed after these changes, so the rounds do not expect a sound
        // image.
        for (int at : {8, 9, 10, 11, 41, 42, 43})
            bytes[at] = static_cast<char>(random());
        // Every other round a body offset near the start, where the body may still fit.
        if (round % 2) {
            // Only the low 20 bits of the offset count. Clearing the low half of byte 9 removes
            // bits 16 to 19, and byte 10 is at most 0x10, so the offset is at most 0x10FF. The
            // smallest body fits up to offset 0x101F, which a free 20-bit offset would seldom
            // meet.
            bytes[9] = static_cast<char>(bytes[9] & 0xF0);
            bytes[10] = static_cast<char>(random() % 0x11);
        }
        QBuffer device(&bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        const FileCheck check = checkDevice(device);
        // Stops the test here if the length test refused the header, as the body range would then
        // not have been tried.
        ASSERT_NE(check.outcome, CheckOutcome::WrongSize);

        const uint32_t size = getBigEndian32(bytes, 4);
        const uint32_t body = getBigEndian32(bytes, 8) & 0x0FFFFFu;
        // Worked out again from the raw bytes, apart from the check's own answer. The sum is taken
        // in 64 bits, and a body that ends exactly at the end of the file counts as inside.
        const bool inFile = int64_t(body) + size <= length;
        EXPECT_EQ(check.bodyInFile, inFile);
        // The reference CRC may be computed only for a body inside the file, since the pointer
        // range would otherwise leave the array. For the others CRC 1 must be reported as wrong,
        // not left without a value.
        if (inFile)
            EXPECT_EQ(check.crc1Value, bitwiseCrc(bytes.constData() + body, size));
        else
            EXPECT_FALSE(check.crc1Right.value());
    }
}

namespace {

// Counts what is really taken from the device. It has to be opened unbuffered: QIODevice would
// otherwise read ahead into its own buffer, and the counts would show those reads instead of the
// ones the check asks for.
class CountingBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    int64_t bytesRead = 0;
    int64_t largestRead = 0;

protected:
    qint64 readData(char* data, qint64 count) override
    {
        const qint64 got = QBuffer::readData(data, count);
        // readData returns -1 on an error, which must not lower the total.
        bytesRead += std::max<qint64>(got, 0);
        largestRead = std::max<int64_t>(largestRead, got);
        return got;
    }
};

} // namespace

TEST_F(FileCheckTest, HeaderIsShownFirstThenTheBodyIsReadOnceInLargePieces)
{
    // The 48 header bytes and the four version characters are all that may be read before the
    // header is shown.
    const int64_t headerAndVersion = 48 + 4;
    QByteArray bytes = makeImage({.size = 4 * 1024 * 1024});
    CountingBuffer device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    // Stays at -1 if the callback is never called, so that the comparison below fails in that case
    // too.
    int64_t readWhenHeaderShown = -1;
    CheckTexts headerTexts;
    // The callback runs between the header and the body. It records the bytes read up to then and
    // the texts the labels would show at that moment.
    const FileCheck check = checkDevice(device, [&](const FileCheck& header) {
        readWhenHeaderShown = device.bytesRead;
        headerTexts = checkTexts(header, WrongSizeText, WrongText);
    });
    EXPECT_EQ(check.outcome, CheckOutcome::Sound);
    EXPECT_EQ(readWhenHeaderShown, headerAndVersion);
    // CRC 1 has no result until the body is read, while CRC 2 needs the header alone. The minimum
    // is known as well: 0x400000 + 0x20 rounds up to 0x400400.
    EXPECT_EQ(headerTexts.crc1, "---");
    EXPECT_EQ(headerTexts.crc2, "OK");
    EXPECT_EQ(headerTexts.minimum, "0x400400");
    // The exact total shows that no byte of the header, version or body was read a second time.
    // The largest read then shows that the body came in pieces of CheckPieceBytes, neither all at
    // once nor only in smaller ones.
    EXPECT_EQ(device.bytesRead, headerAndVersion + 4 * 1024 * 1024);
    EXPECT_EQ(device.largestRead, CheckPieceBytes);

    // A body that runs past the end fails at once: not a byte of it is read.
    QByteArray past = makeImage({.size = 4 * 1024 * 1024, .bodyOffset = 0x1000});
    CountingBuffer pastDevice(&past);
    ASSERT_TRUE(pastDevice.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    EXPECT_FALSE(checkDevice(pastDevice).crc1Right.value());
    EXPECT_EQ(pastDevice.bytesRead, headerAndVersion);
}

TEST_F(FileCheckTest, FileThatCannotBeOpenedIsAnErrorNamingIt)
{
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    try {
        checkFile(missing);
        FAIL() << "no error";
    } catch (const FileError& e) {
        // Only the start of the message is compared, because a reason may follow the path.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot open file ") + missing));
    }
    EXPECT_THROW(checkFile(dir.path()), FileError);
}

// A FIFO would block the check forever and a device has no end: neither is checked or repaired.
TEST_F(FileCheckTest, FilesThatAreNotRegularAreRefused)
{
    const QString fifoPath = dir.filePath(QStringLiteral("fifo"));
    // Lives until the end of the test, so that both the check and the repair meet a FIFO that is
    // held open.
    HeldFifo fifo(fifoPath);
    ASSERT_EQ(fifo.ok(), vkt::test::hasFifos);
    QStringList paths{vkt::test::nullDevice(), dir.path()};
    if (vkt::test::hasFifos)
        paths << fifoPath;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // The check and the repair must give this same text, compared in full.
        const std::string refusal = ("Cannot open file " + path + ". It is not a regular file.").toStdString();
        try {
            checkFile(path);
            ADD_FAILURE() << "checked";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), refusal);
        }
        try {
            // The CRC value does not matter here, as the repair has to refuse the path before it
            // writes anything.
            repairFile(path, 0);
            ADD_FAILURE() << "repaired";
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), refusal);
        }
    }
    // The FIFO must still be one afterwards: a repair that put a regular file under its name would
    // show here. Without FIFOs both sides are false.
    EXPECT_EQ(isFifo(fifoPath), vkt::test::hasFifos);
}

// A repair does not restore damaged content, it makes the CRCs agree with what is there. A damaged
// software ID or body therefore stays as it is, and the file still checks sound.
TEST_F(FileCheckTest, RepairChangesBytes16To23AndTheFileThenChecksSound)
{
    const QByteArray good = makeImage();
    struct Case {
        const char* name;
        QByteArray damaged;
        bool crc1Kept;
    } cases[] = {
        {"damaged body", flipped(good, 0x4000), false},
        {"damaged CRC 2", flipped(good, 23), true},
        {"damaged CRC 1 field", flipped(good, 17), false},
        {"damaged software ID", flipped(good, 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write("image.bin", c.damaged);
        const FileCheck before = checkFile(path);
        ASSERT_EQ(before.outcome, CheckOutcome::WrongCrc);
        // The value comes from the check before it: the stored CRC 1 if that was right, so that
        // the field stays the same, or else the one computed over the body.
        repairFile(path, before.crc1Value);

        const QByteArray repaired = readBytes(path);
        ASSERT_EQ(repaired.size(), c.damaged.size());
        EXPECT_EQ(repaired.left(16), c.damaged.left(16));
        EXPECT_EQ(repaired.mid(24), c.damaged.mid(24));
        EXPECT_EQ(repaired.mid(16, 4) == c.damaged.mid(16, 4), c.crc1Kept);
        EXPECT_EQ(getBigEndian32(repaired, 16), bitwiseCrc(repaired.constData() + 32, 0x12345));
        // CRC 2 covers bytes 0 to 19 and so the new CRC 1 in bytes 16 to 19. It comes out right
        // only if it is computed after CRC 1 is in place.
        EXPECT_EQ(getBigEndian32(repaired, 20), bitwiseCrc(repaired.constData(), 20));
        EXPECT_EQ(checkFile(path).outcome, CheckOutcome::Sound);
    }
}

TEST_F(FileCheckTest, RepairOfABodyPastTheEndMendsCrc2AndLeavesCrc1Failing)
{
    // Two faults in one image: the body runs past the end, and byte 21 breaks CRC 2. Only the
    // second can be mended, because there is no whole body to compute CRC 1 from.
    const QByteArray damaged = flipped(makeImage({.bodyOffset = 0x8000}), 21);
    const QString path = write("image.bin", damaged);
    const FileCheck before = checkFile(path);
    repairFile(path, before.crc1Value);
    const FileCheck after = checkFile(path);
    EXPECT_TRUE(after.crc2Right);
    EXPECT_FALSE(after.crc1Right.value());
    EXPECT_EQ(readBytes(path).mid(16, 4), damaged.mid(16, 4));
}

TEST_F(FileCheckTest, RepairThatCannotWriteSaysWhyAndChangesNothing)
{
    const QByteArray damaged = flipped(makeImage(), 0x4000);
    // The right CRC for the damaged body, so that each refusal below comes from the file and not
    // from the value.
    const uint32_t crc1 = bitwiseCrc(damaged.constData() + 32, 0x12345);

    const QString readOnly = write("readonly.bin", damaged);
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString removed = dir.filePath(QStringLiteral("removed.bin"));
    // The two CRCs end at byte 23, so a file needs at least 24 bytes to hold them; this one has
    // 20.
    const QString shrunk = write("shrunk.bin", damaged.left(20));

    struct Case {
        const char* name;
        QString path;
        const char* reason;
    } cases[] = {
        {"read-only file", readOnly, "The file is read-only."},
        {"removed file", removed, "Cannot open file"},
        {"file shorter than both CRCs", shrunk, "too short to hold both CRCs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = readBytes(c.path);
        try {
            repairFile(c.path, crc1);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(QString::fromLatin1(c.reason))) << e.what();
            EXPECT_TRUE(message.contains(c.path)) << e.what();
        }
        EXPECT_EQ(readBytes(c.path), before);
    }
    // The repair must not create a file where there was none.
    EXPECT_FALSE(QFile::exists(removed));
    // Gives back the write permission, since Windows does not delete a read-only file and the
    // folder is to be removed after the test.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(FileCheckTest, RepairWhoseWriteStopsShortPutsTheOldBytesBack)
{
    // Takes `firstWrite` bytes of the first write; later writes go through only if `laterWrites`.
    class FailingBuffer : public QBuffer {
    public:
        FailingBuffer(QByteArray* bytes, qint64 firstWrite, bool laterWrites)
            : QBuffer(bytes), firstWrite_(firstWrite), laterWrites_(laterWrites) {}

    protected:
        qint64 writeData(const char* data, qint64 count) override
        {
            // Counts calls and not bytes: the first call is the write of the new CRCs, later ones
            // include the attempt to put the old bytes back.
            const bool first = writes_++ == 0;
            if (first && firstWrite_ == 0)
                return -1;
            if (!first && !laterWrites_)
                return -1;
            // A short first write returns the smaller count without an error, so the repair has to
            // compare the count with what it asked for.
            return QBuffer::writeData(data, first ? std::min(count, firstWrite_) : count);
        }

    private:
        qint64 firstWrite_;
        bool laterWrites_;
        int writes_ = 0;
    };

    // Damage in the body makes the new CRC 1 differ from the stored one, so even a write that
    // stops after four bytes leaves a visible change unless it is undone.
    const QByteArray damaged = flipped(makeImage(), 0x4000);
    const uint32_t crc1 = bitwiseCrc(damaged.constData() + 32, 0x12345);
    struct Case {
        qint64 firstWrite;
        bool laterWrites;
        const char* says;
        bool unchanged;
    } cases[] = {
        {0, true, "The file was left as it was.", true},
        {4, true, "The file was left as it was.", true},
        {7, true, "The file was left as it was.", true},
        {4, false, "Bytes 16 to 23 of the file may be damaged.", false},
    };
    // With 4 bytes taken, CRC 1 is new and CRC 2 is old; with 7, the last byte of CRC 2 is
    // missing. Both must be undone. In the last case the undoing fails too, so the bytes stay
    // changed and the message has to say so.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstWrite);
        QByteArray bytes = damaged;
        FailingBuffer device(&bytes, c.firstWrite, c.laterWrites);
        ASSERT_TRUE(device.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
        try {
            repairHeader(device, crc1, QStringLiteral("image.bin"));
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(c.says))) << e.what();
        }
        EXPECT_EQ(bytes == damaged, c.unchanged);
    }

    // The same device with room for all eight bytes: the repair succeeds, so the errors above come
    // from the writes that were cut short.
    QByteArray bytes = damaged;
    FailingBuffer working(&bytes, 8, true);
    ASSERT_TRUE(working.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    repairHeader(working, crc1, QStringLiteral("image.bin"));
    EXPECT_EQ(getBigEndian32(bytes, 16), crc1);
    EXPECT_EQ(getBigEndian32(bytes, 20), bitwiseCrc(bytes.constData(), 20));
}

namespace {

// The repaired file is written beside the old one and takes its name only when whole: a write
// that fails part-way (a file size limit, as a full disk) leaves the old file byte for byte and
// nothing beside it; a repair keeps the owner and mode; where the folder takes no new file the
// eight bytes go into the file itself.
TEST_F(FileCheckTest, RepairReplacesTheFileOnlyWhenWholeOrWritesInPlaceWhereTheFolderRefuses)
{
    // The body alone, 0x30000 bytes, is three times the limit of 0x10000 set below, so writing a
    // whole copy is bound to stop part-way.
    const QByteArray damaged = flipped(makeImage({.size = 0x30000}), 0x4000);
    const uint32_t crc1 = bitwiseCrc(damaged.constData() + 32, 0x30000);
    const QString path = write("image.bin", damaged);
    // Hidden files are listed too, so a leftover whose name starts with a dot would be noticed.
    const auto files = [&] { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); };
#ifdef __linux__
    {
        // The limit holds for the whole process, so the inner block ends it before the repairs
        // that have to succeed.
        FileSizeLimit limit(0x10000);
        ASSERT_TRUE(limit.ok());
        try {
            repairFile(path, crc1);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("File too large"))) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("The file was left as it was."))) << e.what();
        }
    }
    EXPECT_EQ(readBytes(path), damaged);
    EXPECT_EQ(files(), QStringList{"image.bin"});
#endif

    // False without administrator rights; the repair is still tested then, only the owner and mode
    // are not compared. The variable hides the function of the same name, which is why the
    // comparison below calls that one with its namespace.
    const bool givenAway = giveAway(path, 0604);
    repairFile(path, crc1);
    EXPECT_EQ(checkFile(path).outcome, CheckOutcome::Sound);
    EXPECT_EQ(readBytes(path).mid(24), damaged.mid(24));
    if (givenAway) {
        EXPECT_EQ(ownerAndMode(path), vkt::test::givenAway(0604));
    }
    EXPECT_EQ(files(), QStringList{"image.bin"});

    const QString inPlace = write("in-place.bin", damaged);
    // Taken before the repair, since the content alone cannot tell a file written in place from a
    // new one under the same name.
    const FileIdentity before = fileStatus(inPlace).identity;
    {
        // In force only while this block runs, around the one repair that has to do without a file
        // beside the old one.
        RefuseFilesBeside refuse;
        repairFile(inPlace, crc1);
    }
    // Both files began with the same damaged bytes and got the same CRC 1, so the two ways of
    // writing must end in equal content. The unchanged identity then shows that this one was not
    // replaced.
    EXPECT_EQ(readBytes(inPlace), readBytes(path));
    EXPECT_TRUE(fileStatus(inPlace).identity.sameFile(before));
}

} // namespace
