// The catalogue apply on any bytes as language.ini, in each encoding the program reads: UTF-8
// with or without its mark, UTF-16 either way round after its mark, and the Windows code pages
// 1250 to 1258 (any other number reads as 1252). The texts an apply yields are well-formed UTF-8,
// the message table keeps its shape, and the same text applies alike in every encoding.

#include "FuzzTarget.h"

#include "core/CodePages.h"
#include "core/MessageCatalogue.h"
#include "core/ProfileFile.h"

#include <QString>
#include <QTemporaryDir>

#include <fstream>

namespace {

using vkt::fuzz::Bytes;
using vkt::fuzz::Input;

// Well-formed UTF-8 by the book: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool wellFormed(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        int more = 0;
        uint32_t cp = 0, least = 0;
        if (b < 0x80) { ++i; continue; }
        if (b >= 0xC2 && b <= 0xDF) { more = 1; cp = b & 0x1F; least = 0x80; }
        else if (b >= 0xE0 && b <= 0xEF) { more = 2; cp = b & 0x0F; least = 0x800; }
        else if (b >= 0xF0 && b <= 0xF4) { more = 3; cp = b & 0x07; least = 0x10000; }
        else return false;
        if (i + static_cast<std::size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<uint8_t>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

std::size_t characters(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s) n += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
    return n;
}

std::string utf16(const std::string& utf8, bool bigEndian)
{
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (QChar c : text) {
        const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

std::string written(const std::string& name, const std::string& bytes)
{
    static QTemporaryDir folder;
    const std::string path = folder.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path;
}

bool sameApply(const vkt::AppliedLanguage& a, const vkt::AppliedLanguage& b)
{
    if (a.messages != b.messages || a.infoBar != b.infoBar || a.captions.size() != b.captions.size()) return false;
    for (std::size_t i = 0; i < a.captions.size(); ++i) {
        const auto &x = a.captions[i], &y = b.captions[i];
        if (x.window != y.window || x.control != y.control || x.text != y.text) return false;
    }
    return true;
}

void run(const uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const uint8_t pick = in.byte();
    const int codePage = 1249 + in.byte() % 12;   // 1249, 1259 and 1260 stand for pages we lack
    const bool connectEnabled = in.flag();
    const Bytes raw = in.rest();
    const std::string bytes(raw.begin(), raw.end());

    const std::string text = vkt::textToUtf8(bytes, codePage);
    const bool utf8Marked = bytes.starts_with("\xEF\xBB\xBF");
    // A UTF-8 mark is taken at its word; every other way the text comes out well-formed.
    if (!utf8Marked) FUZZ_CHECK(wellFormed(text));
    if (!bytes.starts_with("\xFF\xFE") && !bytes.starts_with("\xFE\xFF") && !utf8Marked && !wellFormed(bytes)) {
        // A code page gives one character a byte.
        FUZZ_CHECK(characters(text) == bytes.size());
#ifndef _WIN32   // Windows reads it in its own ANSI page, not the one the settings name
        FUZZ_CHECK(text == vkt::codePageToUtf8(bytes, codePage));
#endif
    }

    const vkt::ProfileFile file = vkt::ProfileFile::decoded(written("language.ini", bytes), codePage);
    std::vector<std::string> sections = file.sections();
    sections.push_back("English");
    const std::string section = sections[pick % sections.size()];
    const vkt::AppliedLanguage applied = vkt::applyLanguage(file, section, connectEnabled);

    FUZZ_CHECK(!applied.captions.empty());
    FUZZ_CHECK(applied.infoBar.has_value() == connectEnabled);
    for (std::size_t slot = 36; slot < vkt::msg::Count; ++slot) FUZZ_CHECK(applied.messages[slot].empty());
    if (!utf8Marked) {
        for (const auto& caption : applied.captions) FUZZ_CHECK(wellFormed(caption.text));
        for (const auto& message : applied.messages) FUZZ_CHECK(wellFormed(message));
        if (applied.infoBar) FUZZ_CHECK(wellFormed(*applied.infoBar));
    }
    // A translation is never a format: only "%d" changes.
    for (const auto& message : applied.messages) {
        const std::string shown = vkt::formatCount(message, -12);
        std::size_t marks = 0;
        for (std::size_t at = message.find("%d"); at != std::string::npos; at = message.find("%d", at + 2)) ++marks;
        FUZZ_CHECK(shown.size() == message.size() + marks);
        if (marks == 0) FUZZ_CHECK(shown == message);
    }

    // The same text in each encoding applies alike.
    if (!wellFormed(text)) return;
    const std::vector<std::pair<std::string, std::string>> encodings = {
        {"utf8-marked.ini", "\xEF\xBB\xBF" + text},
        {"utf16le.ini", utf16(text, false)},
        {"utf16be.ini", utf16(text, true)},
    };
    for (const auto& [name, encoded] : encodings) {
        const vkt::ProfileFile other = vkt::ProfileFile::decoded(written(name, encoded), codePage);
        FUZZ_CHECK_MSG(sameApply(vkt::applyLanguage(other, section, connectEnabled), applied), name);
    }
}

std::vector<Bytes> seeds()
{
    const std::string russian = "[Russian]\r\nbConnect=\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87\xD0\xB8\xD1\x82\xD1\x8C\r\n"
                                "Sent=%d \xD0\xB1\xD0\xB0\xD0\xB9\xD1\x82\r\n";
    const std::string cp1251 = "[Russian]\nbConnect=\xCF\xEE\xE4\xEA\xEB\xFE\xF7\xE8\xF2\xFC\nSent=%d %s %x\n";
    const std::string german = "[Deutsch]\nbConnect=Verbinden\nTime=Zeit: %d s\n\xFC\xE4\xF6=\xDF\n";
    auto seed = [](uint8_t pick, uint8_t page, uint8_t connect, const std::string& body) {
        Bytes s{pick, page, connect};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    return {
        seed(0, 1, 1, russian),
        seed(0, 2, 0, cp1251),
        seed(0, 3, 1, german),
        seed(0, 0, 1, "\xEF\xBB\xBF" + russian),
        seed(0, 4, 1, utf16(russian, false)),
        seed(0, 5, 0, utf16(german, true)),
        seed(1, 11, 1, ""),
    };
}

VKT_FUZZ_TARGET("catalogue", run, seeds);

} // namespace
