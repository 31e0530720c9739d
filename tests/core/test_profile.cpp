/*
 * Checks how ProfileFile reads and writes single keys of an ini file, down to the bytes that a
 * write must leave alone. Each test works in its own temporary folder: it prepares the file with
 * put, acts through ProfileFile and compares the outcome with what content and folderEntries find
 * on disk. Tables cover the rules for lines, names, quotes and line endings, and a random test
 * plays the in-memory functions withValue and valueIn against each other. The Unix tests at the
 * end provoke failing and unusual writes; work that could block or needs an ordinary user's rights
 * runs in a forked child through inChild, which reports back by exit code.
 */
#include "core/ProfileFile.h"

#include "core/FileReplace.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef __unix__
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vkt {
namespace {

#ifdef __unix__
constexpr uid_t NobodyId = 65534;   // a user that owns nothing of ours
#endif

class ProfileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string path = dir.path().toStdString() + "/vktflash.ini";

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    void put(const std::string& bytes) { put(path, bytes); }
    static void put(const std::string& file, const std::string& bytes)
    {
        // Binary mode keeps the bytes as given. Text mode turns \n into \r\n on some platforms,
        // and the cases about line endings would then test another file than the one they spell
        // out.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good());
    }

    std::optional<std::string> content() const { return content(path); }
    static std::optional<std::string> content(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        // A missing file gives nullopt and not an empty string, so a test can tell a file that was
        // not created from one that was created empty.
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Anything a write leaves beside the file (its temporary file, for one) shows up here.
    QStringList folderEntries() const
    {
        // Without Hidden the list would leave out names that start with a dot, and without System
        // it would leave out FIFOs, which the tests of special files expect to see.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }
};

// ---- reads ------------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    std::optional<std::string> expected;  // nullopt: not found
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileRead : public ProfileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueTheWindowsRulesGive)
{
    const ReadCase& c = GetParam();
    put(c.file);
    const ProfileFile ini(path);
    EXPECT_EQ(ini.find(c.section, c.key), c.expected);
    // An empty value counts as found: for EmptyValueIsPresent both calls give "". Only where find
    // gives nullopt may the default "<def>" appear.
    EXPECT_EQ(ini.readString(c.section, c.key, "<def>"), c.expected.value_or("<def>"));
}

// The first section of a name decides alone: in SecondSectionIgnored the Com of the second [Port]
// does not fill the gap in the first. A ';' starts a comment only as the first character after
// blanks, so "3 ; three" is a value. Quotes go as a matching outer pair after the value is
// trimmed, which is how the blanks inside them survive. A line with '[' but no ']' leaves the
// current section in force, so in UnclosedBracketIsNoSection the key still belongs to Port.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileRead, ::testing::Values(
    ReadCase{"Plain", "[Port]\nCom=3\n", "Port", "Com", "3"},
    ReadCase{"NamesCaseInsensitive", "[pORT]\ncOM=3\n", "Port", "COM", "3"},
    ReadCase{"NamesTrimmed", "  [ Port\t]  \n\t Com \t= 3\n", "Port", "Com", "3"},
    ReadCase{"RequestedNamesTrimmed", "[Port]\nCom=3\n", " Port ", " Com ", "3"},
    ReadCase{"ValueTrimmed", "[Port]\nCom=\t 3 x \t\n", "Port", "Com", "3 x"},
    ReadCase{"ValueKeepsLaterEquals", "[Port]\nCom=a=b\n", "Port", "Com", "a=b"},
    ReadCase{"CrlfFile", "[Port]\r\nCom=3\r\nDelay=1\r\n", "Port", "Com", "3"},
    ReadCase{"LastLineWithoutNewline", "[Port]\nCom=3", "Port", "Com", "3"},
    ReadCase{"LoneCrEndsALine", "[Port]\rCom=3\rDelay=1\r", "Port", "Com", "3"},
    ReadCase{"LoneCrOnLastLine", "[Port]\r\nCom=3\r", "Port", "Com", "3"},
    ReadCase{"MixedLineEnds", "[RW]\nA=1\r\n[Port]\rCom=3\n", "Port", "Com", "3"},
    ReadCase{"KeyInOtherSection", "[RW]\nCom=3\n[Port]\nBaudRate=1\n", "Port", "Com", std::nullopt},
    ReadCase{"KeyBeforeAnySection", "Com=3\n[Port]\n", "Port", "Com", std::nullopt},
    ReadCase{"FirstKeyWins", "[Port]\nCom=3\ncom=4\n", "Port", "Com", "3"},
    ReadCase{"FirstSectionWins", "[Port]\nCom=3\n[PORT]\nCom=4\n", "Port", "Com", "3"},
    ReadCase{"SecondSectionIgnored", "[Port]\nBaudRate=1\n[Port]\nCom=4\n", "Port", "Com", std::nullopt},
    ReadCase{"CommentLine", "[Port]\n;Com=3\n", "Port", "Com", std::nullopt},
    ReadCase{"IndentedCommentLine", "[Port]\n  ; Com=3\n", "Port", "Com", std::nullopt},
    ReadCase{"CommentOnlyAtLineStart", "[Port]\nCom=3 ; three\n", "Port", "Com", "3 ; three"},
    ReadCase{"CommentedSectionIsNoSection", ";[Port]\nCom=3\n", "Port", "Com", std::nullopt},
    ReadCase{"DoubleQuoted", "[RW]\nAddress=\" 0x100 \"\n", "RW", "Address", " 0x100 "},
    ReadCase{"SingleQuoted", "[RW]\nAddress='0x100'\n", "RW", "Address", "0x100"},
    ReadCase{"QuotesAfterTrim", "[RW]\nAddress=  \"0x100\"  \n", "RW", "Address", "0x100"},
    ReadCase{"MismatchedQuotesKept", "[RW]\nAddress=\"0x100'\n", "RW", "Address", "\"0x100'"},
    ReadCase{"LoneQuoteKept", "[RW]\nAddress=\"\n", "RW", "Address", "\""},
    ReadCase{"EmptyQuotes", "[RW]\nAddress=\"\"\n", "RW", "Address", ""},
    ReadCase{"InnerQuotesKept", "[RW]\nAddress=a\"b\"\n", "RW", "Address", "a\"b\""},
    ReadCase{"EmptyValueIsPresent", "[RW]\nAddress=\n", "RW", "Address", ""},
    ReadCase{"BlankValueIsPresent", "[RW]\nAddress=  \t\n", "RW", "Address", ""},
    ReadCase{"LineWithoutEqualsIgnored", "[RW]\nAddress\n", "RW", "Address", std::nullopt},
    ReadCase{"UnclosedBracketIsNoSection", "[Port]\n[RW\nCom=3\n", "Port", "Com", "3"},
    ReadCase{"MissingSection", "[Port]\nCom=3\n", "RW", "Com", std::nullopt},
    ReadCase{"EmptyFile", "", "Port", "Com", std::nullopt},
    ReadCase{"Utf8ByteOrderMark", "\xEF\xBB\xBF[Port]\nCom=3\n", "Port", "Com", "3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, ValueIsCutAt2047Characters)
{
    const std::string exact(ProfileFile::MaxValueLength, 'a');
    // Long is three characters over the limit and loses "bcd"; Exact ends right on it and loses
    // nothing. Quoted has one character too many between its quotes. If the cut came before the
    // quotes were removed, the closing quote would be lost and the opening one would stay in the
    // value.
    put("[RW]\nLong=" + exact + "bcd\nExact=" + exact + "\nQuoted=\"" + exact + "b\"\n");
    const ProfileFile ini(path);
    EXPECT_EQ(ini.find("RW", "Long"), exact);
    EXPECT_EQ(ini.find("RW", "Exact"), exact);
    EXPECT_EQ(ini.find("RW", "Quoted"), exact);  // the quotes go first, then the cut
}

// Characters, not bytes: a character of two, three or four bytes is kept whole or not at all.
TEST_F(ProfileTest, ValueCutNeverSplitsACharacter)
{
    const struct {
        const char* name;
        std::string character;
    } cases[] = {
        {"two bytes", "\xC5\x82"},
        {"three bytes", "\xE2\x82\xAC"},
        {"four bytes", "\xF0\x9F\x93\xA1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        for (std::size_t i = 0; i < ProfileFile::MaxValueLength; ++i) whole += c.character;
        const std::string oneShort(ProfileFile::MaxValueLength - 1, 'a');
        // Many holds MaxValueLength characters that must stay, then one more and an x that must
        // go. AfterAscii has room for one character after its letters, so of the two that follow
        // the first stays and the second goes. A limit counted in bytes would cut that first one
        // apart.
        put("[L]\nMany=" + whole + c.character + "x\nAfterAscii=" + oneShort + c.character + c.character + "\n");
        const ProfileFile ini(path);
        // Compared whole but reported by size: the values are thousands of bytes long.
        const std::string many = ini.readString("L", "Many", "");
        EXPECT_EQ(many.size(), whole.size());
        EXPECT_TRUE(many == whole);
        const std::string afterAscii = ini.readString("L", "AfterAscii", "");
        EXPECT_EQ(afterAscii.size(), oneShort.size() + c.character.size());
        EXPECT_TRUE(afterAscii == oneShort + c.character);
    }
    // Bytes that are no UTF-8 count one each.
    put("[L]\nRaw=" + std::string(3000, '\xFF') + "\n");
    const std::string raw = ProfileFile(path).readString("L", "Raw", "");
    EXPECT_EQ(raw.size(), ProfileFile::MaxValueLength);
    EXPECT_TRUE(raw == std::string(ProfileFile::MaxValueLength, '\xFF'));
}

TEST_F(ProfileTest, MissingFileGivesDefaults)
{
    const ProfileFile ini(path);
    EXPECT_EQ(ini.find("Port", "Com"), std::nullopt);
    EXPECT_EQ(ini.readString("RW", "Address", "0xB0000000"), "0xB0000000");
    EXPECT_EQ(ini.readInteger("Port", "Com", 1), 1);
    // Asked with both defaults, so that an answer fixed to either true or false cannot pass.
    EXPECT_TRUE(ini.readBool("RW", "AutoSize", true));
    EXPECT_FALSE(ini.readBool("RW", "AutoSize", false));
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "reading must not create the file";
}

struct TypedReadCase {
    const char* value;  // nullptr: key missing
    int32_t integer;    // readInteger with default 77
    bool boolFalse;     // readBool with default false
    bool boolTrue;      // readBool with default true
};

TEST_F(ProfileTest, IntegersAndBooleansUseTheNumberRule)
{
    // Text that is no number, an empty value, a number out of range and a missing key all give the
    // default. For booleans this shows only in the pair of columns: "abc" follows the default and
    // gives false, then true, while "0" gives false twice and "3" gives true twice.
    const TypedReadCase cases[] = {
        {"3", 3, true, true},
        {"0x3", 3, true, true},
        {"$ff", 255, true, true},
        {"-1", -1, true, true},
        {"0xB0000000", static_cast<int32_t>(0xB0000000u), true, true},
        {"\"12\"", 12, true, true},
        {"0", 0, false, false},
        {"0x0", 0, false, false},
        {"abc", 77, false, true},
        {"", 77, false, true},
        {"2147483648", 77, false, true},
        {nullptr, 77, false, true},
    };
    for (const TypedReadCase& c : cases) {
        put(c.value ? std::string("[S]\nK=") + c.value + "\n" : std::string("[S]\n"));
        const ProfileFile ini(path);
        const std::string what = c.value ? c.value : "(missing)";
        EXPECT_EQ(ini.readInteger("S", "K", 77), c.integer) << what;
        EXPECT_EQ(ini.readBool("S", "K", false), c.boolFalse) << what;
        EXPECT_EQ(ini.readBool("S", "K", true), c.boolTrue) << what;
    }
}

TEST_F(ProfileTest, EveryReadSeesTheCurrentFile)
{
    // Made once, before the file exists, and kept over both rewrites. A value remembered from
    // construction would read as 30000 and one remembered from the first read as 100, where 200 is
    // expected at the end.
    const ProfileFile ini(path);
    put("[RW]\nEraseTimeout=100\n");
    EXPECT_EQ(ini.readInteger("RW", "EraseTimeout", 30000), 100);
    put("[RW]\nEraseTimeout=200\n");
    EXPECT_EQ(ini.readInteger("RW", "EraseTimeout", 30000), 200);
}

TEST_F(ProfileTest, SectionsInFileOrderAsWritten)
{
    // Names come back trimmed but in their own case, and a repeated section is listed again. The
    // commented [Hidden] and the unclosed [Broken add nothing, while [General] counts although the
    // file ends right after its bracket.
    put("Stray=1\n[ Port ]\nCom=1\n;[Hidden]\n  [rw]\r\n[Port]\n[Broken\n[General]");
    EXPECT_EQ(ProfileFile(path).sections(),
              (std::vector<std::string>{"Port", "rw", "Port", "General"}));
}

// ---- writes -----------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file yet
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ProfileWrite : public ProfileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ProfileWrite, ChangesOnlyWhatItMust)
{
    const WriteCase& c = GetParam();
    if (c.before) put(*c.before);
    ProfileFile ini(path);
    ini.writeString(c.section, c.key, c.value);
    // The whole file is compared, because a write that also tidied a neighbouring line or its
    // ending would still let find return the right value.
    EXPECT_EQ(content(), c.after);
    EXPECT_EQ(ini.find(c.section, c.key), std::string(c.value));
    EXPECT_EQ(folderEntries(), QStringList{"vktflash.ini"}) << "nothing may be left beside the file";
}

const std::string Busy =
    "; settings of VKT Flasher\r\n"
    "[Ports]\r\n"
    "COM1 = /dev/ttyUSB0\r\n"
    "\r\n"
    "[Port]\r\n"
    "  ; the port\r\n"
    "  Com = 3 \r\n"
    "BaudRate=1\r\n"
    "junk line\r\n"
    "\r\n"
    "[Mine]\r\n"
    "x=\"quoted\"\r\n";

// A replace changes only what follows the '=' up to the line ending: "  Com = 3 " becomes "  Com
// =5", with the left side kept and the blanks round the old value gone. A new key goes below the
// section's last line that is neither blank nor a comment, which in Busy is "junk line", or right
// below the header if there is no such line. A last line without an ending gets one before
// anything is added after it, but a replace leaves it without. Added lines follow the file's
// ending, and a new file uses \n.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileWrite, ::testing::Values(
    WriteCase{"ReplaceKeepsEveryOtherByte", Busy, "port", "COM", "5",
              "; settings of VKT Flasher\r\n[Ports]\r\nCOM1 = /dev/ttyUSB0\r\n\r\n[Port]\r\n"
              "  ; the port\r\n  Com =5\r\nBaudRate=1\r\njunk line\r\n\r\n[Mine]\r\nx=\"quoted\"\r\n"},
    WriteCase{"NewKeyBeforeTrailingBlankLines", Busy, "Port", "Delay", "1",
              "; settings of VKT Flasher\r\n[Ports]\r\nCOM1 = /dev/ttyUSB0\r\n\r\n[Port]\r\n"
              "  ; the port\r\n  Com = 3 \r\nBaudRate=1\r\njunk line\r\nDelay=1\r\n\r\n[Mine]\r\nx=\"quoted\"\r\n"},
    WriteCase{"NewSectionAtEndCrlf", Busy, "RW", "Address", "0xB0000000",
              Busy + "[RW]\r\nAddress=0xB0000000\r\n"},
    WriteCase{"ReplaceLastSectionValue", Busy, "Mine", "x", "y",
              "; settings of VKT Flasher\r\n[Ports]\r\nCOM1 = /dev/ttyUSB0\r\n\r\n[Port]\r\n"
              "  ; the port\r\n  Com = 3 \r\nBaudRate=1\r\njunk line\r\n\r\n[Mine]\r\nx=y\r\n"},
    WriteCase{"NewKeyAfterLastKeyNotBeforeComments", "[A]\na=1\n;b=2\n\n; about B\n[B]\nb=1\n", "A", "c", "3",
              "[A]\na=1\nc=3\n;b=2\n\n; about B\n[B]\nb=1\n"},
    WriteCase{"NewKeyInEmptySection", "[A]\n\n[B]\n", "A", "c", "3", "[A]\nc=3\n\n[B]\n"},
    WriteCase{"NewKeyGoesToFirstOfTwinSections", "[A]\na=1\n[B]\n[a]\nc=9\n", "A", "c", "3",
              "[A]\na=1\nc=3\n[B]\n[a]\nc=9\n"},
    WriteCase{"KeyBeforeAnySectionUntouched", "c=0\n[A]\n", "A", "c", "3", "c=0\n[A]\nc=3\n"},
    WriteCase{"ReplaceEmptyValue", "[A]\na=\nb=2\n", "A", "a", "1", "[A]\na=1\nb=2\n"},
    WriteCase{"ReplaceWithEmptyValue", "[A]\na=1\nb=2\n", "A", "a", "", "[A]\na=\nb=2\n"},
    WriteCase{"ReplaceOnLastLineWithoutNewline", "[A]\na=1", "A", "a", "22", "[A]\na=22"},
    WriteCase{"NewKeyAfterLastLineWithoutNewline", "[A]\na=1", "A", "b", "2", "[A]\na=1\nb=2\n"},
    WriteCase{"NewKeyAfterLastLineWithoutCrlf", "[A]\r\na=1", "A", "b", "2", "[A]\r\na=1\r\nb=2\r\n"},
    WriteCase{"NewSectionAfterLastLineWithoutNewline", "[A]\na=1", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
    WriteCase{"NewSectionKeepsTrailingBlankLines", "[A]\na=1\n\n", "B", "b", "2", "[A]\na=1\n\n[B]\nb=2\n"},
    WriteCase{"NewFile", std::nullopt, "Port", "Com", "1", "[Port]\nCom=1\n"},
    WriteCase{"EmptyFile", "", "Port", "Com", "1", "[Port]\nCom=1\n"},
    WriteCase{"NewKeyAfterLoneCrOnLastLine", "[S]\r\nk=v\r", "S", "other", "1", "[S]\r\nk=v\rother=1\r\n"},
    WriteCase{"LoneCrFileKeepsItsEnding", "[S]\rk=v\r[T]\rt=1\r", "S", "n", "2", "[S]\rk=v\rn=2\r[T]\rt=1\r"},
    WriteCase{"ReplaceBeforeLoneCr", "[S]\rk=v\rm=w", "S", "k", "x", "[S]\rk=x\rm=w"},
    WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\r\na=1\r\n", "A", "a", "2", "\xEF\xBB\xBF[A]\r\na=2\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, IntegersAndBooleansAreWrittenAsDecimalAndOneOrZero)
{
    ProfileFile ini(path);
    ini.writeInteger("General", "Tuner", 1);
    ini.writeInteger("General", "Language", -1);
    // The number is written signed, so this pattern becomes 0xB0000000 - 2^32 = -1342177280 and
    // not a hexadecimal text. Reading it back as a decimal gives the same 32 bits.
    ini.writeInteger("RW", "Big", static_cast<int32_t>(0xB0000000u));
    ini.writeBool("RW", "AutoSize", true);
    ini.writeBool("RW", "CheckCRC", false);
    EXPECT_EQ(content(), "[General]\nTuner=1\nLanguage=-1\n[RW]\nBig=-1342177280\nAutoSize=1\nCheckCRC=0\n");
    EXPECT_TRUE(ini.readBool("RW", "AutoSize", false));
    EXPECT_FALSE(ini.readBool("RW", "CheckCRC", true));
}

// ---- random files ------------------------------------------------------------------------------

// Files made of the pieces that matter to the line rules (every kind of line ending, brackets,
// '=', ';', quotes, blanks, a byte-order mark) and a write of one key: afterwards that key reads
// the new value and every other key reads exactly what it read before.
TEST_F(ProfileTest, RandomFilesKeepEveryOtherKeyOnAWrite)
{
    // The pieces are joined blindly, so a "\r" may meet a "\n" and become one line ending, and an
    // open "[k" may be closed by a later piece or never.
    const char* const pieces[] = {"\r\n", "\n", "\r", "\r\r", "[", "]", "=", ";", "\"", "'", " ", "\t",
                                  "a", "B", "k", "K", "x=", "[a]", "[B]", "[ b ]", "[k", "\xEF\xBB\xBF", "\xC5\x82"};
    // The same letters occur in the pieces in both cases, so the requests meet keys and sections
    // that are present, repeated or missing.
    const char* const names[] = {"a", "B", "k", "x"};
    const char* const values[] = {"1", "v w", "", "a=b", "\xC5\x82", "0x100000"};
    // The seed is fixed and the standard defines the sequence of mt19937, so each run builds the
    // same files and a failing round can be repeated.
    std::mt19937 random(20261216);
    auto pick = [&](auto& table) { return table[random() % std::size(table)]; };

    // On the content in memory: a write to disk syncs, and thousands of them would take minutes.
    for (int round = 0; round < 20000; ++round) {
        std::string before;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) before += pick(pieces);

        // Reads the four names as sections and, within each, the four names as keys. The order is
        // fixed, so the same index means the same key before and after the write.
        const auto readAll = [&](const std::string& content) {
            std::vector<std::optional<std::string>> all;
            for (const char* section : names)
                for (const char* key : names) all.push_back(ProfileFile::valueIn(content, section, key));
            return all;
        };
        const std::size_t section = random() % std::size(names);
        const std::size_t key = random() % std::size(names);
        const std::string value = pick(values);
        const std::string after = ProfileFile::withValue(before, names[section], names[key], value);

        const std::vector<std::optional<std::string>> was = readAll(before);
        const std::vector<std::optional<std::string>> now = readAll(after);
        // The index of the written key in the lists of readAll. Writing x in [B] has section 1 and
        // key 3 and so gives 1 * 4 + 3 = 7; the failure message divides by 4 again to get the
        // names back.
        const std::size_t written = section * std::size(names) + key;
        for (std::size_t i = 0; i < now.size(); ++i) {
            // A missing key must stay missing, since nullopt is compared like a value. The written
            // key must be present even when the value is empty.
            const std::optional<std::string> expected = i == written ? std::optional<std::string>(value) : was[i];
            ASSERT_EQ(now[i], expected) << "file " << ::testing::PrintToString(before) << ", writing ["
                                        << names[section] << "] " << names[key] << "=" << value << ", key ["
                                        << names[i / std::size(names)] << "] " << names[i % std::size(names)]
                                        << "\nafter: " << ::testing::PrintToString(after);
        }
    }
}

// ---- write failures ---------------------------------------------------------------------------

void expectWriteError(ProfileFile& ini, const std::string& expectedPath)
{
    try {
        ini.writeString("Port", "Com", "5");
        ADD_FAILURE() << "no ProfileWriteError";
    } catch (const ProfileWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + expectedPath);
    }
}

TEST_F(ProfileTest, WriteIntoMissingFolderFailsAndCreatesNothing)
{
    const std::string inMissing = dir.path().toStdString() + "/no such folder/vktflash.ini";
    ProfileFile ini(inMissing);
    expectWriteError(ini, inMissing);
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(ProfileTest, WriteOverFolderFailsAndLeavesIt)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("vktflash.ini"));
    // The entry inside proves that this is still the same folder with its content, and not an
    // empty one made anew under the same name.
    put(path + "/inside", "kept");
    ProfileFile ini(path);
    expectWriteError(ini, path);
    EXPECT_EQ(content(path + "/inside"), "kept");
    EXPECT_EQ(folderEntries(), QStringList{"vktflash.ini"});
}

