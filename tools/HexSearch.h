#pragma once
// Searching the hex document: the find dialog's input turned into the bytes to look for, the
// ANSI lower-case folding, and Find over the document in large chunks.

#include "tools/HexDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkt::hex {

// The Windows ANSI (code page 1252) lower-case form of a byte.
uint8_t ansiLower(uint8_t byte);
std::string ansiLower(std::string_view text);

// Text in that code page, one byte a character. `missing` is the first character the code page
// lacks (it has 27 characters at 0x80 to 0x9F, and no C1 control); the bytes are then not to be
// used.
struct AnsiText {
    std::string bytes;
    std::optional<char32_t> missing;
};
AnsiText toWindows1252(std::u32string_view text);

// Pairs of hexadecimal digits from the start; nothing when a pair before the last one is not
// two digits (a single trailing digit is ignored).
std::optional<std::vector<uint8_t>> parseHexPattern(std::string_view text);

struct SearchPattern {
    std::vector<uint8_t> bytes;   // already lower-cased when ignoreCase
    bool ignoreCase = false;
};

// The find dialog's input as the search takes it; nothing means "Not a HEX value!!". Hex input
// may have blanks and tabs around it and between bytes, not between the two digits of a byte.
std::optional<SearchPattern> makePattern(std::string_view input, bool text, bool ignoreCase);

inline constexpr int64_t NotFound = -1;

// The first p with start <= p and p + count - 1 <= end where the document holds the pattern,
// or NotFound; an end at or past the size means the last byte; an empty pattern finds nothing.
// Throws Cancelled when the progress callback says so.
int64_t find(const HexDocument& doc, const SearchPattern& pattern, uint64_t start, uint64_t end,
             const Progress& progress = {});

} // namespace vkt::hex
