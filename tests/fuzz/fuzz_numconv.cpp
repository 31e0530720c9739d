// Number conversion against its rule, written out a second time in the plainest way: leading
// blanks; a sign and decimal digits whose value fits 32 signed bits; or "$", "0x", "0X", "x", "X"
// and one to eight hex digits taken as a 32-bit pattern; nothing after.

#include "FuzzTarget.h"

#include "core/NumberConversion.h"

#include <cstring>
#include <string>

namespace {

using vkt::fuzz::Bytes;

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<int32_t> ruleValue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::string rest = text.substr(i);

    std::size_t prefix = 0;
    if (rest.rfind("0x", 0) == 0 || rest.rfind("0X", 0) == 0) prefix = 2;
    else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) prefix = 1;
    if (prefix > 0) {
        const std::string digits = rest.substr(prefix);
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        for (char c : digits)
            if (!isHexDigit(c)) return std::nullopt;
        return static_cast<int32_t>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
    }

    std::string digits = rest;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!isDecimalDigit(c)) return std::nullopt;
    const std::size_t firstSignificant = digits.find_first_not_of('0');
    digits = firstSignificant == std::string::npos ? "0" : digits.substr(firstSignificant);
    // Compared as text, so no arithmetic of ours can overflow on the way.
    const std::string limit = negative ? "2147483648" : "2147483647";
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return std::nullopt;
    const long long magnitude = std::stoll(digits);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void run(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<int32_t> expected = ruleValue(text);
    const std::optional<int32_t> got = vkt::tryStrToInt(text);
    FUZZ_CHECK_MSG(got == expected, "text '" + text + "'");

    bool threw = false;
    try {
        const int32_t value = vkt::strToInt(text);
        FUZZ_CHECK(expected && value == *expected);
    } catch (const vkt::ConvertError& e) {
        threw = true;
        // The message is a C string: it ends at the first zero byte of the text.
        const std::string message = "'" + text + "' is not a valid integer value";
        FUZZ_CHECK(std::string(e.what()) == message.substr(0, message.find('\0')));
    }
    FUZZ_CHECK(threw == !expected.has_value());

    // Whatever number the bytes make, both ways of writing it convert back to it.
    int32_t value = 0;
    std::memcpy(&value, data, std::min<std::size_t>(size, sizeof value));
    const std::string hex = vkt::toHex(value);
    FUZZ_CHECK(!hex.empty() && hex.size() <= 8);
    FUZZ_CHECK(hex.size() == 1 || hex[0] != '0');
    for (char c : hex) FUZZ_CHECK(isDecimalDigit(c) || (c >= 'A' && c <= 'F'));
    FUZZ_CHECK(vkt::tryStrToInt("$" + hex) == value);
    FUZZ_CHECK(vkt::tryStrToInt("0x" + hex) == value);
    FUZZ_CHECK(vkt::tryStrToInt(std::to_string(value)) == value);
}

std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    for (const char* s : {"0", "-2147483648", "2147483647", "2147483648", "+12", "  $1f", "\t0xB0000000",
                          "x123456789", "X7fffffff", "0x", "$", "-", "12a", " -0", "00000000000000000042"})
        out.push_back(vkt::fuzz::bytesOf(s));
    return out;
}

VKT_FUZZ_TARGET("numconv", run, seeds);

} // namespace