#ifdef __unix__
// A full disk, for root as well: the process may not write files past a size. A write that
// truncated the target and wrote it again, or renamed a short temporary file over it, would leave
// a cut-off file here; so would a write in place that did not put the old bytes back. Both sizes count: Qt buffers a small write and hands a large one straight
// to the system, and the two report a short write differently.
TEST_F(ProfileTest, FullDiskLeavesTheFileAsItWas)
{
    for (const bool inPlace : {false, true})
    for (const std::size_t padding : {std::size_t{4000}, std::size_t{40000}}) {
        SCOPED_TRACE(std::string(inPlace ? "in place, " : "beside, ") + "file of " + std::to_string(padding) + " bytes");
        std::optional<RefuseFilesBeside> refuse;
        // The optional lets the object exist only in the in-place passes and ends it with the
        // pass. ReplaceKeepsOwnerGroupAndMode uses it the same way and shows its effect: the file
        // keeps its inode.
        if (inPlace) refuse.emplace();
        const std::string before = "[Port]\nCom=3\nBaudRate=1\n" + std::string(padding, ';') + "\n";
        put(before);

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // The default action of SIGXFSZ ends the process. With the signal ignored, a write past
        // the limit fails with an error that the code under test can report.
        const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Exactly the size of the old file, so the old bytes can be put back in full but the new
        // ones do not fit. With 4000 bytes of padding the old file has 4025 bytes and the new one
        // would have 4060, as 36 characters replace one. Only the soft limit is lowered, so the
        // process may raise it again.
        small.rlim_cur = before.size();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

        ProfileFile ini(path);
        // Starts with a text that cannot match, so a write that throws nothing fails the
        // comparison below.
        std::string error = "no ProfileWriteError";
        try {
            ini.writeString("Port", "Com", "a value long enough to grow the file");
        } catch (const ProfileWriteError& e) {
            error = e.what();
        }

        // Restored before the checks, because the limit holds for the whole process, including a
        // report file that the test run may be writing.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedSignal);

        EXPECT_EQ(error, "Unable to write to " + path);
        EXPECT_EQ(content(), before);
        EXPECT_EQ(folderEntries(), QStringList{"vktflash.ini"}) << "the temporary file must be gone";
    }
}

