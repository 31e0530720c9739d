#include "tools/Packer.h"

#include "core/Crc32Mpeg2.h"
#include "core/FileGuard.h"
#include "core/NumberConversion.h"
#include "core/OutputFile.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace vkt::pack {

namespace {

constexpr int64_t PackPiece = 16384;
constexpr int64_t TemplateHalf = DataOffset / 2;
constexpr int64_t UnpackInPiece = 32768;
constexpr int64_t UnpackOutPiece = 131072;
constexpr int64_t CrcPiece = 8192;
constexpr int64_t PadBlock = 8192;
constexpr int64_t Mebibyte = 0x100000;

constexpr int64_t SizeFieldAt = 4;
constexpr int64_t Crc1At = 16;
constexpr int64_t Crc2At = 20;
constexpr int64_t BodyAt = 32;
constexpr int64_t VersionOffsetAt = 40;
constexpr uint8_t VersionOffsetMark = 0x90;
constexpr int64_t LengthHighAt = 3051;
constexpr int64_t LengthLowAt = 3058;
constexpr int64_t TrailerBytes = 76;

constexpr std::array<uint8_t, TrailerBytes> Trailer = [] {
    std::array<uint8_t, TrailerBytes> t{};
    t[4] = 0x0F;
    for (int i = 12; i <= 43; ++i)
        t[i] = 0xFF;
    t[47] = 0x05;
    t[51] = 0x09;
    return t;
}();

struct ResultNameRow {
    int result;
    const char* name;
};

constexpr ResultNameRow ResultNames[] = {
    {Z_NEED_DICT, "need dictionary"},     {Z_STREAM_END, "stream end"},
    {FileFailure, "file error"},          {Z_STREAM_ERROR, "stream error"},
    {Z_DATA_ERROR, "data error"},         {Z_MEM_ERROR, "insufficient memory"},
    {Z_BUF_ERROR, "buffer error"},        {Z_VERSION_ERROR, "incompatible version"},
    {NoPackedDataResult, "no packed data"},
};

const QString ReadFailed = QStringLiteral("ERROR: Can't read input file");
const QString WriteFailed = QStringLiteral("ERROR: Can't write output file");
const QString IncompleteNote = QStringLiteral("The output file is incomplete.");
const QString PartialNote = QStringLiteral("The output file was left as it was; what was unpacked is in %1.");

// Keeps the Info text and shows every change of it.
class Report {
public:
    explicit Report(Observer& observer) : observer_(observer) {}
    void set(const QString& text)
    {
        outcome.info = text;
        observer_.infoChanged(text);
    }
    Outcome fail(int result, const QString& text, bool incomplete)
    {
        set(text);
        outcome.result = result;
        outcome.outputIncomplete = incomplete;
        return outcome;
    }
    Outcome outcome;

private:
    Observer& observer_;
};

// Passes positions on to the observer at most every 50 ms. The window repaints its bar on the spot
// for each position it is given: one per piece, some 175 repaints for a 16 MiB image, cost about
// 16 ms against some 40 ms of unpacking. The first and the last position are the callers' own.
class ThrottledProgress {
public:
    explicit ThrottledProgress(Observer& observer) : observer_(observer), last_(Clock::now()) {}
    void update(int64_t position)
    {
        const Clock::time_point now = Clock::now();
        if (now - last_ < Interval)
            return;
        last_ = now;
        observer_.progressPosition(position);
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Interval{50};
    Observer& observer_;
    Clock::time_point last_;
};

// A write that stops short is tried again for the rest: a file that fills up takes part of a
// piece, and only the next write fails with the system's reason.
bool writeAll(QIODevice& device, const void* data, int64_t count)
{
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const qint64 n = device.write(bytes, count);
        if (n <= 0)
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

// Exactly `count` bytes or failure: a short read means the file changed or broke under us.
bool readExactly(QIODevice& device, void* data, int64_t count)
{
    return count == 0 || device.read(static_cast<char*>(data), count) == count;
}

bool writeBigEndianAt(QIODevice& device, int64_t at, uint64_t value, int bytes)
{
    std::array<uint8_t, 8> b{};
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    return device.seek(at) && writeAll(device, b.data(), bytes);
}

// zlib's stream state, ended on every path out, and the piece its output goes into: whatever
// zlib has put there is written out by writeProduced, which leaves the whole piece free again.
class ZStream {
public:
    enum class Kind { Deflate, Inflate };
    ZStream(Kind kind, int64_t outputPiece) : kind_(kind), out_(static_cast<std::size_t>(outputPiece)) {}
    ~ZStream()
    {
        if (live_)
            end();
    }
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;

    int init()
    {
        const int code = kind_ == Kind::Deflate ? deflateInit(&z, Z_DEFAULT_COMPRESSION) : inflateInit(&z);
        live_ = code == Z_OK;
        freeOutput();
        return code;
    }
    int end()
    {
        live_ = false;
        return kind_ == Kind::Deflate ? deflateEnd(&z) : inflateEnd(&z);
    }
    bool writeProduced(QIODevice& output)
    {
        const int64_t filled = static_cast<int64_t>(out_.size()) - z.avail_out;
        freeOutput();
        return writeAll(output, out_.data(), filled);
    }
    z_stream z{};

private:
    void freeOutput()
    {
        z.next_out = out_.data();
        z.avail_out = static_cast<uInt>(out_.size());
    }
    Kind kind_;
    std::vector<uint8_t> out_;
    bool live_ = false;
};

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Opens an input for reading, unless it is no regular file: a FIFO would block the open, a
// device would never end. The reason when it cannot be used.
std::optional<QString> openInput(QFile& file, QIODevice::OpenMode mode)
{
    if (const auto refused = inputRefusal(file.fileName()))
        return *refused;
    if (!file.open(mode))
        return file.errorString();
    return std::nullopt;
}

// A failed write said with the system's reason, when there is one.
QString writeFailure(const QString& reason)
{
    return reason.isEmpty() ? WriteFailed : WriteFailed + QStringLiteral(". ") + reason;
}

// The end of a file operation on its output. A success is committed (synced, then renamed over
// the old file) or fails on the spot; a failure leaves the old file as it was. With
// `keepPartial`, what a failure other than a write had put out so far is kept as NAME.partial.
void finishOutput(OutputFile& output, Outcome& outcome, Observer& observer, bool keepPartial)
{
    if (outcome.result == Success) {
        if (output.commit())
            return;
        outcome.result = FileFailure;
        outcome.info = writeFailure(output.errorString());
        observer.infoChanged(outcome.info);
        return;
    }
    const bool writeFailed = outcome.info == WriteFailed;
    if (writeFailed) {
        outcome.info = writeFailure(output.file().errorString());
        observer.infoChanged(outcome.info);
    }
    outcome.outputIncomplete = false;
    if (keepPartial && !writeFailed && output.file().size() > 0) {
        if (const auto kept = output.keepAsPartial())
            outcome.partialFile = *kept;
    }
    output.discard();
}

} // namespace

QByteArray versionField(const QString& typed)
{
    if (typed.size() != 4)
        return QByteArrayLiteral("6010");
    QByteArray field(4, '0');
    for (int i = 0; i < 4; ++i)
        if (typed[i] >= QLatin1Char('0') && typed[i] <= QLatin1Char('9'))
            field[i] = static_cast<char>(typed[i].unicode());
    return field;
}

uint32_t softwareIdValue(const QString& typed)
{
    return static_cast<uint32_t>(tryStrToInt(typed.toStdString()).value_or(FallbackSoftwareId));
}

int64_t offsetValue(const QString& typed)
{
    return tryStrToInt(typed.toStdString()).value_or(static_cast<int32_t>(FallbackDataOffset));
}

std::optional<int64_t> findDataOffset(QIODevice& packed)
{
    if (!packed.seek(OffsetSearchStart))
        return std::nullopt;
    const QByteArray window = packed.read(OffsetSearchBytes);
    int run = 0;
    for (qsizetype i = 0; i < window.size(); ++i) {
        if (static_cast<uint8_t>(window[i]) == 0xFF) {
            ++run;
        } else if (run >= OffsetSearchRun) {
            return OffsetSearchStart + i;
        } else {
            run = 0;
        }
    }
    return std::nullopt;
}

QString resultName(int result)
{
    const char* name = "error";
    for (const ResultNameRow& row : ResultNames)
        if (row.result == result)
            name = row.name;
    return QStringLiteral(" (%1)").arg(QString::fromLatin1(name));
}

QString finalInfo(const Outcome& outcome)
{
    if (outcome.result == Success)
        return outcome.info;
    QString text = outcome.info + resultName(outcome.result);
    if (outcome.outputIncomplete)
        text += QLatin1Char('\n') + IncompleteNote;
    if (!outcome.partialFile.isEmpty())
        text += QLatin1Char('\n') + PartialNote.arg(outcome.partialFile);
    return text;
}

QString finalInfoWithProblem(const Outcome& outcome)
{
    if (outcome.result == Success || !outcome.info.isEmpty())
        return finalInfo(outcome);
    return outcome.problem + finalInfo(outcome);
}

const char* zlibVersionText()
{
    return zlibVersion();
}

Outcome packStream(QIODevice& input, const QString& inputName, QIODevice& output, const PackRequest& settings,
                   Observer& observer)
{
    // Through a plain function: zlib's deflate may carry a calling convention of its own.
    return detail::packStream(input, inputName, output, settings, observer,
                              [](z_stream_s* stream, int flush) { return deflate(stream, flush); });
}

namespace {

// The first stage of a pack: the whole input through deflate into the output. Nothing when it
// went through; else how it failed.
std::optional<Outcome> compressInput(QIODevice& input, QIODevice& output, ZStream& stream,
                                     detail::DeflateStep deflateStep, Report& report, Observer& observer,
                                     std::vector<uint8_t>& in)
{
    z_stream& z = stream.z;
    const int64_t n = input.size();
    ThrottledProgress progress(observer);
    const int64_t wholePieces = n / PackPiece;
    int64_t position = 0;
    for (int64_t piece = 0; piece < wholePieces; ++piece) {
        if (!readExactly(input, in.data(), PackPiece))
            return report.fail(FileFailure, ReadFailed, true);
        if (piece > 0)
            progress.update(position += PackPiece);
        z.next_in = in.data();
        z.avail_in = PackPiece;
        while (z.avail_in > 0) {
            const int code = deflateStep(&z, Z_NO_FLUSH);
            if (code != Z_OK) {
                const bool written = stream.writeProduced(output);
                return report.fail(code,
                                   written ? QStringLiteral("ERROR: deflate [in: %1 out: %2]").arg(z.total_in).arg(z.total_out)
                                           : WriteFailed,
                                   true);
            }
            if (z.avail_out == 0 && !stream.writeProduced(output))
                return report.fail(FileFailure, WriteFailed, true);
        }
    }
    if (!stream.writeProduced(output))
        return report.fail(FileFailure, WriteFailed, true);

    const int64_t rest = n % PackPiece;
    if (!readExactly(input, in.data(), rest))
        return report.fail(FileFailure, ReadFailed, true);
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(rest);
    int code = Z_OK;
    do {
        code = deflateStep(&z, Z_FINISH);
        if (!stream.writeProduced(output))
            return report.fail(FileFailure, WriteFailed, true);
    } while (code == Z_OK);
    // An unfinished stream would be wrapped and checksummed as if it were whole.
    if (code != Z_STREAM_END)
        return report.fail(code, QStringLiteral("Error code: %1").arg(code), true);
    return std::nullopt;
}

// The second stage: after `compressed` bytes of stream, the zeros up to the version string at
// `p`, the version, the trailer and the 0xFF up to a whole MiB. `work` is scratch space of at
// least PadBlock bytes.
bool writeTail(QIODevice& output, std::vector<uint8_t>& work, int64_t compressed, int64_t p, const QString& version)
{
    const int64_t zeros = p - DataOffset - compressed;
    std::fill_n(work.begin(), zeros, uint8_t{0});
    if (!writeAll(output, work.data(), zeros) || !writeAll(output, versionField(version).constData(), 4) ||
        !writeAll(output, Trailer.data(), TrailerBytes))
        return false;

    std::fill_n(work.begin(), PadBlock, uint8_t{0xFF});
    int64_t end = p + 4 + TrailerBytes;
    if (const int64_t toBlock = (PadBlock - end % PadBlock) % PadBlock; toBlock > 0) {
        if (!writeAll(output, work.data(), toBlock))
            return false;
        end += toBlock;
    }
    for (; end % Mebibyte != 0; end += PadBlock)
        if (!writeAll(output, work.data(), PadBlock))
            return false;
    return true;
}

// The last stage: the fields of the template part, then both CRCs. CRC 1 is taken from the bytes
// as they stand on disk, so it vouches for what was written.
bool patchHeader(QIODevice& output, std::vector<uint8_t>& work, int64_t compressed, int64_t p,
                 const PackRequest& settings)
{
    const uint64_t size = static_cast<uint64_t>(p + 48) & 0xFFFFFF;
    if (!writeBigEndianAt(output, 0, softwareIdValue(settings.softwareId), 4) ||
        !writeBigEndianAt(output, SizeFieldAt, size, 4) ||
        !writeBigEndianAt(output, VersionOffsetAt, uint64_t{VersionOffsetMark} << 24 | (p & 0xFFFFFF), 4) ||
        !writeBigEndianAt(output, LengthHighAt, (compressed >> 16) & 0xFF, 1) ||
        !writeBigEndianAt(output, LengthLowAt, compressed & 0xFFFF, 2))
        return false;

    if (!output.seek(BodyAt))
        return false;
    uint32_t crc1 = Crc32Start;
    for (int64_t left = p + 80 - BodyAt; left > 0;) {
        const int64_t count = std::min(left, CrcPiece);
        if (!readExactly(output, work.data(), count))
            return false;
        crc1 = crc32mpeg2(crc1, work.data(), count);
        left -= count;
    }
    return writeBigEndianAt(output, Crc1At, crc1, 4) && output.seek(0) && readExactly(output, work.data(), Crc2At) &&
           writeBigEndianAt(output, Crc2At, crc32mpeg2(Crc32Start, work.data(), Crc2At), 4);
}

} // namespace

Outcome detail::packStream(QIODevice& input, const QString& inputName, QIODevice& output, const PackRequest& settings,
                           Observer& observer, DeflateStep deflateStep)
{
    Report report(observer);
    const int64_t n = input.size();
    report.set(QStringLiteral("\nCompression of %1 len: %2").arg(inputName).arg(n));

    ZStream stream(ZStream::Kind::Deflate, PackPiece);
    if (const int code = stream.init(); code != Z_OK)
        return report.fail(code, QStringLiteral("ERROR: deflateInit"), true);

    observer.progressRange(n);
    observer.progressPosition(0);
    std::vector<uint8_t> in(PackPiece);
    if (auto failed = compressInput(input, output, stream, deflateStep, report, observer, in))
        return *failed;

    const uint64_t totalIn = stream.z.total_in;
    const int64_t compressed = static_cast<int64_t>(stream.z.total_out);
    const int endCode = stream.end();
    observer.progressPosition(n);
    if (endCode != Z_OK)
        return report.fail(endCode, QStringLiteral("ERROR: deflateEnd"), true);

    // From here on `in` is the work buffer for the tail and the patches.
    const int64_t p = DataOffset + compressed + (16 - compressed % 16);
    if (!writeTail(output, in, compressed, p, settings.version) || !patchHeader(output, in, compressed, p, settings))
        return report.fail(FileFailure, WriteFailed, true);

    report.set(QStringLiteral("Done. TOTAL in: %1  out: %2").arg(totalIn).arg(compressed));
    return report.outcome;
}

Outcome packFile(const PackRequest& request, Observer& observer)
{
    Report report(observer);
    report.set(QString());
    // A file that cannot be used: the window's box, and the whole story for the command line.
    const auto cannotUse = [&](const QString& box, const QString& what, const QString& path, const QString& why) {
        observer.errorBox(box);
        Outcome outcome = report.fail(FileFailure, QString(), false);
        outcome.problem = QStringLiteral("ERROR: %1 %2. %3").arg(what, path, why);
        return outcome;
    };

    const QString templateName = fileNameOf(request.templatePath);
    QFile templ(request.templatePath);
    if (const auto why = openInput(templ, QIODevice::ReadOnly))
        return cannotUse(QStringLiteral("ERROR: Can't open file %1").arg(templateName), QStringLiteral("Can't open file"),
                         request.templatePath, *why);
    // A short template would leave a hole where the header and the patched fields belong.
    if (templ.size() < DataOffset) {
        observer.errorBox(QStringLiteral("ERROR: %1 is too short: %2 bytes, at least %3 needed")
                              .arg(templateName)
                              .arg(templ.size())
                              .arg(DataOffset));
        return report.fail(FileFailure, QString(), false);
    }

    // The input is opened before the output is touched: an input that cannot be read must not
    // cost the user an older file under the output's name.
    QFile input(request.input);
    if (const auto why = openInput(input, QIODevice::ReadOnly))
        return cannotUse(QStringLiteral("ERROR: Can't open input file"), QStringLiteral("Can't open input file"),
                         request.input, *why);

    OutputFile output(request.output);
    if (!output.open({request.input, request.templatePath})) {
        const QString why = output.errorString();
        const bool refused = why == NotRegularOutput || why == SameFileAsInput;
        return cannotUse(refused ? QStringLiteral("ERROR: Can't open output file. %1").arg(why)
                                 : QStringLiteral("ERROR: Can't open output file"),
                         QStringLiteral("Can't open output file"), request.output, why);
    }

    Outcome outcome = [&] {
        std::vector<uint8_t> buffer(TemplateHalf);
        for (int half = 0; half < 2; ++half) {
            if (!readExactly(templ, buffer.data(), TemplateHalf))
                return report.fail(FileFailure, QStringLiteral("ERROR: Can't read file %1").arg(templateName), true);
            if (!writeAll(output.file(), buffer.data(), TemplateHalf))
                return report.fail(FileFailure, WriteFailed, true);
        }
        templ.close();
        return packStream(input, fileNameOf(request.input), output.file(), request, observer);
    }();
    // Under the output's name only once whole and on the disk; a half-made packed file is of no
    // use, so a failure keeps nothing of it.
    finishOutput(output, outcome, observer, false);
    return outcome;
}

Outcome inflateStream(QIODevice& input, int64_t compressedBytes, QIODevice& output, Observer& observer)
{
    Report report(observer);
    ZStream stream(ZStream::Kind::Inflate, UnpackOutPiece);
    z_stream& z = stream.z;
    if (const int code = stream.init(); code != Z_OK)
        return report.fail(code, QStringLiteral("ERROR: InflateInit"), true);

    // Input is read straight into the piece inflate takes it from; output goes to the file only
    // as whole pieces, straight from the piece inflate filled, and what is left over at the end.
    std::vector<uint8_t> in(UnpackInPiece);
    const auto writeProduced = [&] { return stream.writeProduced(output); };
    // What came through before a failure stays in the output, so it is written first; if that
    // cannot be done either, the write failure is what the user is told.
    const auto failAfterWriting = [&](int result, const QString& text) {
        if (!writeProduced())
            return report.fail(FileFailure, WriteFailed, true);
        return report.fail(result, text, true);
    };

    ThrottledProgress progress(observer);
    int64_t position = 0;
    bool firstRead = true;
    for (;;) {
        if (z.total_in >= CompressedInputLimit)
            return failAfterWriting(InputLimitResult,
                                    QStringLiteral("ERROR: No end of data within 8 MiB of compressed input [in: %1 out: %2]")
                                        .arg(z.total_in)
                                        .arg(z.total_out));
        if (z.avail_in == 0) {
            const int64_t got = input.read(reinterpret_cast<char*>(in.data()), UnpackInPiece);
            if (got < 0)
                return failAfterWriting(FileFailure, ReadFailed);
            if (!firstRead)
                progress.update(position = std::min(position + UnpackInPiece, compressedBytes));
            firstRead = false;
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(got);
        }
        const int code = inflate(&z, Z_NO_FLUSH);
        if (code == Z_STREAM_END)
            break;
        if (code != Z_OK)
            return failAfterWriting(code, QStringLiteral("ERROR: Inflate"));
        if (z.avail_out == 0 && !writeProduced())
            return report.fail(FileFailure, WriteFailed, true);
    }
    if (!writeProduced())
        return report.fail(FileFailure, WriteFailed, true);

    report.set(QStringLiteral("UNPACK bytes in: %1 out: %2").arg(z.total_in).arg(z.total_out));
    if (const int code = stream.end(); code != Z_OK)
        return report.fail(code, QStringLiteral("ERROR: InflateEnd"), true);
    observer.progressPosition(compressedBytes);
    return report.outcome;
}

Outcome unpackFile(const UnpackRequest& request, Observer& observer)
{
    Report report(observer);
    // Unbuffered: inflateStream reads and writes whole pieces of its own, which QFile's buffer
    // would only copy once more.
    QFile input(request.input);
    if (const auto refused = inputRefusal(request.input))
        return report.fail(FileFailure, QStringLiteral("ERROR: Can't open file: %1. %2").arg(request.input, *refused),
                           false);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return report.fail(FileFailure, QStringLiteral("ERROR: Can't open file: %1").arg(request.input), false);

    int64_t dataOffset = FallbackDataOffset;
    if (request.autoOffset) {
        if (const auto found = findDataOffset(input))
            dataOffset = *found;
        else
            observer.warningBox(QStringLiteral("Data offset not found. Using default: 0x4800."));
    } else {
        dataOffset = offsetValue(request.offset);
    }

    const int64_t compressedBytes = std::max<int64_t>(input.size() - dataOffset, 0);
    observer.progressRange(compressedBytes);
    observer.progressPosition(0);
    // Nothing to inflate: said as it is, and no empty output made for it.
    if (compressedBytes == 0)
        return report.fail(NoPackedDataResult,
                           QStringLiteral("ERROR: Nothing at the data offset 0x%1: the input is %2 bytes long")
                               .arg(QString::number(dataOffset, 16).toUpper())
                               .arg(input.size()),
                           false);
    if (dataOffset < 0 || !input.seek(dataOffset))
        return report.fail(FileFailure, ReadFailed, false);

    OutputFile output(request.output);
    if (!output.open({request.input}))
        return report.fail(FileFailure,
                           QStringLiteral("ERROR: Can't open output file: %1. %2").arg(request.output, output.errorString()),
                           false);

    Outcome outcome = inflateStream(input, compressedBytes, output.file(), observer);
    // What came through before a cut or damaged stream is kept beside the old output.
    finishOutput(output, outcome, observer, true);
    return outcome;
}

} // namespace vkt::pack
