#pragma once
// The message catalogue: every translatable text, its English default, and where an applied
// language puts it (control captions in the windows, or a slot of the message table).
//
// A language is a section of language.ini. Applying one reads the keys of the table in order,
// each with its English text as the default, and yields the captions to set and the 40 texts of
// the message table. Translations are data: they are never used as a format; the only
// placeholder is "%d", which formatCount replaces.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkt {

class ProfileFile;

// Slots of the message table, by key.
namespace msg {
enum Slot : int {
    EEtext2 = 0, Connectfail, Connected, AskErase, Question, Sending, LdrLen, Sent, NotSent,
    NotWork, NoAnswer, WrongAnswer, NoInfo, Sector, SecETimeout, ReadStart, ReadEnd, ReadErr1,
    ReadErr2, EraseStart, EraseOK, EraseErr, ToSmall, WrStast, WrErr1, WrErr2, WrErr3, WrOk,
    Time, BaudRate, WrongS, Wrong, WrongF, SetMax, Continue, TwoMb,
    Count = 40
};
}

using MessageTable = std::array<std::string, msg::Count>;

// One caption a language sets: the control `control` of the window whose object name is
// `window` (an empty control means the window's own title) gets the text followed by `suffix`.
// With `fromKey` set, the text is the one this apply read earlier for that key.
struct CaptionTarget {
    std::string_view window;
    std::string_view control;
    std::string_view suffix;
    std::string_view fromKey = {};
};

struct AppliedLanguage {
    struct Caption {
        std::string window;
        std::string control;
        std::string text;
    };
    std::vector<Caption> captions;     // in the order they are set
    MessageTable messages;             // slots 36..39 stay empty
    std::optional<std::string> infoBar;
};

// Every key of the catalogue in the order an apply reads them (65 keys).
std::vector<std::string_view> catalogueKeys();
std::string_view englishText(std::string_view key);

// Reads `section` of the language file (a missing file or section gives English throughout).
// The info-bar text is read only when Connect is still enabled.
AppliedLanguage applyLanguage(const ProfileFile& languageFile, const std::string& section,
                              bool connectEnabled);

// The message texts with every key at its English text.
MessageTable englishMessages();

// Replaces each "%d" of a catalogue text by the number; every other character, '%' included,
// stands as written.
std::string formatCount(std::string_view text, long long number);

} // namespace vkt
