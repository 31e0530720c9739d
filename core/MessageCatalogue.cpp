/*
 * Turns one table of keys, English texts and destinations into what a language change sets:
 * captions, message slots and the info-bar text. applyRows walks the table once from top to bottom
 * and asks a lookup for the texts; applyLanguage gives it one that reads the language file,
 * englishMessages one that returns the English text. Row order matters, because a row may reuse a
 * text or slot that a row above it produced. formatCount works apart from the table and puts a
 * number into a finished text.
 */
#include "core/MessageCatalogue.h"

#include "core/ProfileFile.h"

#include <span>

namespace vkt {
namespace {

// How a message slot is made from the text read for its key. Most slots take the text as it
// is; four slots join it to a slot filled earlier in the same apply, or to fixed words.
struct SlotRule {
    // The slot becomes joined text, glue, key text and tail, in that order. Continue in English is
    // "Wrong", then " CRC!!!" and a line break, then "Do you want to continue?".
    int slot = -1;            // -1: the key fills no slot
    // Must be filled by a row higher in the table; a slot not filled yet would add nothing.
    int joinAfter = -1;       // slot whose text comes first, or -1
    // Added even when no slot is joined: Time uses it for two leading blanks, giving "  Time: ".
    std::string_view glue;    // between that text (or nothing) and the key's text
    std::string_view tail;    // after the key's text
};

// Captions and slot are independent, and a row may use either. The views and spans own nothing:
// they point at literals and static arrays, which last as long as the table.
struct Row {
    std::string_view key;
    std::string_view english;
    std::span<const CaptionTarget> captions;
    SlotRule slot;
    // Such a row skips the caption and slot steps, and its text is not kept for a later fromKey.
    bool infoBar = false;     // the info bar, and only while Connect is enabled
};

constexpr std::string_view F1 = "TForm1";

// The spans in the table need arrays with static storage, so each target list gets a name here.
// The macro is variadic because the commas between the braces would otherwise split a list into
// separate arguments.
#define TARGETS(name, ...) constexpr CaptionTarget name[] = {__VA_ARGS__};
// Entries give window, control, suffix and, where needed, the key whose text is borrowed. With the
// English text, tFile puts "File:" on Label11 of TFInfo and "File1" on BitBtn1 of TFMerge.
TARGETS(tPortSet, {F1, "GroupBox2", ""})
TARGETS(tDelay, {F1, "Label6", ""})
TARGETS(tRWopts, {F1, "GroupBox3", ""})
TARGETS(tFladdr, {F1, "Label1", ""})
TARGETS(tWrlen, {F1, "Label2", ""})
TARGETS(tRdlen, {F1, "Label4", ""})
TARGETS(tLanguage, {F1, "Label3", ""})
TARGETS(tGopts, {F1, "GroupBox1", ""})
TARGETS(tConnect, {F1, "bConnect", ""})
TARGETS(tRead, {F1, "bRead", ""})
TARGETS(tErase, {F1, "bErase", ""})
TARGETS(tWrite, {F1, "bWrite", ""})
TARGETS(tAbout, {F1, "bAbout", ""})
TARGETS(tEraseSect, {F1, "bEraseS", ""}, {"TForm3", "Button1", ""})
TARGETS(tExit, {F1, "bExit", ""})
TARGETS(tCheck, {F1, "bCheck", ""})
TARGETS(tMergef, {F1, "bMerge", ""})
TARGETS(tCompare, {F1, "bCmp", ""}, {"TFCmp", "", ""}, {"TFCmp", "bCmp", ""})
TARGETS(tMerge, {"TFMerge", "bMerge2", ""})
TARGETS(tAuto, {F1, "chAuto", ""})
TARGETS(tCheckCRC, {F1, "chCrc", ""})
TARGETS(tCancel, {"TFMerge", "Button2", ""}, {"TForm3", "Button2", ""})
TARGETS(tFile, {"TFInfo", "Label11", ":"}, {"TFMerge", "BitBtn1", "1"}, {"TFMerge", "BitBtn2", "2"},
        {"TFMerge", "BitBtn3", "3"}, {"TFCmp", "bFile1", "1"}, {"TFCmp", "bFile2", "2"})
TARGETS(tApply, {"TFInfo", "bApply1", ""}, {"TFInfo", "bApply2", ""})
TARGETS(tRepair, {"TFInfo", "bRepair", ""})
// The file check's write-size frame shows the Wrlen text; it is set here, after Size.
TARGETS(tSize, {"TFInfo", "Label1", ":"}, {"TFInfo", "GroupBox1", "", "Wrlen"})
TARGETS(tVersion, {"TFInfo", "Label3", ":"})
TARGETS(tVerify, {F1, "chVerify", ""})
TARGETS(tBackup, {F1, "chBackup", ""})
TARGETS(tEraseFirst, {F1, "chEraseFirst", ""})
#undef TARGETS

constexpr SlotRule plain(int slot) { return SlotRule{slot, -1, "", ""}; }

// Lookups of earlier texts only reach upwards, so Wrlen must stay above Size, ToSmall above
// SetMax, Wrong above Continue and WrongF above 2mb. An empty {} in the slot column is the default
// rule, which fills no slot.
constexpr Row rows[] = {
    {"PortSet", "Port settings", tPortSet, {}},
    {"Delay", "Delay", tDelay, {}},
    {"RWopts", "Read/Write options", tRWopts, {}},
    {"Fladdr", "Address", tFladdr, {}},
    {"Wrlen", "Write size", tWrlen, {}},
    {"Rdlen", "Read size", tRdlen, {}},
    {"Language", "Language", tLanguage, {}},
    {"Gopts", "General options", tGopts, {}},
    {"Connect", "Connect", tConnect, {}},
    {"Read", "Read", tRead, {}},
    {"Erase", "Erase chip", tErase, {}},
    {"Write", "Write", tWrite, {}},
    {"About", "About", tAbout, {}},
    {"EraseSect", "Erase sectors", tEraseSect, {}},
    {"Exit", "Exit", tExit, {}},
    {"Check", "Check file", tCheck, {}},
    {"Mergef", "Merge files", tMergef, {}},
    {"Compare", "Compare files", tCompare, {}},
    {"Merge", "Merge", tMerge, {}},
    {"Auto", "Auto address and write size", tAuto, {}},
    {"CheckCRC", "Check file CRC", tCheckCRC, {}},
    {"Cancel", "Cancel", tCancel, {}},
    {"File", "File", tFile, {}},
    {"Apply", "Apply", tApply, {}},
    {"Repair", "Repair", tRepair, {}},
    {"Size", "Size", tSize, {}},
    {"Version", "Version", tVersion, {}},
    {"EEtext1", "Turn off receiver by unplugging from main power.", {}, {}, true},
    {"EEtext2", "Turn on receiver.", {}, plain(msg::EEtext2)},
    {"Connectfail", "Connection failed!!!", {}, plain(msg::Connectfail)},
    {"Connected", "Connected OK.", {}, plain(msg::Connected)},
    {"AskErase", "Do you want to clear flash?", {}, plain(msg::AskErase)},
    {"Question", "Question...", {}, plain(msg::Question)},
    {"Sending", "Sending loader file...", {}, plain(msg::Sending)},
    {"LdrLen", "Loader length: %d bytes", {}, plain(msg::LdrLen)},
    {"Sent", "Loader sent OK", {}, plain(msg::Sent)},
    {"NotSent", "Error: Loader not send!!!", {}, plain(msg::NotSent)},
    {"NotWork", "Loader doesn't work correctly. Reset tuner!!!", {}, plain(msg::NotWork)},
    {"NoAnswer", "No answer: baud rate not set!!!", {}, plain(msg::NoAnswer)},
    {"WrongAnswer", "Wrong answer!!!", {}, plain(msg::WrongAnswer)},
    {"NoInfo", "ERROR: Data not recived!!!", {}, plain(msg::NoInfo)},
    {"Sector", "Sector no. %d erased.", {}, plain(msg::Sector)},
    {"SecETimeout", "Sector erase timeout!!!", {}, plain(msg::SecETimeout)},
    {"ReadStart", "Reading started...", {}, plain(msg::ReadStart)},
    {"ReadEnd", "Reading complete.", {}, plain(msg::ReadEnd)},
    {"ReadErr1", "reading error at address", {}, plain(msg::ReadErr1)},
    {"ReadErr2", "Reading error: no ACK!!!", {}, plain(msg::ReadErr2)},
    {"EraseStart", "CHIP ERASE started. This will take below 1 min.", {}, plain(msg::EraseStart)},
    {"EraseOK", "Flash erased successfully", {}, plain(msg::EraseOK)},
    {"EraseErr", "Flash erase timeout!!!", {}, plain(msg::EraseErr)},
    {"ToSmall", "File too small!!!", {}, plain(msg::ToSmall)},
    {"WrStast", "Writting started...", {}, plain(msg::WrStast)},
    {"WrErr1", "Writting error at address", {}, plain(msg::WrErr1)},
    {"WrErr2", "Writting aborted!!!", {}, plain(msg::WrErr2)},
    {"WrErr3", "Flash write timeout", {}, plain(msg::WrErr3)},
    {"WrOk", "Writting finished OK", {}, plain(msg::WrOk)},
    {"Time", "Time", {}, {msg::Time, -1, "  ", ": "}},
    {"BaudRate", "Baud rate set to", {}, plain(msg::BaudRate)},
    {"WrongS", "Wrong size", {}, plain(msg::WrongS)},
    {"Wrong", "Wrong", {}, plain(msg::Wrong)},
    {"WrongF", "Wrong file!!!", {}, plain(msg::WrongF)},
    {"SetMax", "Do you want to set max write size and continue?", {}, {msg::SetMax, msg::ToSmall, "\n", ""}},
    {"Continue", "Do you want to continue?", {}, {msg::Continue, msg::Wrong, " CRC!!!\n", ""}},
    {"2mb", "You have got only 2MB flash!!!", {}, {msg::TwoMb, msg::WrongF, "\n", ""}},
    // Keys added later come after the first 64, so those keep their order.
    {"Verify", "Verify", tVerify, {}},
    {"Backup", "Backup", tBackup, {}},
    {"EraseFirst", "Erase first", tEraseFirst, {}},
};
// Stops the build when a row is added or lost without this number being changed as well.
static_assert(std::size(rows) == 67, "the catalogue has 67 keys");

// Runs the table over one source of texts (the language file, or the English defaults).
template <class Lookup>
AppliedLanguage applyRows(Lookup&& textOf, bool connectEnabled)
{
    // The message strings start empty, so a slot that no row fills stays empty.
    AppliedLanguage out;
    std::vector<std::pair<std::string_view, std::string>> readSoFar;
    // The returned reference may point into readSoFar and holds only until that vector grows, so
    // the captions of a row are built before its own text is appended.
    auto earlier = [&](std::string_view key) -> const std::string& {
        for (const auto& [k, text] : readSoFar)
            if (k == key)
                return text;
        // A key not read yet gives an empty text, which would leave the caption with its suffix
        // alone. It is static because the lambda returns a reference.
        static const std::string none;
        return none;
    };
    for (const Row& row : rows) {
        if (row.infoBar) {
            // With Connect disabled the lookup is not even called, and infoBar stays unset, which
            // differs from being set to an empty text.
            if (connectEnabled)
                out.infoBar = textOf(row);
            continue;
        }
        // Read once for all destinations of the row, so controls that share a key cannot end up
        // with different texts.
        const std::string text = textOf(row);
        for (const CaptionTarget& t : row.captions) {
            // The suffix is the target's own, even when the text is borrowed. In English, Label1
            // of TFInfo gets "Size:" while its GroupBox1 gets "Write size", the text of Wrlen.
            const std::string& base = t.fromKey.empty() ? text : earlier(t.fromKey);
            out.captions.push_back({std::string(t.window), std::string(t.control), base + std::string(t.suffix)});
        }
        readSoFar.emplace_back(row.key, text);
        if (row.slot.slot >= 0) {
            std::string composed;
            // Copied, not moved: the joined slot remains a message of its own, so ToSmall can
            // still be shown without the question that SetMax adds to it.
            if (row.slot.joinAfter >= 0)
                composed = out.messages[row.slot.joinAfter];
            // Under a plain rule glue and tail are empty, and the slot holds the text exactly as
            // read.
            composed.append(row.slot.glue).append(text).append(row.slot.tail);
            out.messages[row.slot.slot] = std::move(composed);
        }
    }
    return out;
}

} // namespace

// Lists the info-bar key and the caption-only keys too. The views point at literals and stay valid
// after the call.
std::vector<std::string_view> catalogueKeys()
{
    std::vector<std::string_view> keys;
    for (const Row& row : rows)
        keys.push_back(row.key);
    return keys;
}

// The match is exact, case included, and an unknown key gives an empty view. The result is the
// bare text without glue or tail: "Time", not "  Time: ".
std::string_view englishText(std::string_view key)
{
    for (const Row& row : rows)
        if (row.key == key)
            return row.english;
    return {};
}

AppliedLanguage applyLanguage(const ProfileFile& languageFile, const std::string& section,
                              bool connectEnabled)
{
    // The default goes in key by key, so a translation that lacks some keys falls back to English
    // for just those. readString loads the file again for each key, so a file edited during an
    // apply can give a mix of old and new texts.
    return applyRows(
        [&](const Row& row) {
            return languageFile.readString(section, std::string(row.key), std::string(row.english));
        },
        connectEnabled);
}

// Uses the same joining as a real apply, so SetMax, Continue and 2mb come out complete here too.
// The captions are built and dropped, and false leaves out the info bar.
MessageTable englishMessages()
{
    return applyRows([](const Row& row) { return std::string(row.english); }, false).messages;
}

std::string formatCount(std::string_view text, long long number)
{
    std::string out;
    const std::string digits = std::to_string(number);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Inserted digits are not scanned again. With 5, "Sector no. %d erased." gives "Sector no.
        // 5 erased." and "%%d" gives "%5"; the length test keeps a '%' at the very end from
        // reading past the text.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd') {
            out += digits;
            // Steps over the 'd'; the loop's own increment moves past the '%'.
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace vkt
