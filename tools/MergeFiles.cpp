#include "tools/MergeFiles.h"

#include "core/FileGuard.h"
#include "core/OutputFile.h"

#include <QFile>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vkt {

namespace {

// Fixed buffers: no input is ever held whole, whatever its size. Pieces this large keep the
// number of reads and writes low; an even size keeps every word inside one piece.
constexpr qint64 InterleavePiece = 64 * 1024;
constexpr qint64 AppendPiece = 64 * 1024;
static_assert(InterleavePiece % 2 == 0);

[[noreturn]] void fail(const char* what, const QString& path)
{
    throw FileStreamError(std::string(what) + path.toStdString());
}

// The toolkit's words, then why the file was refused.
[[noreturn]] void refuse(const char* what, const QString& path, const QString& why)
{
    throw FileStreamError(std::string(what) + path.toStdString() + ". " + why.toStdString() + ".");
}

std::unique_ptr<QFile> openForReading(const QString& path)
{
    // A folder, a FIFO or a device is no file to merge: a FIFO would block the open.
    if (const auto refused = inputRefusal(path))
        refuse("Cannot open file ", path, *refused);
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail("Cannot open file ", path);
    return file;
}

// Reads exactly `size` bytes unless the file ends first; a failing read is an error.
qint64 readPiece(QFile& file, char* buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const qint64 got = file.read(buffer + total, size - total);
        if (got < 0)
            fail("Cannot read file ", file.fileName());
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

// The output under construction: nothing appears under its name until commit(), and an output
// dropped on the way (an exception, sizes that differ) leaves the old file as it was.
class Output {
public:
    // Writing over an input would destroy the data the merge is reading; a device, a FIFO or a
    // folder under the name would be replaced by the file renamed into its place.
    explicit Output(const QString& path, const QStringList& inputs) : file_(path)
    {
        if (!file_.open(inputs)) {
            const QString why = file_.errorString();
            if (why == NotRegularOutput || why == SameFileAsInput)
                refuse("Cannot create file ", path, why);
            fail("Cannot create file ", path);
        }
    }

    void write(const char* data, qint64 size)
    {
        if (size > 0 && !file_.write(std::span(reinterpret_cast<const uint8_t*>(data), static_cast<std::size_t>(size))))
            refuse("Cannot write file ", file_.target(), file_.errorString());
    }

    void commit()
    {
        if (!file_.commit())
            refuse("Cannot write file ", file_.target(), file_.errorString());
    }

private:
    OutputFile file_;
};

void copyWhole(QFile& input, Output& output)
{
    std::vector<char> buffer(AppendPiece);
    for (;;) {
        const qint64 got = readPiece(input, buffer.data(), AppendPiece);
        output.write(buffer.data(), got);
        if (got < AppendPiece)
            return;
    }
}

} // namespace

void interleaveWords(const char* a, const char* b, std::size_t n, char* out)
{
    // Whole words, loaded and turned around, let the compiler swap many at once; the result is
    // the same on either byte order.
    const std::size_t words = n / 2;
    for (std::size_t w = 0; w < words; ++w) {
        uint16_t first, second;
        std::memcpy(&first, a + 2 * w, 2);
        std::memcpy(&second, b + 2 * w, 2);
        first = static_cast<uint16_t>(first << 8 | first >> 8);
        second = static_cast<uint16_t>(second << 8 | second >> 8);
        std::memcpy(out + 4 * w, &first, 2);
        std::memcpy(out + 4 * w + 2, &second, 2);
    }
    if (n % 2 != 0) {
        out[2 * n - 2] = a[n - 1];
        out[2 * n - 1] = b[n - 1];
    }
}

MergeOutcome interleaveFiles(const QString& file1, const QString& file2, const QString& output)
{
    const std::unique_ptr<QFile> in1 = openForReading(file1);
    const std::unique_ptr<QFile> in2 = openForReading(file2);
    Output out(output, {file1, file2});

    // Nothing is merged, and the file under the output's name stays as it was.
    if (in1->size() != in2->size())
        return MergeOutcome::SizesDiffer;

    std::vector<char> piece1(InterleavePiece), piece2(InterleavePiece), merged(2 * InterleavePiece);
    for (;;) {
        const qint64 got1 = readPiece(*in1, piece1.data(), InterleavePiece);
        const qint64 got2 = readPiece(*in2, piece2.data(), InterleavePiece);
        // Equal sizes were checked; a file that changes under the merge must not be paired wrongly.
        if (got1 != got2)
            fail("Cannot read file ", got1 < got2 ? file1 : file2);
        interleaveWords(piece1.data(), piece2.data(), static_cast<std::size_t>(got1), merged.data());
        out.write(merged.data(), 2 * got1);
        if (got1 < InterleavePiece)
            break;
    }
    out.commit();
    return MergeOutcome::Merged;
}

void appendFiles(const QString& file1, const QString& file2, const QString& file3, const QString& output)
{
    const std::unique_ptr<QFile> in1 = openForReading(file1);
    const std::unique_ptr<QFile> in2 = openForReading(file2);
    Output out(output, {file1, file2, file3});
    copyWhole(*in1, out);
    copyWhole(*in2, out);
    // The third file is opened only now, as the first two were copied.
    const std::unique_ptr<QFile> in3 = openForReading(file3);
    copyWhole(*in3, out);
    out.commit();
}

} // namespace vkt