// Runs `work` in a child process, as the unprivileged user 65534 when `asNobody` is set and the
// tests run as root (whom permission bits do not stop). The result of the work, or nullopt when
// it has not ended within five seconds: a read of a FIFO, for one, would wait forever.
std::optional<bool> inChild(const std::function<bool()>& work, bool asNobody)
{
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group. A failure here ends with code 2, which the parent reads as false,
        // like other nonzero codes.
        if (asNobody && geteuid() == 0 && (setgid(NobodyId) != 0 || setuid(NobodyId) != 0)) _exit(2);
        // _exit ends the child on the spot. Returning would run the rest of the tests twice, and a
        // normal exit would flush output buffers copied from the parent a second time.
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waited < 500; ++waited) {
        // WNOHANG makes this a poll: 500 rounds with 10 ms of sleep give the five seconds. A child
        // ended by a signal has no exit code and counts as false, not as nullopt.
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(10000);
    }
    kill(child, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie. This wait is
    // short, since SIGKILL cannot be ignored.
    waitpid(child, &status, 0);
    return std::nullopt;
}

bool writes(const std::string& file)
{
    try {
        ProfileFile(file).writeString("Port", "Com", "5");
        return true;
    } catch (const ProfileWriteError&) {
        return false;
    }
}

// Uses lstat, so a symbolic link is described itself and not its target. The tests that a link
// stays a link depend on this.
struct stat statOf(const std::string& file)
{
    struct stat st {};
    EXPECT_EQ(lstat(file.c_str(), &st), 0) << file;
    return st;
}

