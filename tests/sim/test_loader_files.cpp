// The loader files the simulator generates: their line structure, that the record reader the
// VKT6010 monitor uses gets the loader program back out of them, and that spoilt records are caught.

#include "sim/LoaderFiles.h"
#include "sim/LoaderRecords.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace vkt::sim {
namespace {

// What a whole file yields when read byte by byte: the data of its good records joined in file
// order, and how often each event came.
struct Parsed {
    std::string image;
    int records = 0;
    int ends = 0;
    int bad = 0;
    // Set by whatever event follows the first end record, a second end record included.
    bool eventAfterEnd = false;
};

// The data is taken at the Record event itself, before the next byte is pushed, so it belongs to
// the record just completed.
Parsed parse(std::string_view file)
{
    Parsed p;
    RecordReader reader;
    for (char c : file) {
        const RecordReader::Event e = reader.push(static_cast<uint8_t>(c));
        // Tested before the switch counts the event: at the first End, ends is still 0, so that
        // record does not flag itself.
        if (e != RecordReader::Event::None && p.ends > 0)
            p.eventAfterEnd = true;
        switch (e) {
        case RecordReader::Event::None: break;
        case RecordReader::Event::Record:
            ++p.records;
            p.image += reader.data();
            break;
        case RecordReader::Event::End: ++p.ends; break;
        case RecordReader::Event::Bad: ++p.bad; break;
        }
    }
    return p;
}

// A file with n LFs gives n + 1 pieces: "a\nb\n" becomes "a", "b" and "". A CR stays at the end of
// its piece, where the test looks for it.
std::vector<std::string> splitAtLf(std::string_view file)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t lf; (lf = file.find('\n', from)) != std::string_view::npos; from = lf + 1)
        lines.emplace_back(file.substr(from, lf - from));
    lines.emplace_back(file.substr(from));   // after the last LF; empty when the file ends in one
    return lines;
}

struct FileCase {
    const char* name;
    Loader6010Options options;
    int records;   // data records
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class Loader6010File : public ::testing::TestWithParam<FileCase> {};

TEST_P(Loader6010File, HasOneRecordALineAndParsesBackToTheLoaderImage)
{
    const Loader6010Options& o = GetParam().options;
    const std::string file = make6010Loader(o);

    // With the defaults that is 48 data records, the end record and an empty last piece, 50 in
    // all; without the last LF the end record is itself the last piece, and there are 49.
    const std::vector<std::string> lines = splitAtLf(file);
    // The data records and the end record, each a line, and whatever follows the last LF.
    ASSERT_EQ(lines.size(), static_cast<size_t>(GetParam().records) + (o.lastLineEnd ? 2 : 1));
    EXPECT_EQ(lines.back().empty(), o.lastLineEnd) << "after the last LF: " << lines.back();
    // Stops before the last piece, which is either empty or an end record without its line end, so
    // the CR checks do not apply to it.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_FALSE(line.empty()) << i;
        EXPECT_EQ(line.front(), ':') << line;
        EXPECT_EQ(line.back() == '\r', o.crLf) << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\r'), o.crLf ? 1 : 0) << line;
    }
    if (!o.lastLineEnd) {
        EXPECT_EQ(lines.back().front(), ':');
    }

    const Parsed p = parse(file);
    EXPECT_EQ(p.image, loaderImage(o.bytes));
    EXPECT_EQ(p.records, GetParam().records);
    EXPECT_EQ(p.ends, 1);
    EXPECT_EQ(p.bad, 0);
    EXPECT_FALSE(p.eventAfterEnd);
}

