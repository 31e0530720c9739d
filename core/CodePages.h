#pragma once
// Text of files that people write in any editor (language.ini) turned into the UTF-8 the program
// works in. A byte-order mark says UTF-16 LE, UTF-16 BE or UTF-8. Without one the text is UTF-8
// when it is valid UTF-8; else it is in the system's ANSI code page on Windows, and elsewhere in
// the single-byte Windows code page the caller names (1250 to 1258; any other number means 1252).
// The pages are tables of our own, since Qt 6 offers no Windows-125x codecs.

#include <cstddef>
#include <string>
#include <string_view>

namespace vkt {

inline constexpr int DefaultCodePage = 1252;

std::string textToUtf8(std::string_view bytes, int codePage);

// The bytes of Windows code page `codePage` as UTF-8; a byte the page leaves undefined becomes
// U+FFFD. A page outside 1250 to 1258 is taken as 1252.
std::string codePageToUtf8(std::string_view bytes, int codePage);
bool isSupportedCodePage(int codePage);

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 when none starts there
// (a stray byte, an overlong form, a surrogate, a sequence cut short).
std::size_t utf8SequenceLength(std::string_view s);

} // namespace vkt