// The folder of the settings and the file itself, as an ordinary user who owns both meets them.
// Only a file the user may not write stops the save: a folder that takes no new file is written
// in place.
TEST_F(ProfileTest, PermissionsAsAnOrdinaryUser)
{
    const struct {
        const char* name;
        mode_t file;      // 0: no file
        mode_t folder;
        bool saved;
        // Compared only when the save succeeds; a refused save is judged by the unchanged content.
        bool inPlace;
    } cases[] = {
        {"writable file and folder", 0644, 0755, true, false},
        {"writable file in a read-only folder", 0644, 0555, true, true},
        {"read-only file", 0444, 0755, false, false},
        {"read-only file and folder", 0444, 0555, false, false},
        {"no file in a read-only folder", 0, 0555, false, false},
    };
    // QTemporaryDir makes its folder for the owner alone. Without the right to pass through it,
    // the unprivileged child would fail in each case, whatever the modes below say.
    ASSERT_EQ(chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir.path().toStdString() + "/settings" + std::to_string(++round);
        const std::string file = folder + "/vktflash.ini";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        const std::string before = "[Port]\nCom=3\n";
        if (c.file) {
            put(file, before);
            // Set after the content is written, because an ordinary user could not open a
            // read-only file to fill it.
            ASSERT_EQ(chmod(file.c_str(), c.file), 0);
        }
        // As root the child becomes another user, so both are given to that user; otherwise the
        // owner bits of the modes would not be the ones tested. Run by an ordinary user, the tests
        // own them already.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(folder.c_str(), NobodyId, NobodyId), 0);
            if (c.file) {
                ASSERT_EQ(chown(file.c_str(), NobodyId, NobodyId), 0);
            }
        }
        const ino_t inode = c.file ? statOf(file).st_ino : 0;
        // Comes last, since an ordinary user can create nothing in the folder once it is
        // read-only.
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);

        const std::optional<bool> saved = inChild([&] { return writes(file); }, true);
        // Gives the owner write access again, without which an ordinary user's run could not
        // delete the folder's content at the end.
        chmod(folder.c_str(), 0755);

        EXPECT_EQ(saved, std::optional<bool>(c.saved));
        // Three outcomes: the new value when saved, the old bytes when refused, and still no file
        // where there was none.
        EXPECT_EQ(content(file), c.saved ? std::optional<std::string>("[Port]\nCom=5\n")
                                         : c.file ? std::optional<std::string>(before) : std::nullopt);
        if (c.saved) {
            // The same inode means the file was written in place, another one that a new file took
            // its name. The old number is still in use while the new file is made, so the two
            // cannot match by chance.
            EXPECT_EQ(statOf(file).st_ino == inode, c.inPlace);
            EXPECT_EQ(statOf(file).st_mode & 07777, c.file);
        }
        EXPECT_EQ(QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  c.file ? QStringList{"vktflash.ini"} : QStringList{});
    }
}

