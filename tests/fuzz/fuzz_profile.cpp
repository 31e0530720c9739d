// The profile (ini) file: any bytes as the file, then one key written. The key reads back as
// written, every other key reads as before, and every other line is kept byte for byte: a write
// either gives the key's own line a new value or adds lines (the key, and its section when
// missing), and at most gives the file's unended last line its line ending.

#include "FuzzTarget.h"

#include "core/ProfileFile.h"

#include <cstdio>
#include <string>
#include <utility>

namespace {

using vkt::ProfileFile;
using vkt::fuzz::Bytes;
using vkt::fuzz::Input;

constexpr std::string_view Bom = "\xEF\xBB\xBF";

std::string trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

struct Line {
    std::string text;   // without its ending
    std::string ending; // "\r\n", "\n", "\r" or "" on an unended last line
    bool operator==(const Line&) const = default;
};

// The file as a byte-order mark and lines, every byte in one of them.
std::pair<std::string, std::vector<Line>> linesOf(const std::string& content)
{
    std::string bom;
    std::size_t pos = 0;
    if (content.starts_with(Bom)) {
        bom = Bom;
        pos = Bom.size();
    }
    std::vector<Line> lines;
    while (pos < content.size()) {
        Line line;
        std::size_t end = pos;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
        line.text = content.substr(pos, end - pos);
        if (end < content.size()) {
            const std::size_t length = content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n' ? 2 : 1;
            line.ending = content.substr(end, length);
            end += length;
        }
        lines.push_back(line);
        pos = end;
    }
    return {bom, lines};
}

std::optional<std::string> sectionName(const Line& line)
{
    const std::string t = trimmed(line.text);
    if (t.empty() || t[0] != '[') return std::nullopt;
    const std::size_t close = t.rfind(']');
    if (close == std::string::npos) return std::nullopt;
    return trimmed(std::string_view(t).substr(1, close - 1));
}

std::optional<std::string> keyName(const Line& line)
{
    const std::string t = trimmed(line.text);
    if (t.empty() || t[0] == ';' || sectionName(line)) return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string::npos) return std::nullopt;
    return trimmed(std::string_view(t).substr(0, eq));
}

// Every (section, key) the file names, in file order; keys before the first section have none.
std::vector<std::pair<std::string, std::string>> namedKeys(const std::vector<Line>& lines)
{
    std::vector<std::pair<std::string, std::string>> keys;
    std::optional<std::string> section;
    for (const Line& line : lines) {
        if (auto s = sectionName(line)) section = s;
        else if (auto k = keyName(line); k && section) keys.emplace_back(*section, *k);
    }
    return keys;
}

std::vector<std::string> sectionNames(const std::vector<Line>& lines)
{
    std::vector<std::string> names;
    for (const Line& line : lines)
        if (auto s = sectionName(line)) names.push_back(*s);
    return names;
}

// A name of letters of both cases, digits and inner blanks.
std::string madeName(Input& in)
{
    static constexpr std::string_view Alphabet = "aAbBcC01_ .";
    std::string name;
    const std::size_t length = 1 + in.byte() % 6;
    for (std::size_t i = 0; i < length; ++i) name += Alphabet[in.byte() % Alphabet.size()];
    name = trimmed(name);
    return name.empty() ? "a" : name;
}

// A value that reads back as written: no line break, no blank at either end, not wholly quoted.
std::string madeValue(const Bytes& raw, bool keyOpensBracket)
{
    std::string value;
    for (uint8_t b : raw) {
        if (b == '\r' || b == '\n' || (keyOpensBracket && b == ']')) continue;
        value += static_cast<char>(b);
    }
    value = trimmed(value);
    while (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        value.pop_back();
        value = trimmed(value);
    }
    return value;
}

std::string lineEndingOf(const std::vector<Line>& lines)
{
    for (const Line& line : lines)
        if (!line.ending.empty()) return line.ending;
    return "\n";
}

