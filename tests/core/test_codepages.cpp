// language.ini as translators save it: UTF-16 or UTF-8 with a byte-order mark, UTF-8 without one,
// or the single-byte code page of their system.

#include "core/CodePages.h"
#include "core/ProfileFile.h"
#include "support/Platform.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

#ifdef __unix__
#include <iconv.h>
#endif

using namespace vkt;

namespace {

// Feeds language files in many encodings through the decoder and expects UTF-8 out of it in each
// case. A byte-order mark decides first, then whether the bytes are valid UTF-8, and the given
// code page serves only when neither applies. The cases write real files and read them back
// through ProfileFile, while the last test calls the conversion directly, one byte at a time. A
// decoded file can be read but not written.
std::string utf16(const std::u16string& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        // U+017C splits into 0x01 and 0x7C: big endian writes 01 7C, little endian 7C 01.
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

} // namespace

TEST(CodePages, LanguageFileInEveryEncodingANotepadSaves)
{
    // "Zażółć" in Polish, "Связь" in Russian, "Café" in French.
    const std::string polish = "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";
    const std::string russian = "\xD0\xA1\xD0\xB2\xD1\x8F\xD0\xB7\xD1\x8C";
    const std::string french = "Caf\xC3\xA9";
    const struct {
        const char* name;
        std::string file;
        int codePage;
        std::string section;
        std::string text;
    } cases[] = {
        {"UTF-16 LE", utf16(u"[Polski]\r\nConnect=Za\u017C\u00F3\u0142\u0107\r\n", false), 1252, "Polski", polish},
        {"UTF-16 BE", utf16(u"[\u0420\u0443\u0441]\r\nConnect=\u0421\u0432\u044F\u0437\u044C\r\n", true), 1252,
         "\xD0\xA0\xD1\x83\xD1\x81", russian},
        {"UTF-8 with mark", "\xEF\xBB\xBF[Polski]\nConnect=" + polish + "\n", 1250, "Polski", polish},
        {"UTF-8 without mark", "[Polski]\nConnect=" + polish + "\n", 1250, "Polski", polish},
        {"Windows-1250", "[Polski]\nConnect=Za\xBF\xF3\xB3\xE6\n", 1250, "Polski", polish},
        {"Windows-1251", "[Russian]\nConnect=\xD1\xE2\xFF\xE7\xFC\n", 1251, "Russian", russian},
        {"Windows-1252", "[Fran\xE7" "ais]\nConnect=Caf\xE9\n", 1252, "Fran\xC3\xA7" "ais", french},
        {"unknown page read as 1252", "[F]\nConnect=Caf\xE9\n", 437, "F", french},
        // Overlong forms and surrogates are no UTF-8: such a file is in the code page.
        {"overlong form", "[F]\nConnect=\xC0\xAF\n", 1252, "F", "\xC3\x80\xC2\xAF"},
        {"surrogate", "[F]\nConnect=\xED\xA0\x80\n", 1252, "F", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
    };
    test::TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows reads a file that is no Unicode in its own ANSI page, whatever the settings say.
        const bool unicode = c.file.starts_with("\xFF\xFE") || c.file.starts_with("\xFE\xFF") ||
                             std::string_view(c.name).starts_with("UTF-8");
        const int page = c.codePage == 437 ? 1252 : c.codePage;   // an unknown page reads as 1252
        if (test::systemCodePage() != 0 && !unicode && page != test::systemCodePage())
            continue;
        folder.write("language.ini", QByteArray(c.file.data(), static_cast<qsizetype>(c.file.size())));
        const ProfileFile file = ProfileFile::decoded(folder.filePath("language.ini").toStdString(), c.codePage);
        EXPECT_EQ(file.sections(), std::vector<std::string>{c.section});
        EXPECT_EQ(file.find(c.section, "Connect"), c.text);
    }
}

TEST(CodePages, ADecodedFileIsNeverWritten)
{
    test::TempFolder folder;
    const QByteArray before = "[P]\nk=Caf\xE9\n";
    folder.write("language.ini", before);
    ProfileFile file = ProfileFile::decoded(folder.filePath("language.ini").toStdString(), 1252);
    EXPECT_THROW(file.writeString("P", "k", "x"), ProfileWriteError);
    QFile f(folder.filePath("language.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compares raw bytes: had the file been saved again as UTF-8, the single E9 would now be C3
    // A9.
    EXPECT_EQ(f.readAll(), before);
}

#ifdef __unix__
// Our tables against the system's own converter, byte by byte: a slip in a table shows here.
TEST(CodePages, TablesAgreeWithTheSystemConverter)
{
    for (int page = 1250; page <= 1258; ++page) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(isSupportedCodePage(page));
        const iconv_t cd = iconv_open("UTF-8", ("CP" + std::to_string(page)).c_str());
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        // Only the upper half is compared, since that is where these pages differ from one
        // another.
        for (int b = 0x80; b <= 0xFF; ++b) {
            char in[1] = {static_cast<char>(b)};
            char out[8] = {};
            char* inp = in;
            char* outp = out;
            // iconv moves the pointers and lowers the counts, so all four are set up anew for each
            // byte.
            std::size_t inLeft = 1, outLeft = sizeof out;
            // Puts the converter back into its starting state, as one descriptor serves all bytes
            // of a page and a letter held back from the last one must not leak into this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // 1255 and 1258 hold a letter back for a combining mark that may follow: flush it.
            const bool defined = iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
                                 iconv(cd, nullptr, nullptr, &outp, &outLeft) != static_cast<std::size_t>(-1);
            // outp now points behind the last byte written, so the range is exactly the converted
            // text. A byte the page does not define is expected as U+FFFD, the replacement
            // character.
            const std::string expected = defined ? std::string(out, outp) : std::string("\xEF\xBF\xBD");
            EXPECT_EQ(codePageToUtf8(std::string(1, static_cast<char>(b)), page), expected) << "byte " << b;
        }
        iconv_close(cd);
    }
    EXPECT_FALSE(isSupportedCodePage(437));
    EXPECT_EQ(codePageToUtf8("A\x80", 437), "A\xE2\x82\xAC");   // taken as 1252
}
#endif
