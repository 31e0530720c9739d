#pragma once
// Block-wise comparison of two files: the offsets of the blocks that differ, the size mismatch and
// a one-line verdict, as the compare window and the command line show them.

#include <QFile>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vkt {

inline constexpr int DefaultBlockSize = 64;
// Past this many differing blocks the listing stops.
inline constexpr int MaxListedBlocks = 500;

// The block size typed by the user: a number as every numeric field takes it; text that is no
// number, and sizes below 1, give the default.
int blockSizeFromText(std::string_view text);

// What the comparison reads from: a file, or in tests a source that fails on cue.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::string name() const = 0;
    virtual int64_t size() const = 0;
    // Up to `max` bytes; 0 at the end, -1 on a read error.
    virtual int64_t read(char* buffer, int64_t max) = 0;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(const QString& path);
    // False when the file cannot be opened for reading or is no regular file.
    bool open();
    std::string name() const override;
    int64_t size() const override;
    int64_t read(char* buffer, int64_t max) override;

private:
    QFile file_;
};

struct CompareResult {
    std::vector<std::string> lines;   // the report, one entry per line
    std::string status;               // the verdict
    int differingBlocks = 0;          // counts to MaxListedBlocks + 1 at most
    bool sizesDiffer = false;
    bool readFailed = false;

    bool identical() const { return !sizesDiffer && !readFailed && differingBlocks == 0; }
};

// Compares the first min(size) bytes of both sources in blocks of `blockSize` (at least 1).
CompareResult compareSources(ByteSource& first, ByteSource& second, int blockSize);

} // namespace vkt
