/*
 * Converts text to a signed 32-bit number and a number back to hex. tryStrToInt skips leading
 * blanks and lets the prefix choose between hex and decimal parsing, reporting failure as an empty
 * result; strToInt wraps it and throws instead.
 */
#include "core/NumberConversion.h"

#include <array>

namespace vkt {

namespace {

// No entry is the start of another, so their order does not matter.
constexpr std::array<std::string_view, 5> HexPrefixes = {"0x", "0X", "$", "x", "X"};
constexpr std::size_t MaxHexDigits = 8;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex is a bit pattern: eight digits always fit, and the cast wraps into the negative half.
std::optional<int32_t> parseHexDigits(std::string_view digits)
{
    // Leading zeros count towards the eight digits, so "$000000001" is refused.
    if (digits.empty() || digits.size() > MaxHexDigits) return std::nullopt;
    uint32_t pattern = 0;
    for (char c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0) return std::nullopt;
        pattern = (pattern << 4) | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(pattern);
}

// Decimal is a value: it must fit, and the negative side has one more to give.
std::optional<int32_t> parseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches an empty text and a sign standing alone.
    if (text.empty()) return std::nullopt;
    // "-2147483648" converts, "2147483648" does not.
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text
        // is.
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

} // namespace

namespace {
std::string convertErrorText(std::string_view text)
{
    // Built by append: g++ 12 warns falsely (-Wrestrict) about "'" + std::string(...).
    std::string message;
    message.reserve(text.size() + 32);
    message.append(1, '\'').append(text).append("' is not a valid integer value");
    return message;
}
} // namespace

ConvertError::ConvertError(std::string_view text) : std::runtime_error(convertErrorText(text)) {}

std::optional<int32_t> tryStrToInt(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    const std::string_view rest = text.substr(start);

    for (std::string_view prefix : HexPrefixes) {
        // A matching prefix settles the matter: "0x" alone fails and is not retried as decimal. A
        // sign before a prefix, as in "-$10", reaches parseDecimal and fails at the '$'.
        if (rest.starts_with(prefix)) return parseHexDigits(rest.substr(prefix.size()));
    }
    return parseDecimal(rest);
}

int32_t strToInt(std::string_view text)
{
    if (const auto value = tryStrToInt(text)) return *value;
    throw ConvertError(text);
}

std::string toHex(int32_t value)
{
    constexpr std::string_view digits = "0123456789ABCDEF";
    // Unsigned, so the shift brings in zeros and the loop ends for negative values too.
    auto pattern = static_cast<uint32_t>(value);
    std::string out;
    // Runs at least once, so 0 gives "0"; digits come lowest first and are put in front.
    do {
        out.insert(out.begin(), digits[pattern & 0xF]);
        pattern >>= 4;
    } while (pattern != 0);
    return out;
}

} // namespace vkt
