#pragma once
// Text to number, the one rule every numeric field of the program uses.
//
// Optional leading blanks, then either an optional sign and decimal digits, or one of the
// prefixes "$", "0x", "0X", "x", "X" and one to eight hex digits; nothing may follow.
// Decimal values must fit a signed 32-bit integer; hex values are taken as their 32-bit
// pattern, so "0xB0000000" is negative.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vkt {

// The toolkit-style conversion error: "'abc' is not a valid integer value".
class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(std::string_view text);
};

std::optional<int32_t> tryStrToInt(std::string_view text);

// Throws ConvertError when the text does not convert.
int32_t strToInt(std::string_view text);

// Upper-case hex without leading zeros (negative values give their eight-digit pattern).
std::string toHex(int32_t value);

} // namespace vkt
