// The hex editor's find input, from what is typed to where it is found: the typed characters in
// code page 1252 (27 characters at 0x80 to 0x9F, none of the C1 controls), the hex rule (pairs of
// digits from the start, stopping at the first pair that is not two digits; the pairs must make
// half the length, so a single trailing character is ignored; blanks and tabs between bytes and
// around them are passed over), the ANSI lower case of a text
// search that ignores case, and Find held against a plain search over the same bytes, in
// documents long enough that matches straddle the places where the search cuts its chunks.

#include "FuzzTarget.h"

#include "tools/HexDocument.h"
#include "tools/HexSearch.h"

#include <QString>

#include <algorithm>

namespace {

using vkt::fuzz::Bytes;
using vkt::fuzz::Input;
namespace hex = vkt::hex;

constexpr std::size_t Chunk = 1 << 20;   // the size of the pieces a search reads at once

constexpr char16_t Windows1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

std::optional<uint8_t> ansiByte(char32_t c)
{
    if (c <= 0x7F || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    for (int i = 0; i < 32; ++i)
        if (Windows1252High[i] && Windows1252High[i] == c) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

uint8_t lower(uint8_t b)
{
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDE && b != 0xD7)) return static_cast<uint8_t>(b + 0x20);
    switch (b) {
    case 0x8A: return 0x9A;   // Š
    case 0x8C: return 0x9C;   // Œ
    case 0x8E: return 0x9E;   // Ž
    case 0x9F: return 0xFF;   // Ÿ
    default: return b;
    }
}

int digit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Bytes> hexRule(const std::string& text)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(static_cast<uint8_t>(text[i])), lo = digit(static_cast<uint8_t>(text[i + 1]));
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    if (out.size() != text.size() / 2) return std::nullopt;
    return out;
}

// What the user types for a hex search: blanks and tabs around the input and between bytes are
// passed over; one inside a byte (after an odd count of digits) makes the input no hex value.
std::optional<Bytes> typedHex(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t from = 0, to = text.size();
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    std::string digits;
    for (std::size_t i = from; i < to; ++i) {
        if (!blank(text[i]))
            digits += text[i];
        else if (digits.size() % 2)
            return std::nullopt;
    }
    return hexRule(digits);
}

int64_t plainFind(const Bytes& doc, const Bytes& pattern, bool ignoreCase, uint64_t start, uint64_t end)
{
    if (pattern.empty() || doc.empty()) return hex::NotFound;
    const uint64_t stop = std::min<uint64_t>(end, doc.size() - 1) + 1;
    for (uint64_t p = start; p + pattern.size() <= stop; ++p) {
        bool match = true;
        for (std::size_t k = 0; k < pattern.size() && match; ++k) {
            const uint8_t b = doc[p + k];
            match = (ignoreCase ? lower(b) : b) == pattern[k];
        }
        if (match) return static_cast<int64_t>(p);
    }
    return hex::NotFound;
}

