// The block comparison: which offsets are listed, the size line, the listing limit, blocks that
// span the pieces the files are read in, read errors and the block size typed by the user.

#include "tools/CompareFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using vkt::CompareResult;
using Lines = std::vector<std::string>;

constexpr int64_t MiB = int64_t{1} << 20;

// Bytes in memory; it can fail from a given offset on, or end before the size it gives.
class MemorySource : public vkt::ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)), size_(static_cast<int64_t>(bytes_.size())) {}

    std::string name() const override { return name_; }
    int64_t size() const override { return size_; }
    int64_t read(char* buffer, int64_t max) override
    {
        ++reads;
        if (position_ >= failAt)
            return -1;
        const int64_t n = std::min({max, static_cast<int64_t>(bytes_.size()) - position_, failAt - position_});
        std::copy_n(bytes_.data() + position_, n, buffer);
        position_ += n;
        return n;
    }

    std::string name_ = "mem";
    int64_t failAt = INT64_MAX;
    int reads = 0;
    // A size larger than the bytes present: the source ends early.
    void claimSize(int64_t size) { size_ = size; }

private:
    std::string bytes_;
    int64_t size_;
    int64_t position_ = 0;
};

std::string filled(int64_t size)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 + (i >> 10));
    return bytes;
}

std::string flipped(std::string bytes, std::initializer_list<int64_t> offsets)
{
    for (int64_t offset : offsets)
        bytes[static_cast<std::size_t>(offset)] ^= 0x5A;
    return bytes;
}

CompareResult compare(const std::string& a, const std::string& b, int blockSize)
{
    MemorySource first(a), second(b);
    return vkt::compareSources(first, second, blockSize);
}

Lines blockLines(std::initializer_list<const char*> hexOffsets)
{
    Lines lines;
    for (const char* hex : hexOffsets)
        lines.push_back(std::string("Different block at offset 0x") + hex);
    return lines;
}

TEST(CompareBlocks, ListsTheStartOfEveryDifferingBlock)
{
    const std::string base = filled(0x3000);
    struct Case {
        const char* what;
        std::string first, second;
        int blockSize;
        Lines lines;
        int blocks;
    } cases[] = {
        {"identical", base, base, 64, {}, 0},
        {"both empty", "", "", 64, {}, 0},
        {"one byte at 0x1234", base, flipped(base, {0x1234}), 64, blockLines({"1200"}), 1},
        {"block size 1 at byte 0", base, flipped(base, {0}), 1, blockLines({"0"}), 1},
        {"two bytes in one block", base, flipped(base, {0x1201, 0x123F}), 64, blockLines({"1200"}), 1},
        {"neighbouring blocks", base, flipped(base, {0x123F, 0x1240}), 64, blockLines({"1200", "1240"}), 2},
        {"blocks that do not divide the size", base, flipped(base, {99, 100, 0x2FFF}), 100,
         blockLines({"0", "64", "2FA8"}), 3},
        {"short last block", base.substr(0, 100), flipped(base.substr(0, 100), {99}), 64, blockLines({"40"}), 1},
        {"the hex is upper case", base, flipped(base, {0xABC}), 1, blockLines({"ABC"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompareResult r = compare(c.first, c.second, c.blockSize);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.differingBlocks, c.blocks);
        EXPECT_EQ(r.status, "Different blocks: " + std::to_string(c.blocks));
        EXPECT_EQ(r.identical(), c.blocks == 0);
    }
}

// Only the common length is compared; the mismatch is the first line either way round.
TEST(CompareBlocks, DifferentSizesAreReportedAndTheCommonPartCompared)
{
    const std::string base = filled(12);
    for (bool longerFirst : {false, true}) {
        SCOPED_TRACE(longerFirst);
        const std::string shorter = base.substr(0, 10);
        CompareResult r = longerFirst ? compare(base, shorter, 64) : compare(shorter, base, 64);
        EXPECT_EQ(r.lines, Lines({"Files have different size."}));
        EXPECT_EQ(r.status, "Different blocks: 0");
        EXPECT_TRUE(r.sizesDiffer);
        EXPECT_FALSE(r.identical());

        r = compare(flipped(shorter, {9}), base, 8);
        EXPECT_EQ(r.lines, Lines({"Files have different size.", "Different block at offset 0x8"}));
    }
}

TEST(CompareBlocks, ListingStopsAfter502Lines)
{
    struct Case {
        int differing;
        std::size_t blockLines;
        bool canceled;
        const char* status;
    } cases[] = {
        {500, 500, false, "Different blocks: 500"},
        {501, 501, false, "Different blocks: >500"},
        {502, 502, true, "Different blocks: >500"},
        {503, 502, true, "Different blocks: >500"},
        {5000, 502, true, "Different blocks: >500"},
    };
    const std::string base = filled(8 * 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differing);
        std::string other = base;
        for (int block = 0; block < c.differing; ++block)
            other[static_cast<std::size_t>(block) * 8 + 3] ^= 1;
        const CompareResult r = compare(base, other, 8);
        ASSERT_EQ(r.lines.size(), c.blockLines + (c.canceled ? 1 : 0));
        for (std::size_t i = 0; i < c.blockLines; ++i) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "Different block at offset 0x%zX", i * 8);
            ASSERT_EQ(r.lines[i], expected);
        }
        if (c.canceled) {
            EXPECT_EQ(r.lines.back(), "Canceled");
        }
        EXPECT_EQ(r.status, c.status);
    }
}

