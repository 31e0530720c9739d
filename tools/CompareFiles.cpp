#include "tools/CompareFiles.h"

#include "core/FileGuard.h"
#include "core/NumberConversion.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace vkt {

namespace {

// Both files are read in pieces this large and the blocks compared inside them, so the number of
// reads does not depend on the block size.
constexpr int64_t ReadPiece = int64_t{1} << 20;
// memcmp finds whether a stretch differs at full speed; only a differing stretch is walked by byte.
constexpr std::size_t ScanStride = 1024;

std::string hexOffset(int64_t offset)
{
    constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    auto value = static_cast<uint64_t>(offset);
    do {
        text.insert(text.begin(), Digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// The position of the first byte in [from, end) where a and b differ, or end.
std::size_t firstDifference(const char* a, const char* b, std::size_t from, std::size_t end)
{
    for (std::size_t i = from; i < end;) {
        const std::size_t n = std::min(ScanStride, end - i);
        if (std::memcmp(a + i, b + i, n) != 0) {
            while (a[i] == b[i])
                ++i;
            return i;
        }
        i += n;
    }
    return end;
}

// Fills `size` bytes; a failing read, or an end before the size the file had, is a read error.
bool readFully(ByteSource& source, char* buffer, int64_t size)
{
    int64_t total = 0;
    while (total < size) {
        const int64_t got = source.read(buffer + total, size - total);
        if (got <= 0)
            return false;
        total += got;
    }
    return true;
}

// The piece starting at `offset` could not be read: what was found so far stays, the rest is unknown.
CompareResult stopOnReadError(CompareResult result, const ByteSource& source, int64_t offset)
{
    result.readFailed = true;
    result.lines.push_back("Cannot read file " + source.name() + " at offset 0x" + hexOffset(offset));
    result.status = "Read error";
    return result;
}

} // namespace

int blockSizeFromText(std::string_view text)
{
    const std::optional<int32_t> value = tryStrToInt(text);
    return value && *value >= 1 ? *value : DefaultBlockSize;
}

FileSource::FileSource(const QString& path) : file_(path) {}

bool FileSource::open()
{
    // A folder, a FIFO or a device has no bytes to compare that end: a FIFO would block the open.
    return !inputRefusal(file_.fileName()) && file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

std::string FileSource::name() const
{
    return file_.fileName().toStdString();
}

int64_t FileSource::size() const
{
    return file_.size();
}

int64_t FileSource::read(char* buffer, int64_t max)
{
    return file_.read(buffer, max);
}

CompareResult compareSources(ByteSource& first, ByteSource& second, int blockSize)
{
    CompareResult result;
    const int64_t block = std::max(blockSize, 1);
    const int64_t size1 = first.size();
    const int64_t size2 = second.size();
    if (size1 != size2) {
        result.sizesDiffer = true;
        result.lines.emplace_back("Files have different size.");
    }
    const int64_t common = std::min(size1, size2);

    std::vector<char> piece1(static_cast<std::size_t>(std::min(common, ReadPiece)));
    std::vector<char> piece2(piece1.size());
    // Bytes before this offset belong to a block already reported.
    int64_t unreported = 0;
    bool canceled = false;
    for (int64_t offset = 0; offset < common && !canceled;) {
        const int64_t length = std::min(ReadPiece, common - offset);
        if (!readFully(first, piece1.data(), length))
            return stopOnReadError(std::move(result), first, offset);
        if (!readFully(second, piece2.data(), length))
            return stopOnReadError(std::move(result), second, offset);
        auto at = static_cast<std::size_t>(std::max(unreported, offset) - offset);
        const auto end = static_cast<std::size_t>(length);
        while (at < end) {
            at = firstDifference(piece1.data(), piece2.data(), at, end);
            if (at == end)
                break;
            const int64_t blockStart = (offset + static_cast<int64_t>(at)) / block * block;
            result.lines.push_back("Different block at offset 0x" + hexOffset(blockStart));
            if (result.differingBlocks > MaxListedBlocks) {
                result.lines.emplace_back("Canceled");
                canceled = true;
                break;
            }
            ++result.differingBlocks;
            unreported = blockStart + block;
            at = static_cast<std::size_t>(std::min(unreported - offset, length));
        }
        offset += length;
    }

    result.status = result.differingBlocks > MaxListedBlocks
                        ? std::string("Different blocks: >500")
                        : "Different blocks: " + std::to_string(result.differingBlocks);
    return result;
}

} // namespace vkt
