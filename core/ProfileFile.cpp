#include "core/ProfileFile.h"

#include "core/CodePages.h"
#include "core/FileGuard.h"
#include "core/FileReplace.h"
#include "core/NumberConversion.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string_view>

#ifdef __unix__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vkt {

namespace {

// ---- the text of the file, line by line ----------------------------------------------------

enum class LineKind { Blank, Comment, Section, Key, Other };

struct TextLine {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // before the line ending
    std::size_t next = 0;        // after the line ending (== contentEnd on a last line without one)
    LineKind kind = LineKind::Blank;
    std::string_view name;       // section or key name, trimmed
    std::size_t valueBegin = 0;  // key lines: first byte after '='
};

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

TextLine classify(std::string_view data, std::size_t begin, std::size_t contentEnd, std::size_t next)
{
    TextLine line;
    line.begin = begin;
    line.contentEnd = contentEnd;
    line.next = next;
    const std::string_view text = trim(data.substr(begin, contentEnd - begin));
    if (text.empty()) return line;
    if (text.front() == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    // A '[' without a closing ']' is no section line; it falls through like any other text.
    if (text.front() == '[') {
        const std::size_t close = text.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = trim(text.substr(1, close - 1));
            return line;
        }
    }
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        line.kind = LineKind::Other;
        return line;
    }
    line.kind = LineKind::Key;
    line.name = trim(text.substr(0, eq));
    line.valueBegin = static_cast<std::size_t>(text.data() - data.data()) + eq + 1;
    return line;
}

// A line ends at CR LF, at LF or at a lone CR, so files from any system read alike and no CR is
// ever part of a value.
std::vector<TextLine> splitLines(std::string_view data)
{
    std::vector<TextLine> lines;
    std::size_t pos = data.starts_with(Utf8Bom) ? Utf8Bom.size() : 0;
    while (pos < data.size()) {
        const std::size_t end = data.find_first_of("\r\n", pos);
        std::size_t contentEnd = data.size();
        std::size_t next = data.size();
        if (end != std::string_view::npos) {
            contentEnd = end;
            next = end + 1;
            if (data[end] == '\r' && next < data.size() && data[next] == '\n') ++next;
        }
        lines.push_back(classify(data, pos, contentEnd, next));
        pos = next;
    }
    return lines;
}

// Where a section and one of its keys sit among the lines; only the first section of the name counts.
struct Location {
    std::optional<std::size_t> section;  // index of the section line
    std::size_t sectionEnd = 0;          // index of the line after the section's last line
    std::optional<std::size_t> key;      // index of the key line
};

Location locate(const std::vector<TextLine>& lines, std::string_view section, std::string_view key)
{
    Location at;
    section = trim(section);
    key = trim(key);
    std::size_t i = 0;
    while (i < lines.size() && !(lines[i].kind == LineKind::Section && sameName(lines[i].name, section)))
        ++i;
    if (i == lines.size()) return at;
    at.section = i;
    for (++i; i < lines.size() && lines[i].kind != LineKind::Section; ++i) {
        if (!at.key && lines[i].kind == LineKind::Key && sameName(lines[i].name, key)) at.key = i;
    }
    at.sectionEnd = i;
    return at;
}

// The first `count` characters of `s`: a UTF-8 character is kept whole, any other byte counts as
// one character.
std::string_view firstCharacters(std::string_view s, std::size_t count)
{
    std::size_t end = 0;
    for (; count > 0 && end < s.size(); --count)
        end += std::max<std::size_t>(1, utf8SequenceLength(s.substr(end)));
    return s.substr(0, end);
}

std::string_view profileValue(std::string_view data, const TextLine& line)
{
    std::string_view value = trim(data.substr(line.valueBegin, line.contentEnd - line.valueBegin));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return firstCharacters(value, ProfileFile::MaxValueLength);
}

bool endsWithNewline(const TextLine& line)
{
    return line.next > line.contentEnd;
}

// The ending the file already uses, judged by its first line; LF for a file that has none yet.
std::string_view lineEnding(std::string_view data)
{
    const std::size_t end = data.find_first_of("\r\n");
    if (end == std::string_view::npos || data[end] == '\n') return "\n";
    return end + 1 < data.size() && data[end + 1] == '\n' ? "\r\n" : "\r";
}

// ---- the file itself -------------------------------------------------------------------------

QString qtPath(const std::string& path) { return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())); }

// Says once for each path, on standard error, that the file is no regular file and is ignored.
void sayIgnored(const std::string& path)
{
    static std::mutex lock;
    static std::set<std::string> said;
    const std::lock_guard<std::mutex> hold(lock);
    if (said.insert(path).second)
        std::fprintf(stderr, "%s is not a regular file: it is ignored, and the defaults are used.\n", path.c_str());
}

