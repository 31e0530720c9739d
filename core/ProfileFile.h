#pragma once
// An INI file read and written one key at a time, with the Windows profile-string rules:
//  - section and key names are matched case-insensitively, after trimming blanks;
//  - the first matching section and the first matching key in it win;
//  - a line is a comment only when ';' is its first non-blank character;
//  - a value is trimmed; one quoted with matching quotes (' or ") loses the quotes;
//  - a value is cut at 2047 characters; a UTF-8 character is never split;
//  - CR LF, LF and a lone CR all end a line.
// Nothing is cached: every read opens the file afresh, every write changes it at once.
// A path that names no regular file (a FIFO, a device, a link to one, a folder) reads as a
// missing file, without waiting on it, and standard error says once that it is ignored.
// A write replaces only that key's value and keeps every other byte of the file (comments,
// unknown sections, blank lines, line endings); a new key goes to the end of its section
// (after its last key line, before trailing blank lines), a new section to the end of the file.
// A write gives the file its whole new content through replaceFileContent (FileReplace.h): beside
// and renamed where the folder allows it, keeping owner and mode, else in place with the old
// bytes put back on failure; a failed write (full disk, read-only file) never leaves a cut-off
// file behind, and a path that is no regular file is never written.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vkt {

// "Unable to write to <path>"
class ProfileWriteError : public std::runtime_error {
public:
    explicit ProfileWriteError(const std::string& path);
};

class ProfileFile {
public:
    static constexpr std::size_t MaxValueLength = 2047;

    explicit ProfileFile(std::string path);
    // A file that people write in any editor (language.ini): each read takes its text as
    // textToUtf8 (CodePages.h) does, with `codePage` for text that is neither UTF-8 nor marked.
    // Such a file is only read; a write throws ProfileWriteError.
    static ProfileFile decoded(std::string path, int codePage);

    const std::string& path() const { return path_; }

    // nullopt when the file, the section or the key is missing. An empty value is "" (present).
    std::optional<std::string> find(const std::string& section, const std::string& key) const;

    std::string readString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // The number rule of numconv.h; a missing key or a value that does not convert gives def.
    int32_t readInteger(const std::string& section, const std::string& key, int32_t def) const;
    // Read as an integer with default 1/0; any value other than 0 is true.
    bool readBool(const std::string& section, const std::string& key, bool def) const;

    // Section names in file order (as written in the file, trimmed); empty when no file.
    std::vector<std::string> sections() const;

    // Throw ProfileWriteError when the file cannot be written; the file is then unchanged.
    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, int32_t value);
    void writeBool(const std::string& section, const std::string& key, bool value);

    // The rules above on a file's content in memory: the value a read finds, and the content
    // after a write.
    static std::optional<std::string> valueIn(std::string_view content, std::string_view section,
                                              std::string_view key);
    static std::string withValue(std::string content, std::string_view section, std::string_view key,
                                 std::string_view value);

private:
    std::optional<std::string> text() const;

    std::string path_;
    std::optional<int> codePage_;
};

} // namespace vkt
