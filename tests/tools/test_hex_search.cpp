// Find in the hex document: the input turned into bytes (hex pairs, text in Windows-1252, ignore
// case), the start and end bounds, overlapping finds, and matches across pieces and scan chunks.

#include "tools/HexSearch.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vkt::hex;
using Bytes = std::vector<uint8_t>;

class HexSearchTest : public ::testing::Test {
protected:
    // A document over a file with `bytes`, or over a sparse file of `size` with `bytes` at `at`.
    HexDocument& open(const std::string& bytes, uint64_t size = 0, uint64_t at = 0)
    {
        const QString p = dir.filePath(QStringLiteral("data.bin"));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (size) {
            EXPECT_TRUE(f.resize(static_cast<qint64>(size)));
        }
        f.seek(static_cast<qint64>(at));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        f.close();
        doc.open(p.toStdString());
        return doc;
    }

    int64_t findInput(const char* input, bool text, bool ignoreCase, uint64_t start = 0)
    {
        const auto pattern = makePattern(input, text, ignoreCase);
        EXPECT_TRUE(pattern.has_value()) << input;
        return pattern ? find(doc, *pattern, start, doc.size()) : -2;
    }

    QTemporaryDir dir;
    HexDocument doc;
};

TEST(HexPattern, InputBecomesBytesOrIsRejected)
{
    struct Case {
        const char* input;
        bool text, ignoreCase;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"0A0b", false, false, Bytes{0x0A, 0x0B}},
        {"0A0b", false, true, Bytes{0x0A, 0x0B}},
        {"abc", false, false, Bytes{0xAB}},         // a single trailing digit is ignored
        {"0g", false, false, std::nullopt},
        {"DE AD BE EF", false, false, Bytes{0xDE, 0xAD, 0xBE, 0xEF}},   // blanks between bytes
        {"DEADBEEF", false, false, Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
        {"de\tad  be\t \tef", false, false, Bytes{0xDE, 0xAD, 0xBE, 0xEF}},   // tabs and runs of blanks
        {"  0A0B \t", false, false, Bytes{0x0A, 0x0B}},   // leading and trailing blanks
        {"0A 0", false, false, Bytes{0x0A}},   // the trailing single digit, after a blank too
        {"D E", false, false, std::nullopt},   // never inside a byte
        {"DEA D", false, false, std::nullopt},
        {"DE AD G0", false, false, std::nullopt},
        {"DE,AD", false, false, std::nullopt},
        {"DE\nAD", false, false, std::nullopt},   // only blanks and tabs
        {"   ", false, false, Bytes{}},
        {"zz00", false, false, std::nullopt},
        {"", false, false, Bytes{}},
        {"Abc", true, false, Bytes{'A', 'b', 'c'}},
        {"Abc", true, true, Bytes{'a', 'b', 'c'}},
        {"\xC9\xD7\x8A", true, true, Bytes{0xE9, 0xD7, 0x9A}},   // ANSI lower case, not ASCII only
        {"ab cd", true, false, Bytes{'a', 'b', ' ', 'c', 'd'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto got = makePattern(c.input, c.text, c.ignoreCase);
        ASSERT_EQ(got.has_value(), c.bytes.has_value());
        if (got) {
            EXPECT_EQ(got->bytes, *c.bytes);
            EXPECT_EQ(got->ignoreCase, c.text && c.ignoreCase);
        }
    }
}

// The code page against Unicode's own tables: 251 characters, each one byte of its own, and the
// byte of a character's lower case is the case folding of the character's byte.
TEST(HexPattern, Windows1252AgreesWithUnicodeAndTheCaseFolding)
{
    std::set<uint8_t> bytes;
    for (char32_t c = 0; c < 0x10000; ++c) {
        const AnsiText one = toWindows1252(std::u32string(1, c));
        if (one.missing) {
            EXPECT_EQ(*one.missing, c);
            continue;
        }
        ASSERT_EQ(one.bytes.size(), 1u) << std::hex << uint32_t(c);
        const auto byte = static_cast<uint8_t>(one.bytes[0]);
        EXPECT_TRUE(bytes.insert(byte).second) << std::hex << uint32_t(c);
        const AnsiText lower = toWindows1252(std::u32string(1, QChar::toLower(c)));
        if (!lower.missing) {
            EXPECT_EQ(static_cast<uint8_t>(lower.bytes[0]), ansiLower(byte)) << std::hex << uint32_t(c);
        }
    }
    EXPECT_EQ(bytes.size(), 251u);
    for (const uint8_t none : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(bytes.count(none), 0u) << int(none);

    const AnsiText text = toWindows1252(U"\u20AC1 \u2603 x");
    EXPECT_EQ(text.missing, std::optional<char32_t>(U'\u2603'));
}

TEST_F(HexSearchTest, HexAndTextWithAndWithoutIgnoreCase)
{
    open(std::string("..aBC..\x0A\x0B..Abc..", 17));
    EXPECT_EQ(findInput("0A0b", false, false), 7);
    EXPECT_EQ(findInput("abc", false, false), -1);   // the byte AB
    EXPECT_EQ(findInput("Abc", true, true), 2);
    EXPECT_EQ(findInput("Abc", true, false), 11);
    EXPECT_EQ(findInput("abc", true, false), -1);
    EXPECT_EQ(findInput("", true, false), -1);       // a count of 0 finds nothing
    EXPECT_EQ(findInput("a", false, false), -1);
}

TEST_F(HexSearchTest, StartEndAndOverlappingFindNext)
{
    open("zAAAA");
    const SearchPattern aa{{'A', 'A'}, false};
    std::vector<int64_t> found;
    for (uint64_t start = 0;;) {
        const int64_t p = find(doc, aa, start, doc.size());
        found.push_back(p);
        if (p < 0)
            break;
        start = static_cast<uint64_t>(p) + 1;   // Find next starts after the cursor, on the match
    }
    EXPECT_EQ(found, (std::vector<int64_t>{1, 2, 3, -1}));

    EXPECT_EQ(find(doc, aa, 0, 2), 1);          // the match may end on `end`
    EXPECT_EQ(find(doc, aa, 0, 1), -1);         // but not past it
    EXPECT_EQ(find(doc, aa, 4, 1000), -1);      // an end past the data means the last byte
    EXPECT_EQ(find(doc, aa, 3, 1000), 3);       // a match ending on the very last byte
    EXPECT_EQ(find(doc, aa, 99, 1000), -1);
}

TEST_F(HexSearchTest, MatchAcrossPieceBoundaries)
{
    open("0123456789");
    const uint8_t x[] = {'x', 'y'};
    doc.insert(5, x, 2);      // 01234xy56789
    doc.erase(1, 2);          // 034xy56789
    EXPECT_EQ(find(doc, {{'4', 'x', 'y', '5'}, false}, 0, doc.size()), 2);
    EXPECT_EQ(find(doc, {{'0', '3', '4'}, false}, 0, doc.size()), 0);
    EXPECT_EQ(find(doc, {{'y', '5', '6', '7', '8', '9'}, false}, 0, doc.size()), 4);
    EXPECT_EQ(find(doc, {{'2'}, false}, 0, doc.size()), -1);
}

// The document is scanned in 1 MiB chunks from the start position: a match is found wherever it
// sits against a chunk's edge, also with ignore case and with the seam's short last chunk.
TEST_F(HexSearchTest, MatchAcrossScanChunkBoundaries)
{
    constexpr uint64_t MiB = 1 << 20;
    for (uint64_t start : {uint64_t{0}, uint64_t{5}}) {
        for (uint64_t at = start + MiB - 4; at <= start + MiB; ++at) {
            SCOPED_TRACE(::testing::Message() << "start " << start << " at " << at);
            open("NeEdLe", 3 * MiB, at);
            EXPECT_EQ(find(doc, {{'N', 'e', 'E', 'd', 'L', 'e'}, false}, start, doc.size()), static_cast<int64_t>(at));
            EXPECT_EQ(find(doc, {{'n', 'e', 'e', 'd', 'l', 'e'}, true}, start, doc.size()), static_cast<int64_t>(at));
            EXPECT_EQ(find(doc, {{'n', 'e', 'e', 'd', 'l', 'e'}, false}, start, doc.size()), -1);
        }
    }
    open("ab", MiB + 1, MiB - 1);   // the last chunk is one byte long
    EXPECT_EQ(find(doc, {{'a', 'b'}, false}, 0, doc.size()), static_cast<int64_t>(MiB - 1));
}

TEST_F(HexSearchTest, ProgressCanCancelALongSearch)
{
    open("", 3 << 20);
    int calls = 0;
    EXPECT_THROW(find(doc, {{1, 2, 3}, false}, 0, doc.size(),
                      [&calls](uint64_t done, uint64_t total) { return ++calls < 2 && done < total; }),
                 Cancelled);
    EXPECT_EQ(calls, 2);
}

} // namespace
