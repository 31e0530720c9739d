#include "cli/FileArguments.h"

#include "core/FileGuard.h"

#include <cstdio>

namespace vkt {

bool survivesDecoding(const std::string& word)
{
    return pathToStd(pathFromStd(word)) == word;
}

std::optional<std::size_t> undecodableWord(const std::vector<std::string>& words)
{
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!survivesDecoding(words[i]))
            return i;
    return std::nullopt;
}

std::string shownWord(const std::string& word)
{
    std::string shown;
    for (std::size_t i = 0; i < word.size();) {
        const auto byte = static_cast<unsigned char>(word[i]);
        // The longest run from here that is valid text is shown as it is.
        std::size_t length = 1;
        if (byte >= 0x80) {
            length = 0;
            // Tries 2 to 4 bytes, the lengths of a multi-byte UTF-8 character, shortest first. A
            // lone 0xFF fits none of them, so length stays 0, \xFF is shown and the scan goes on
            // at the next byte.
            for (std::size_t n = 2; n <= 4 && i + n <= word.size(); ++n) {
                if (survivesDecoding(word.substr(i, n))) {
                    length = n;
                    break;
                }
            }
        }
        if (length == 0 || (byte < 0x20 || byte == 0x7F)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
            ++i;
            continue;
        }
        shown += word.substr(i, length);
        i += length;
    }
    return shown;
}

} // namespace vkt
