#pragma once
// Joining files into one flash image: for the VKT6010 two files are interleaved 16-bit word by
// 16-bit word with the two bytes of every word swapped; for the VKR3010 three files are appended.
//
// The output is written beside its final name and moved into place only when the merge is done,
// so a merge that fails, at the start or half-way, leaves the file under the chosen name as it
// was; every write is checked, and the new file is on the disk before it takes the name, with
// the owner and mode of the file it replaces. An output that is the same file as an input, or
// that exists and is not a regular file, is refused before anything is written, and so is an
// input that is no regular file.

#include <QString>

#include <cstddef>
#include <stdexcept>

namespace vkt {

// A file that cannot be opened, created, read or written; the text names the file.
class FileStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class MergeOutcome { Merged, SizesDiffer };

// Writes 2 * n bytes: for each word, a's two bytes swapped, then b's two bytes swapped. When n is
// odd the last byte of each input has no partner; it is kept, a's before b's, so no byte is lost.
void interleaveWords(const char* a, const char* b, std::size_t n, char* out);

// The VKT6010 merge. Files of different size are not merged: the output is not touched and the
// result says so.
MergeOutcome interleaveFiles(const QString& file1, const QString& file2, const QString& output);

// The VKR3010 merge: the three files one after the other, unchanged; their sizes are not checked.
void appendFiles(const QString& file1, const QString& file2, const QString& file3, const QString& output);

} // namespace vkt