// The record count is bytes divided by recordBytes, rounded up: 100 by 32 gives 32 + 32 + 32 + 4,
// so 4. A size of 1000 is held to 255, the most a two-digit hex count can state, so 600 bytes take
// 255 + 255 + 90, 3 records, not 1.
const FileCase FileCases[] = {
    {"Defaults", {}, 48},
    {"CrLf", {.crLf = true}, 48},
    {"LastLineWithoutLf", {.lastLineEnd = false}, 48},
    {"CrLfLastLineWithoutEnd", {.crLf = true, .lastLineEnd = false}, 48},
    {"PartRecordAtTheEnd", {.bytes = 100, .recordBytes = 32}, 4},
    {"OneByteRecords", {.bytes = 20, .recordBytes = 1}, 20},
    {"LongestRecords", {.bytes = 600, .recordBytes = 255}, 3},
    {"RecordSizeZeroTakenAsOne", {.bytes = 12, .recordBytes = 0}, 12},
    {"RecordSizeAboveTheLimit", {.bytes = 600, .recordBytes = 1000}, 3},
};
INSTANTIATE_TEST_SUITE_P(LoaderFiles, Loader6010File, ::testing::ValuesIn(FileCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpoiltCase {
    const char* name;
    std::string record;
};

void PrintTo(const SpoiltCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpoiltRecord : public ::testing::TestWithParam<SpoiltCase> {};

// The good record after the spoilt one shows that the reader finds its way back. Exactly two
// events also means that the remains of the spoilt line raise none of their own.
TEST_P(SpoiltRecord, IsReportedBadAndTheNextRecordIsReadAgain)
{
    const std::string file = GetParam().record + "\n" + encodeRecord("ok") + "\n";
    RecordReader reader;
    std::vector<RecordReader::Event> events;
    for (char c : file)
        if (const auto e = reader.push(static_cast<uint8_t>(c)); e != RecordReader::Event::None)
            events.push_back(e);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], RecordReader::Event::Bad);
    EXPECT_EQ(events[1], RecordReader::Event::Record);
    EXPECT_EQ(reader.data(), "ok");
}

// The check byte brings the sum to zero modulo 256: 03 + 12 + 34 + AB = 0xF4, so it is 0x0C. Must
// stay above SpoiltCases, whose initialisers cut it up: substr(9) is the check byte's two digits.
const std::string Good = encodeRecord("\x12\x34\xAB");   // ":031234AB" and the check byte

// With the count at 02 the reader takes AB as the check byte, and 02 + 12 + 34 + AB = 0xF3 is not
// zero. The cut record, ":03123", ends in the middle of a byte.
const SpoiltCase SpoiltCases[] = {
    {"DataDigitChanged", ":031235AB" + Good.substr(9)},
    {"CheckByteChanged", Good.substr(0, 9) + "00"},
    {"CountTooSmall", ":021234AB" + Good.substr(9)},
    {"NotAHexDigit", ":0312G4AB" + Good.substr(9)},
    {"CutShortByALineEnd", Good.substr(0, 6)},
};
INSTANTIATE_TEST_SUITE_P(LoaderFiles, SpoiltRecord, ::testing::ValuesIn(SpoiltCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Line ends, a space and bytes above 0x7F may stand between records without counting as bad. The
// end record has no LF here and is still reported.
TEST(LoaderFiles, RecordReaderPassesOverWhatComesBetweenRecords)
{
    const std::string file = "\r\n \x9A" + encodeRecord("AB") + "\r\r\n\x80" + endRecord();
    const Parsed p = parse(file);
    EXPECT_EQ(p.image, "AB");
    EXPECT_EQ(p.records, 1);
    EXPECT_EQ(p.ends, 1);
    EXPECT_EQ(p.bad, 0);
}

TEST(LoaderFiles, RecordReaderTakesLowerCaseHex)
{
    RecordReader reader;
    RecordReader::Event last = RecordReader::Event::None;
    for (char c : std::string(":02abcd") + "86")   // 02 + AB + CD = 0x17A; -0x7A = 0x86
        last = reader.push(static_cast<uint8_t>(c));
    // No line end was pushed, so the record is complete with the last digit of its check byte.
    EXPECT_EQ(last, RecordReader::Event::Record);
    EXPECT_EQ(reader.data(), "\xAB\xCD");
}

TEST(LoaderFiles, ImageNamesItsSizeAndHoldsEveryByteValue)
{
    const std::string image = loaderImage(5120);
    ASSERT_EQ(image.size(), 5120u);
    // The size follows the six letters in four bytes, high byte first: 5120 is 0x1400, hence 00 00
    // 14 00. The explicit length 10 keeps the zeros in the expected string.
    EXPECT_EQ(image.substr(0, 10), std::string("VKTLDR\0\0\x14\x00", 10));
    const std::set<char> values(image.begin(), image.end());
    EXPECT_EQ(values.size(), 256u);
    // Short loaders are cut, header and all.
    EXPECT_EQ(loaderImage(4), "VKTL");
    EXPECT_EQ(loaderImage(0), "");
}

TEST(LoaderFiles, Vkr3010LoaderIsTheImageAsItIs)
{
    // Covers a size that cuts the 10-byte header, one just beyond it and a full loader.
    for (size_t size : {size_t{1}, size_t{12}, size_t{5120}}) {
        EXPECT_EQ(make3010Loader(size).size(), size);
        EXPECT_EQ(make3010Loader(size), loaderImage(size));
    }
}

// Binary mode keeps line ends as written. A file that cannot be opened gives an empty string,
// which then fails the comparison.
std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LoaderFiles, WritesBothFilesIntoAFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    std::string error;
    ASSERT_TRUE(writeLoaderFiles(folder, error)) << error;
    EXPECT_EQ(fileBytes(folder / "flsh6010.ldr"), make6010Loader());
    EXPECT_EQ(fileBytes(folder / "flsh3010.ldr"), make3010Loader());

    // The folder is not created on demand, and the error names the VKT6010 file, the one whose
    // writing fails first.
    EXPECT_FALSE(writeLoaderFiles(folder / "missing", error));
    EXPECT_EQ(error, "cannot write " + (folder / "missing" / "flsh6010.ldr").string());
}

} // namespace
} // namespace vkt::sim