// Files are read in pieces of 1 MiB; a block may begin in one piece and end in another, or be
// larger than a piece, and is still listed once, at its own start.
TEST(CompareBlocks, BlocksAcrossTheReadPiecesAreListedOnce)
{
    const std::string base = filled(5 * MiB + 17);
    struct Case {
        const char* what;
        std::initializer_list<int64_t> flips;
        int blockSize;
        Lines lines;
    } cases[] = {
        {"a block on both sides of a piece edge", {MiB - 10, MiB + 10}, 1000, blockLines({"FFDC0"})},
        {"the first byte of the next piece", {MiB - 1, MiB}, 1, blockLines({"FFFFF", "100000"})},
        {"a block larger than a piece", {10, 2 * MiB + 5, 3 * MiB + 1}, 3 * MiB, blockLines({"0", "300000"})},
        {"a block larger than the files", {0, 5 * MiB + 16}, 64 * MiB, blockLines({"0"})},
        {"the last byte of the last piece", {5 * MiB + 16}, 1024, blockLines({"500000"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CompareResult r = compare(base, flipped(base, c.flips), c.blockSize);
        EXPECT_EQ(r.lines, c.lines);
    }
}

// The number of reads depends on the file size only: a block of one byte costs no more than a
// block of a kilobyte.
TEST(CompareBlocks, ReadsDoNotDependOnTheBlockSize)
{
    const std::string base = filled(3 * MiB + 5);
    const std::string other = flipped(base, {7, MiB + 3, 3 * MiB});
    for (int blockSize : {1, 64, 1024, 1 << 30}) {
        SCOPED_TRACE(blockSize);
        MemorySource first(base), second(other);
        vkt::compareSources(first, second, blockSize);
        EXPECT_EQ(first.reads, 4);
        EXPECT_EQ(second.reads, 4);
    }
}

// A read that fails, or a file that ends before its size, stops the comparison with a line that
// names the file and the piece; what was found before stays listed.
TEST(CompareBlocks, ReadErrorEndsTheComparisonWithALine)
{
    const std::string base = filled(3 * MiB);
    const std::string other = flipped(base, {0x10, 2 * MiB + 1});
    for (bool secondFails : {false, true}) {
        for (bool endsEarly : {false, true}) {
            SCOPED_TRACE(testing::Message() << "second " << secondFails << " early " << endsEarly);
            MemorySource first(base);
            MemorySource second(other);
            MemorySource& failing = secondFails ? second : first;
            failing.name_ = "broken.bin";
            if (endsEarly) {
                failing = MemorySource((secondFails ? other : base).substr(0, MiB + 100));
                failing.name_ = "broken.bin";
                failing.claimSize(3 * MiB);
            } else {
                failing.failAt = MiB + 100;
            }
            const CompareResult r = vkt::compareSources(first, second, 64);
            EXPECT_EQ(r.lines, Lines({"Different block at offset 0x0", "Cannot read file broken.bin at offset 0x100000"}));
            EXPECT_EQ(r.status, "Read error");
            EXPECT_TRUE(r.readFailed);
            EXPECT_FALSE(r.identical());
        }
    }
}

TEST(CompareBlocks, BlockSizeFromTheTypedText)
{
    struct Case {
        const char* text;
        int size;
    } cases[] = {
        {"64", 64}, {"1", 1}, {"1024", 1024}, {"100", 100}, {" 8", 8}, {"$10", 16}, {"0x200", 512},
        {"abc", 64}, {"", 64}, {"12abc", 64}, {"0", 64}, {"-5", 64}, {"0xFFFFFFFF", 64}, {"99999999999", 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vkt::blockSizeFromText(c.text), c.size);
    }
}

} // namespace
