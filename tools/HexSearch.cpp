/*
 * Turns what the user typed into a byte pattern and looks for it in the document. makePattern
 * yields the bytes, from text or from hex digits, and find streams the requested range through
 * HexDocument::scan, handing each piece to the search helper. Ignoring case rests on one shared
 * table: makePattern lowers the pattern with it and find lowers the document's bytes, so a pattern
 * flagged ignoreCase must already be lowered when it reaches find. toWindows1252 stands apart and
 * reports the first character it cannot encode.
 */
#include "tools/HexSearch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

namespace vkt::hex {

namespace {

constexpr std::size_t ScanChunk = 1024 * 1024;

// Starts from the identity, so a byte without a rule below maps to itself. Built at compile time,
// which leaves one array lookup per byte when scanning.
constexpr std::array<uint8_t, 256> makeLowerTable()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<uint8_t>(i);
    for (int c = 'A'; c <= 'Z'; ++c)
        t[c] = static_cast<uint8_t>(c + 32);
    // The accented capitals sit 32 below their small forms, as in ASCII: 0xC0 becomes 0xE0. The
    // range ends at 0xDE because 0xDF is already a small letter.
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7)   // the multiplication sign has no lower case
            t[c] = static_cast<uint8_t>(c + 32);
    t[0x8A] = 0x9A;   // S caron
    t[0x8C] = 0x9C;   // OE
    t[0x8E] = 0x9E;   // Z caron
    t[0x9F] = 0xFF;   // Y diaeresis
    return t;
}
constexpr std::array<uint8_t, 256> LowerTable = makeLowerTable();

// The characters of bytes 0x80 to 0x9F in code page 1252; 0 where the byte is no character.
constexpr char16_t HighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Outside 0x80 to 0x9F the code point is the byte itself. Otherwise the index in the table gives
// it: U+20AC is entry 0, hence 0x80, while U+0081 matches nothing and is refused.
std::optional<uint8_t> windows1252Byte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (HighControls[i] != 0 && HighControls[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns the first occurrence, or null. The needle must not be empty; find turns such a pattern
// away before scanning.
const uint8_t* search(const uint8_t* hay, std::size_t n, const std::vector<uint8_t>& needle)
{
    if (n < needle.size())
        return nullptr;
#ifdef __GLIBC__
    return static_cast<const uint8_t*>(memmem(hay, n, needle.data(), needle.size()));
#else
    const uint8_t* end = hay + n;
    const uint8_t* at = std::search(hay, end, std::boyer_moore_horspool_searcher(needle.begin(), needle.end()));
    return at == end ? nullptr : at;
#endif
}

void fold(const uint8_t* in, std::size_t n, uint8_t* out)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = LowerTable[in[i]];
}

} // namespace

uint8_t ansiLower(uint8_t byte) { return LowerTable[byte]; }

std::string ansiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(LowerTable[static_cast<uint8_t>(c)]);
    return out;
}

AnsiText toWindows1252(std::u32string_view text)
{
    AnsiText out;
    out.bytes.reserve(text.size());
    for (const char32_t c : text) {
        const std::optional<uint8_t> byte = windows1252Byte(c);
        if (!byte) {
            out.missing = c;
            return out;
        }
        out.bytes.push_back(static_cast<char>(*byte));
    }
    return out;
}

std::optional<std::vector<uint8_t>> parseHexPattern(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    // An early break leaves fewer bytes than pairs: "12G4" gives one of two and is refused, while
    // "123" gives one of one and passes. Empty text yields an empty vector, not a refusal.
    if (bytes.size() != text.size() / 2)
        return std::nullopt;
    return bytes;
}

std::optional<SearchPattern> makePattern(std::string_view input, bool text, bool ignoreCase)
{
    if (text) {
        const std::string bytes = ignoreCase ? ansiLower(input) : std::string(input);
        return SearchPattern{{bytes.begin(), bytes.end()}, ignoreCase};
    }
    // Blanks and tabs may stand between bytes ("DE AD BE EF"), never inside one ("D E").
    std::string digits;
    digits.reserve(input.size());
    // Trimming comes first so that a blank after a lone last digit is not taken for one inside a
    // byte: "DE A " passes and gives DE.
    const std::size_t first = input.find_first_not_of(" \t");
    const std::size_t last = input.find_last_not_of(" \t");
    if (first != std::string_view::npos)
        for (const char c : input.substr(first, last - first + 1)) {
            if (c != ' ' && c != '\t')
                digits.push_back(c);
            else if (digits.size() % 2)
                return std::nullopt;
        }
    auto bytes = parseHexPattern(ansiLower(digits));
    if (!bytes)
        return std::nullopt;
    return SearchPattern{std::move(*bytes), false};
}

int64_t find(const HexDocument& doc, const SearchPattern& pattern, uint64_t start, uint64_t end,
             const Progress& progress)
{
    const std::size_t m = pattern.bytes.size();
    const uint64_t size = doc.size();
    if (m == 0 || size == 0)
        return NotFound;
    // Clamping before adding one keeps the largest possible end from wrapping to 0; size - 1 is
    // sound because an empty document has already returned.
    const uint64_t stop = std::min(end, size - 1) + 1;   // one past the last byte a match may use
    if (start >= stop || stop - start < m)
        return NotFound;

    // Each chunk is searched where it lies; a match across two chunks is found in a small seam
    // buffer of the previous chunk's last m-1 bytes and this chunk's first m-1.
    int64_t found = NotFound;
    // fold writes n bytes here, so this relies on scan passing at most ScanChunk bytes at a time.
    std::vector<uint8_t> folded(pattern.ignoreCase ? ScanChunk : 0);
    std::vector<uint8_t> tail;
    std::vector<uint8_t> seam;
    tail.reserve(m);
    seam.reserve(2 * m);
    doc.scan(start, stop, ScanChunk, [&](uint64_t pos, const uint8_t* data, std::size_t n) {
        if (pattern.ignoreCase) {
            fold(data, n, folded.data());
            data = folded.data();
        }
        // The seam goes first because a match in it starts before this chunk, and the lowest
        // position must win. For a one-byte pattern the tail stays empty and this is skipped.
        if (!tail.empty()) {
            seam.assign(tail.begin(), tail.end());
            seam.insert(seam.end(), data, data + std::min(n, m - 1));
            if (const uint8_t* at = search(seam.data(), seam.size(), pattern.bytes)) {
                // The seam begins tail.size() bytes before pos: with pos 1000, a tail of 3 and a
                // hit at index 1, the match is at 998.
                found = static_cast<int64_t>(pos - tail.size() + static_cast<uint64_t>(at - seam.data()));
                return false;
            }
        }
        if (const uint8_t* at = search(data, n, pattern.bytes)) {
            found = static_cast<int64_t>(pos + static_cast<uint64_t>(at - data));
            return false;
        }
        // Keep the last m-1 bytes seen, even when this chunk is shorter than that.
        tail.insert(tail.end(), data + n - std::min(n, m - 1), data + n);
        // With m = 5, a tail of 4 and a chunk of 2 make 6 bytes, so the oldest 2 go.
        if (tail.size() > m - 1)
            tail.erase(tail.begin(), tail.end() - static_cast<std::ptrdiff_t>(m - 1));
        if (progress && !progress(pos + n - start, stop - start))
            throw Cancelled();
        return true;
    });
    return found;
}

} // namespace vkt::hex
