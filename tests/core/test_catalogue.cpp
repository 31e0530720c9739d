// The message catalogue: English defaults, the composite messages, and how translations are
// taken (partial sections, empty values, texts that look like formats).

#include "core/MessageCatalogue.h"
#include "core/ProfileFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fstream>
#include <set>

using namespace vkt;

namespace {

// Writes a small language file, applies one of its sections and checks the texts that windows and
// messages end up with. applyLanguage starts from English and lays the section's values over it,
// and its result holds captions, a message table and an optional text for the info bar. One key
// can feed several places, so tests look at each of them. The temporary file lives as long as its
// LanguageFile, so that object has to stay in scope while file() is used.
struct LanguageFile {
    QTemporaryDir dir;
    // Must stay below dir: members are initialised in the order they are declared, and the path is
    // built from the folder.
    std::string path = (dir.path() + QStringLiteral("/language.ini")).toStdString();
    explicit LanguageFile(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }
    ProfileFile file() const { return ProfileFile(path); }
};

// Returns a pointer into the captions of the given result, or null when the control has no
// caption. The result must outlive the pointer. An empty control name stands for the window's own
// title.
const AppliedLanguage::Caption* captionOf(const AppliedLanguage& a, const char* window, const char* control)
{
    const AppliedLanguage::Caption* found = nullptr;
    for (const auto& c : a.captions)
        if (c.window == window && c.control == control)
            found = &c;   // the last one set wins, as on screen
    return found;
}

} // namespace

TEST(Catalogue, HasSixtyFiveDistinctKeysInReadingOrder)
{
    const auto keys = catalogueKeys();
    ASSERT_EQ(keys.size(), 67u);
    // A set drops duplicates, so the same count again means that no key occurs twice.
    EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), 67u);
    EXPECT_EQ(keys.front(), "PortSet");
    EXPECT_EQ(keys[27], "EEtext1");
    EXPECT_EQ(keys[63], "2mb");
    // Added after the first 64, so theirs stays the order the language files were made for.
    EXPECT_EQ(keys[64], "Verify");
    EXPECT_EQ(keys[65], "Backup");
    // The last of the 67 keys, at index 66, right behind Verify and Backup.
    EXPECT_EQ(keys.back(), "EraseFirst");
}

TEST(Catalogue, EnglishMessageTable)
{
    const MessageTable m = englishMessages();
    EXPECT_EQ(m[msg::EEtext2], "Turn on receiver.");
    EXPECT_EQ(m[msg::Connectfail], "Connection failed!!!");
    // The placeholder stays in the table as it is; formatCount puts the number in later.
    EXPECT_EQ(m[msg::LdrLen], "Loader length: %d bytes");
    EXPECT_EQ(m[msg::NoInfo], "ERROR: Data not recived!!!");
    EXPECT_EQ(m[msg::WrOk], "Writting finished OK");
    EXPECT_EQ(m[msg::Time], "  Time: ");
    EXPECT_EQ(m[msg::BaudRate], "Baud rate set to");
    EXPECT_EQ(m[msg::SetMax], "File too small!!!\nDo you want to set max write size and continue?");
    EXPECT_EQ(m[msg::Continue], "Wrong CRC!!!\nDo you want to continue?");
    EXPECT_EQ(m[msg::TwoMb], "Wrong file!!!\nYou have got only 2MB flash!!!");
    // Slots 0 to 35 have an English text and those from 36 up to Count start empty. A message
    // added to the table has to respect this border or one of the two loops fails.
    for (int slot = 36; slot < msg::Count; ++slot)
        EXPECT_EQ(m[slot], "") << slot;
    for (int slot = 0; slot < 36; ++slot)
        EXPECT_NE(m[slot], "") << slot;
}