std::string shown(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

void checkLinesKept(const std::string& before, const std::string& after, const std::string& section,
                    const std::string& key, const std::string& value, bool keyWasThere)
{
    const auto [bomBefore, b] = linesOf(before);
    const auto [bomAfter, a] = linesOf(after);
    FUZZ_CHECK(bomBefore == bomAfter);

    if (keyWasThere) {
        FUZZ_CHECK(a.size() == b.size());
        int changed = 0;
        for (std::size_t i = 0; i < b.size(); ++i) {
            if (a[i] == b[i]) continue;
            ++changed;
            const std::size_t eq = b[i].text.find('=');
            FUZZ_CHECK(eq != std::string::npos);
            FUZZ_CHECK(a[i].ending == b[i].ending);
            FUZZ_CHECK(a[i].text == b[i].text.substr(0, eq + 1) + value);
        }
        FUZZ_CHECK(changed <= 1);
        return;
    }

    // Lines added in one place; before them, at most the unended last line got its ending.
    FUZZ_CHECK_MSG(a.size() > b.size(), "[" + shown(section) + "] " + shown(key) + " = " + shown(value) +
                                            " made " + shown(after));
    std::size_t same = 0;
    while (same < b.size() && a[same] == b[same]) ++same;
    std::size_t from = same;
    const std::string eol = lineEndingOf(b);
    if (same + 1 == b.size() && b.back().ending.empty() && a[same].text == b.back().text &&
        a[same].ending == eol) {
        from = same + 1;
        same = b.size();
    }
    const std::size_t added = a.size() - b.size();
    for (std::size_t i = same; i < b.size(); ++i) FUZZ_CHECK(a[i + added] == b[i]);
    std::vector<Line> inserted(a.begin() + static_cast<std::ptrdiff_t>(from),
                               a.begin() + static_cast<std::ptrdiff_t>(from + added));
    const Line keyLine{key + "=" + value, eol};
    if (inserted.size() == 1) {
        // A key added inside the file ends as the file's first line or as the line before it.
        FUZZ_CHECK(inserted[0].text == keyLine.text);
        FUZZ_CHECK(inserted[0].ending == eol || (from > 0 && inserted[0].ending == a[from - 1].ending));
    } else {
        FUZZ_CHECK(inserted.size() == 2);
        FUZZ_CHECK(inserted[0] == (Line{"[" + section + "]", eol}));
        FUZZ_CHECK(inserted[1] == keyLine);
    }
}

void run(const uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t sectionPick = in.byte();
    const uint8_t keyPick = in.byte();
    const Bytes nameBytes = in.take(16);
    const Bytes valueBytes = in.take(80);
    const Bytes rest = in.rest();
    const std::string before(rest.begin(), rest.end());
    const auto [bom, lines] = linesOf(before);

    Input nameInput(nameBytes.data(), nameBytes.size());
    std::string section = madeName(nameInput);
    std::string key = madeName(nameInput);
    // Often a section and a key the file already has, in another case of letters.
    const auto keys = namedKeys(lines);
    const auto sections = sectionNames(lines);
    if ((mode & 1) && !keys.empty()) {
        const auto& pick = keys[keyPick % keys.size()];
        section = pick.first;
        key = pick.second;
    } else if ((mode & 2) && !sections.empty()) {
        section = sections[sectionPick % sections.size()];
    }
    if (mode & 4) {
        for (char& c : section) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    // A new section line must be one: a name with a line break or a ']' is not written as one.
    if (section.find_first_of("\r\n]") != std::string::npos && sections.end() ==
        std::find_if(sections.begin(), sections.end(), [&](const std::string& s) { return sameName(s, section); }))
        return;
    const std::string value = madeValue(valueBytes, !key.empty() && key[0] == '[');

    const bool keyWasThere = ProfileFile::valueIn(before, section, key).has_value();
    const std::string after = ProfileFile::withValue(before, section, key, value);

    FUZZ_CHECK(ProfileFile::valueIn(after, section, key) == value);
    for (const auto& [s, k] : namedKeys(lines)) {
        if (sameName(s, section) && sameName(k, key)) continue;
        FUZZ_CHECK_MSG(ProfileFile::valueIn(before, s, k) == ProfileFile::valueIn(after, s, k),
                       "[" + s + "] " + k);
    }
    checkLinesKept(before, after, section, key, value, keyWasThere);
}

std::vector<Bytes> seeds()
{
    auto seed = [](uint8_t mode, const std::string& names, const std::string& value, const std::string& file) {
        std::string out{static_cast<char>(mode), 0, 0, static_cast<char>(names.size()), 0};
        out += names;
        out += static_cast<char>(value.size());
        out += '\0';
        out += value + file;
        return vkt::fuzz::bytesOf(out);
    };
    const std::string settings =
        "[Settings]\r\nPort=1\r\nBaud=115200\r\n; comment\r\n\r\n[Language]\r\nName=English\r\n";
    return {
        seed(1, "", "2", settings),
        seed(2, "\x03\x01\x02\x03\x02\x04\x05", "x y", settings),
        seed(4, "\x02\x00\x01\x01\x02", "'q'", "[a]\nk = v\n\n[b]\rk=w\r"),
        seed(8, "\x01\x00\x01\x02", "v", "\xEF\xBB\xBF;top\nloose=1\n[A]\nx=\"quoted\"\nno end"),
        seed(0, "", "", ""),
        seed(1, "", "new", "[s]\n=empty name\n[S]\nkey=second section\n[s ]\nkey=third"),
    };
}

VKT_FUZZ_TARGET("profile", run, seeds);

} // namespace