// A settings file saved by a run as root keeps the owner, group and mode it had, so the user's
// own next run can still save it; where the folder takes no new file it is written in place.
TEST_F(ProfileTest, ReplaceKeepsOwnerGroupAndMode)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "beside");
        std::optional<RefuseFilesBeside> refuse;
        if (inPlace) refuse.emplace();
        put("[Port]\r\nCom=3\r\n");
        // User and group get different numbers, 65534 and 65535, so a mix-up of the two would
        // show.
        ASSERT_EQ(chown(path.c_str(), NobodyId, NobodyId + 1), 0);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        const ino_t inode = statOf(path).st_ino;

        ProfileFile(path).writeString("Port", "Com", "5");

        const struct stat after = statOf(path);
        EXPECT_EQ(content(), "[Port]\r\nCom=5\r\n");
        EXPECT_EQ(after.st_uid, NobodyId);
        EXPECT_EQ(after.st_gid, NobodyId + 1);
        EXPECT_EQ(after.st_mode & 07777, 0640u);
        EXPECT_EQ(after.st_ino == inode, inPlace);
        EXPECT_EQ(folderEntries(), QStringList{"vktflash.ini"});
    }
}

TEST_F(ProfileTest, WhatIsNoRegularFileIsNeverReplaced)
{
    // A FIFO: reading it would wait for a writer forever, replacing it would lose the node.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // The expected false is a refusal in good time. A write that hangs on the FIFO gives nullopt
    // instead and fails the comparison.
    EXPECT_EQ(inChild([&] { return writes(path); }, false), std::optional<bool>(false));
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode));

    // A link to one is not followed into it either, and stays a link.
    const std::string link = dir.path().toStdString() + "/link.ini";
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    EXPECT_EQ(inChild([&] { return writes(link); }, false), std::optional<bool>(false));
    EXPECT_TRUE(S_ISLNK(statOf(link).st_mode));
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode));
    EXPECT_EQ(folderEntries(), (QStringList{"link.ini", "vktflash.ini"}));
}