TEST(Catalogue, NoFileGivesEnglishAndTheInfoBarOnlyWhileConnectIsEnabled)
{
    const ProfileFile none("/nonexistent/folder/language.ini");
    // The last argument says whether Connect is enabled. With true the info bar gets its first
    // hint, with false it gets no text, so one already on screen need not be replaced.
    const AppliedLanguage idle = applyLanguage(none, "", true);
    EXPECT_EQ(idle.messages, englishMessages());
    ASSERT_TRUE(idle.infoBar);
    EXPECT_EQ(*idle.infoBar, "Turn off receiver by unplugging from main power.");
    EXPECT_FALSE(applyLanguage(none, "", false).infoBar);

    const auto* write = captionOf(idle, "TForm1", "bWrite");
    ASSERT_TRUE(write);
    EXPECT_EQ(write->text, "Write");
    EXPECT_EQ(captionOf(idle, "TFMerge", "BitBtn3")->text, "File3");
    EXPECT_EQ(captionOf(idle, "TFCmp", "bFile2")->text, "File2");
    EXPECT_EQ(captionOf(idle, "TFInfo", "Label11")->text, "File:");
    EXPECT_EQ(captionOf(idle, "TFInfo", "GroupBox1")->text, "Write size");
    EXPECT_EQ(captionOf(idle, "TFCmp", "")->text, "Compare files");
    const auto* verify = captionOf(idle, "TForm1", "chVerify");
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->text, "Verify");
}

TEST(Catalogue, PartialSectionMixesTranslationsWithEnglish)
{
    LanguageFile lang("[English]\n[Polski]\nWrlen=Rozmiar zapisu\nCompare=Porownaj\nWrong=Zly\n"
                      "Time=Czas\nToSmall=\nEEtext1=Wylacz\nCancel=Anuluj\n");
    const AppliedLanguage a = applyLanguage(lang.file(), "polski", true);   // names match in any case

    // Wrlen appears both as a label in the main window and as a group title in the info window,
    // and Compare as a window title and a button. A translation has to reach both places.
    EXPECT_EQ(captionOf(a, "TForm1", "Label2")->text, "Rozmiar zapisu");
    EXPECT_EQ(captionOf(a, "TFInfo", "GroupBox1")->text, "Rozmiar zapisu");
    EXPECT_EQ(captionOf(a, "TFCmp", "")->text, "Porownaj");
    EXPECT_EQ(captionOf(a, "TFCmp", "bCmp")->text, "Porownaj");
    EXPECT_EQ(captionOf(a, "TForm3", "Button2")->text, "Anuluj");
    EXPECT_EQ(captionOf(a, "TForm3", "Button1")->text, "Erase sectors");
    EXPECT_EQ(captionOf(a, "TForm1", "bRead")->text, "Read");
    EXPECT_EQ(*a.infoBar, "Wylacz");

    // Composite messages keep their fixed parts around the translated word: "  " + "Czas" + ": "
    // here, and "Zly" in front of the English rest in the next one.
    EXPECT_EQ(a.messages[msg::Time], "  Czas: ");
    EXPECT_EQ(a.messages[msg::Continue], "Zly CRC!!!\nDo you want to continue?");
    // A key given with an empty value is an empty text, not English.
    EXPECT_EQ(a.messages[msg::ToSmall], "");
    // SetMax is put together from ToSmall and a fixed question. With ToSmall empty, only the line
    // break and the question remain.
    EXPECT_EQ(a.messages[msg::SetMax], "\nDo you want to set max write size and continue?");
    EXPECT_EQ(a.messages[msg::Connected], "Connected OK.");
}

// Each %d is replaced by the number and everything else is copied, so other printf codes in a
// translation stay plain text and read no arguments. In "%%d" the first percent sign is copied and
// the %d behind it replaced, which gives "%5" where printf would print "%d".
TEST(Catalogue, FormatCountReplacesOnlyTheNumberPlaceholder)
{
    struct Case {
        const char* text;
        long long n;
        const char* expected;
    } cases[] = {
        {"Loader length: %d bytes", 3072, "Loader length: 3072 bytes"},
        {"Sector no. %d erased.", 0, "Sector no. 0 erased."},
        {"%s%n%x%p %d", 7, "%s%n%x%p 7"},
        {"%d%d", 12, "1212"},
        {"100%", 5, "100%"},
        {"%%d", 5, "%5"},
        {"no number", 1, "no number"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatCount(c.text, c.n), c.expected) << c.text;
}