// A file that is no regular file (a FIFO, a device, a link to one, a folder) is never read: a
// FIFO would keep the program waiting at its start for a writer, a device such as /dev/zero would
// never end. It reads as a missing file. On Unix the file is opened without waiting and looked at
// through the descriptor, so one swapped in between cannot slip through.
std::optional<std::string> readFile(const std::string& path)
{
    QFile file;
#ifdef __unix__
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        sayIgnored(path);
        return std::nullopt;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
#else
    const FileKind kind = fileStatus(qtPath(path)).kind;
    if (kind == FileKind::Directory || kind == FileKind::Special) {
        sayIgnored(path);
        return std::nullopt;
    }
    file.setFileName(qtPath(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
#endif
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The content a write starts from: "" for a missing file. A file that is there but cannot be
// read must not be replaced by one holding only the new key, and what is no regular file (a
// device, a FIFO, a folder) is neither read nor replaced.
std::string contentForWrite(const std::string& path)
{
    const QFileInfo info(qtPath(path));
    if (!info.exists()) return {};
    if (!info.isFile()) throw ProfileWriteError(path);
    auto content = readFile(path);
    if (!content) throw ProfileWriteError(path);
    return std::move(*content);
}

} // namespace

std::string ProfileFile::withValue(std::string content, std::string_view section, std::string_view key,
                                   std::string_view value)
{
    const std::vector<TextLine> lines = splitLines(content);
    const Location at = locate(lines, section, key);
    const std::string eol(lineEnding(content));
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    if (at.key) {
        const TextLine& line = lines[*at.key];
        content.replace(line.valueBegin, line.contentEnd - line.valueBegin, value);
        return content;
    }
    if (at.section) {
        // After the section's last line of substance, so its trailing blank lines (and comments
        // that lead into the next section) stay where they are.
        std::size_t last = *at.section;
        for (std::size_t i = *at.section + 1; i < at.sectionEnd; ++i) {
            if (lines[i].kind != LineKind::Blank && lines[i].kind != LineKind::Comment) last = i;
        }
        const TextLine& after = lines[last];
        // A lone CR just before an LF would read as one CR LF and swallow the blank line that
        // follows; the new line then ends as the line before it does.
        std::string ending = eol;
        if (eol == "\r" && after.next < content.size() && content[after.next] == '\n')
            ending = content.substr(after.contentEnd, after.next - after.contentEnd);
        content.insert(after.next, (endsWithNewline(after) ? "" : eol) + keyLine + ending);
        return content;
    }
    if (!lines.empty() && !endsWithNewline(lines.back())) content += eol;
    content.append("[").append(section).append("]").append(eol).append(keyLine).append(eol);
    return content;
}

ProfileWriteError::ProfileWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path)
{
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}

std::optional<std::string> ProfileFile::valueIn(std::string_view content, std::string_view section,
                                                std::string_view key)
{
    const std::vector<TextLine> lines = splitLines(content);
    const Location at = locate(lines, section, key);
    if (!at.key) return std::nullopt;
    return std::string(profileValue(content, lines[*at.key]));
}

ProfileFile ProfileFile::decoded(std::string path, int codePage)
{
    ProfileFile file(std::move(path));
    file.codePage_ = codePage;
    return file;
}

std::optional<std::string> ProfileFile::text() const
{
    auto content = readFile(path_);
    if (content && codePage_)
        content = textToUtf8(*content, *codePage_);
    return content;
}

std::optional<std::string> ProfileFile::find(const std::string& section, const std::string& key) const
{
    const auto content = text();
    if (!content) return std::nullopt;
    return valueIn(*content, section, key);
}

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& def) const
{
    return find(section, key).value_or(def);
}

int32_t ProfileFile::readInteger(const std::string& section, const std::string& key, int32_t def) const
{
    const auto text = find(section, key);
    if (!text) return def;
    return tryStrToInt(*text).value_or(def);
}

bool ProfileFile::readBool(const std::string& section, const std::string& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> ProfileFile::sections() const
{
    std::vector<std::string> names;
    const auto content = text();
    if (!content) return names;
    for (const TextLine& line : splitLines(*content)) {
        if (line.kind == LineKind::Section) names.emplace_back(line.name);
    }
    return names;
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value)
{
    // A decoded file would go back as UTF-8, which is not what its editor wrote.
    if (codePage_)
        throw ProfileWriteError(path_);
    if (!replaceFileContent(path_, withValue(contentForWrite(path_), section, key, value)).ok)
        throw ProfileWriteError(path_);
}

void ProfileFile::writeInteger(const std::string& section, const std::string& key, int32_t value)
{
    writeString(section, key, std::to_string(value));
}

void ProfileFile::writeBool(const std::string& section, const std::string& key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

} // namespace vkt