// A settings or language file that is a FIFO with no writer or a link to /dev/zero: a read would
// wait for ever or never end. Each reads as missing at once, is never written through, and
// standard error says once for each that it is ignored.
TEST_F(ProfileTest, FilesThatAreNoRegularFilesReadAsMissingAtOnce)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    const std::string zero = dir.path().toStdString() + "/language.ini";
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& file : {path, zero}) {
        SCOPED_TRACE(file);
        // In a child: a read that blocks is stopped there and fails the test instead of hanging it.
        EXPECT_EQ(inChild(
                      [&] {
                          // The checks are folded into one bool, because an EXPECT that fails in
                          // the child would be recorded only in the child's copy of the test.
                          const ProfileFile f(file);
                          return !f.find("Port", "Com") && f.readInteger("Port", "Com", 7) == 7 &&
                                 f.sections().empty() && ProfileFile::decoded(file, 1252).sections().empty();
                      },
                      false),
                  std::optional<bool>(true));
        EXPECT_EQ(inChild([&] { return writes(file); }, false), std::optional<bool>(false));
    }
    EXPECT_TRUE(S_ISFIFO(statOf(path).st_mode));
    EXPECT_TRUE(S_ISLNK(statOf(zero).st_mode));
    // The reads below run in this process, where no time limit stops them, so they are tried only
    // after the children have shown that they return.
    if (HasFailure()) return;

    testing::internal::CaptureStderr();
    // Each pass makes new ProfileFile objects, yet each path may be reported only once, so the
    // memory of it cannot lie in the object. What the children reported earlier does not count
    // here, as they changed only their own copy of the memory.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(ProfileFile(path).sections().empty());
        EXPECT_EQ(ProfileFile(zero).readString("English", "Read", "Read"), "Read");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              path + " is not a regular file: it is ignored, and the defaults are used.\n" + zero +
                  " is not a regular file: it is ignored, and the defaults are used.\n");
}

TEST_F(ProfileTest, LinkToTheSettingsStaysALink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
    const std::string real = dir.path().toStdString() + "/real/vktflash.ini";
    put(real, "[Port]\nCom=3\n");
    // The target is relative and is resolved from the folder of the link, not from the current
    // directory of the process.
    ASSERT_EQ(symlink("real/vktflash.ini", path.c_str()), 0);
    ProfileFile(path).writeString("Port", "Com", "4");
    EXPECT_TRUE(S_ISLNK(statOf(path).st_mode));
    EXPECT_EQ(content(real), "[Port]\nCom=4\n");
    // Looks in the folder of the target too, where a temporary file left by the write would escape
    // a look at the link's folder alone.
    EXPECT_EQ(QDir(dir.path() + "/real").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"vktflash.ini"});
}
#endif

} // namespace
} // namespace vkt
