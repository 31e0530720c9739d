/*
 * Turns 64-bit offsets and sizes into short lines of text, and typed text back into an offset. The
 * functions share no state, and the fixed buffers have room for the longest 64-bit values.
 */
#include "tools/HexPosition.h"

#include <cctype>
#include <cstdio>

namespace vkt::hex {

std::string positionText(uint64_t cursor, uint64_t selectionLength)
{
    char text[96];
    // uint64_t is unsigned long on some platforms, while %llu and %llX need unsigned long long;
    // hence the casts.
    std::snprintf(text, sizeof text, "Offset: 0x%llX (%llu)", static_cast<unsigned long long>(cursor),
                  static_cast<unsigned long long>(cursor));
    std::string line = text;
    if (selectionLength > 0) {
        std::snprintf(text, sizeof text, "   Selection: %llu %s", static_cast<unsigned long long>(selectionLength),
                      selectionLength == 1 ? "byte" : "bytes");
        line += text;
    }
    return line;
}

std::string editStateText(bool insertMode, uint64_t size)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s   Size: %llu %s", insertMode ? "INS" : "OVR",
                  static_cast<unsigned long long>(size), size == 1 ? "byte" : "bytes");
    return text;
}

std::string sizeChangeText(uint64_t savedSize, uint64_t size)
{
    if (savedSize == size)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "The size changes from %llu to %llu bytes.",
                  static_cast<unsigned long long>(savedSize), static_cast<unsigned long long>(size));
    return text;
}

std::optional<uint64_t> parseOffset(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    int base = 10;
    // Each form needs at least one character besides its marker, so a lone "0x" or "$" stays
    // decimal and fails at the digit check. Only one marker is removed: "10h" gives 16, but
    // "0x10h" is refused at the h.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.size() > 1 && text[0] == '$') {
        text.remove_prefix(1);
        base = 16;
    } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
        text.remove_suffix(1);
        base = 16;
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (digit < 0)
            return std::nullopt;
        // Tested before multiplying, since unsigned arithmetic would wrap silently.
        // 18446744073709551615 still passes; with a last digit of 6 the limit drops to
        // 1844674407370955160, one below the value so far, and the text is refused.
        if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base))
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return value;
}

} // namespace vkt::hex
