#pragma once
// The words of the command line as file names. The system gives each word as bytes; a file name
// is those bytes, whatever they mean as text. QFile::decodeName turns bytes that are no valid text
// in the system's encoding (UTF-8) into U+FFFD, and that name, encoded again, is another file's. So
// every word is taken as a name only where decoding gives back the very bytes: the program checks
// all words once at its start and refuses one that does not, before any command runs. (On Windows
// the words are taken from the UTF-16 command line as UTF-8, which every name survives.)

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vkt {

// Whether the word, taken as a file name (pathFromStd), gives back its own bytes (pathToStd).
bool survivesDecoding(const std::string& word);

// The index of the first word that does not survive decoding; nothing when all do.
std::optional<std::size_t> undecodableWord(const std::vector<std::string>& words);

// The word for a message: printable ASCII as it is, every other byte that is not part of valid
// UTF-8 as \xNN.
std::string shownWord(const std::string& word);

} // namespace vkt