void run(const uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const uint8_t flags = in.byte();
    const bool text = flags & 1, ignoreCase = flags & 2, large = (flags & 0x1C) == 0x1C;
    const Bytes typedBytes = in.take(24);
    const uint32_t startPick = in.u32(), endPick = in.u32(), placePick = in.u32();
    const Bytes fill = in.rest();

    // What the find box holds, as the dialog gives it.
    const QString typed = QString::fromUtf8(reinterpret_cast<const char*>(typedBytes.data()),
                                            static_cast<qsizetype>(typedBytes.size()));
    const std::u32string chars = typed.toStdU32String();
    const hex::AnsiText ansi = hex::toWindows1252(chars);
    std::string expected;
    std::optional<char32_t> missing;
    for (char32_t c : chars) {
        const auto b = ansiByte(c);
        if (!b) {
            missing = c;
            break;
        }
        expected += static_cast<char>(*b);
    }
    FUZZ_CHECK(ansi.missing == missing);
    if (missing) return;
    FUZZ_CHECK(ansi.bytes == expected);
    for (int b = 0; b < 256; ++b) FUZZ_CHECK(hex::ansiLower(static_cast<uint8_t>(b)) == lower(static_cast<uint8_t>(b)));

    const std::optional<hex::SearchPattern> pattern = hex::makePattern(ansi.bytes, text, ignoreCase);
    Bytes want;
    if (text) {
        for (char c : ansi.bytes) want.push_back(ignoreCase ? lower(static_cast<uint8_t>(c)) : static_cast<uint8_t>(c));
        FUZZ_CHECK(pattern && pattern->ignoreCase == ignoreCase);
    } else {
        const auto parsed = typedHex(ansi.bytes);
        FUZZ_CHECK(pattern.has_value() == parsed.has_value());
        if (!parsed) return;
        want = *parsed;
        FUZZ_CHECK(!pattern->ignoreCase);
    }
    FUZZ_CHECK(pattern->bytes == want);

    // A document of the filler, long or short, with the raw pattern set into it where a chunk of
    // the search from `start` ends, and once more somewhere.
    const Bytes base = fill.empty() ? Bytes{0} : fill;
    const std::size_t length = large ? 2 * Chunk + placePick % 4096 : std::max<std::size_t>(base.size(), placePick % 5000);
    Bytes doc(length);
    for (std::size_t i = 0; i < length; ++i) doc[i] = static_cast<uint8_t>(base[i % base.size()] + i / base.size());
    const uint64_t start = startPick % (length + 2);
    Bytes raw;
    if (text) raw.assign(ansi.bytes.begin(), ansi.bytes.end());
    else raw = want;
    for (uint64_t at : {start + Chunk - (placePick >> 16) % (raw.size() + 1), uint64_t(placePick % length)}) {
        for (std::size_t k = 0; k < raw.size() && at + k < doc.size(); ++k) doc[at + k] = raw[k];
    }

    hex::HexDocument document;
    // Two pieces, so a search also crosses from one to the next.
    const std::size_t cut = placePick % (doc.size() + 1);
    document.insert(0, doc.data() + cut, doc.size() - cut);
    document.insert(0, doc.data(), cut);
    FUZZ_CHECK(document.size() == doc.size());

    const uint64_t end = (endPick & 1) ? UINT64_MAX : start + endPick % (length + 2);
    const int64_t found = hex::find(document, *pattern, start, end);
    FUZZ_CHECK_MSG(found == plainFind(doc, pattern->bytes, ignoreCase && text, start, end),
                   "found " + std::to_string(found));
}

std::vector<Bytes> seeds()
{
    auto seed = [](uint8_t flags, const std::string& typed, uint32_t start, uint32_t end, uint32_t place,
                   const std::string& fill) {
        Bytes s;
        s.reserve(3 + typed.size() + 12 + fill.size());
        s.push_back(flags);
        s.push_back(static_cast<uint8_t>(typed.size()));
        s.push_back(0);
        s.insert(s.end(), typed.begin(), typed.end());
        for (uint32_t v : {start, end, place})
            for (int k = 0; k < 4; ++k) s.push_back(static_cast<uint8_t>(v >> (8 * k)));
        s.insert(s.end(), fill.begin(), fill.end());
        return s;
    };
    return {
        seed(0, "0A0b", 0, 1, 100, "some bytes \x0A\x0B here"),
        seed(0, "abc", 3, 1, 5000, "\xAB\xCD"),
        seed(0, "0g", 0, 1, 0, "x"),
        seed(0, "ab cd", 0, 1, 0, "x"),
        seed(1, "Flash", 0, 1, 77, "boot flash FLASH"),
        seed(3, "\xC5\xA0KODA \xC3\x84", 0, 1, 300, "\x9A koda \xE4 \x8A"),
        seed(3 | 0x1C, "Seam", 17, 1, 0x20003, "seam SEAM"),
        seed(0x1C, "DEADBEEF", 5, 1, 0x30001, "\xDE\xAD"),
        seed(1, "\xE2\x82\xAC \xE2\x80\x9C", 0, 1, 40, "\x80 \x93"),
        seed(1, "\xC2\x81", 0, 1, 0, "C1 control"),
        seed(1 | 2, "x", 0, 200, 1000, "XxX"),
    };
}

VKT_FUZZ_TARGET("hexfind", run, seeds);

} // namespace
