#pragma once
// vktflash.ini: the choices of the main window loaded at start and saved at close, the three
// poll limits the device routines read at their moment, and the checks of the address and
// length fields.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vkt {

class ProfileFile;

inline constexpr const char* SettingsFileName = "vktflash.ini";
inline constexpr const char* LanguageFileName = "language.ini";

// The fields as the main window holds them: combo indexes (-1 = nothing chosen) and texts.
struct MainSettings {
    int portIndex = 0;          // Port/Com = index + 1
    int baudIndex = 1;          // Port/BaudRate
    std::string delay = "1";    // Port/Delay, a text when loaded, an integer when saved
    std::string address = "0xB0000000";
    std::string writeLength = "0x100000";
    std::string readLength = "0x100000";
    bool autoSize = false;
    bool checkCrc = false;
    bool verify = true;         // RW/Verify: read a write back and compare
    bool backup = true;         // RW/Backup: read what an erase destroys into a backup file first
    int languageIndex = 1;      // General/Language
    int tunerIndex = 1;         // General/Tuner
    std::string lastDir;        // General/LastDir: where the file dialogs start; empty: none
};

// `xxxCount` are the sizes of the combos' lists: a stored index outside one gives -1.
struct ComboSizes {
    int ports = 5;
    int baudRates = 4;
    int languages = 0;
    int tuners = 2;
};

MainSettings loadSettings(const ProfileFile& file, const ComboSizes& sizes);

// Writes the keys in the order Port (Com, BaudRate, Delay), General (Language, Tuner, LastDir),
// RW (WrLen, RdLen, Address, AutoSize, CheckCRC, Verify, Backup). LastDir is written only when there is
// one and it reads back as it was written: a folder name with a line break (or blanks at its
// ends, or quotes round it) would otherwise come back as another folder, or as keys of its own. A Delay text that is no integer throws
// ConvertError after Com and BaudRate are written; a file that cannot be written throws
// ProfileWriteError at the first key.
void saveSettings(ProfileFile& file, const MainSettings& s);

// The code page of a language.ini that is neither UTF-8 nor marked, outside Windows:
// [Language] Codepage, read only, never written; 1252 when absent.
int languageCodePage(const ProfileFile& file);

// Poll limits, read from the file each time they are needed; the program never writes them.
enum class PollLimit { ChipErase, SectorErase, WriteBlock };
int32_t readPollLimit(const ProfileFile& file, PollLimit which);

// The exit checks of the address and length fields. nullopt: the text does not convert and
// the caller puts the field's fallback text in and says "Wrong value!!!". Otherwise the text
// the field is to hold: as typed when already aligned, else "0x" and the aligned value in hex.
std::optional<std::string> checkAlignedField(std::string_view text, int32_t alignment);

inline constexpr int32_t AddressAlignment = 4;
inline constexpr int32_t WriteLengthAlignment = 1024;
inline constexpr const char* WrongValueText = "Wrong value!!!";

} // namespace vkt
