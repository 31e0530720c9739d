/*
 * Copies the main window's choices between an INI file and a plain struct, one key at a time, and
 * rounds the text of number fields to a multiple. Loading turns a list index that does not fit
 * into -1, so the window gets a valid index or nothing chosen. Saving makes a separate file write
 * for each key, so a failure part-way leaves the keys before it already changed.
 */
#include "core/Settings.h"

#include "core/CodePages.h"
#include "core/NumberConversion.h"
#include "core/ProfileFile.h"

namespace vkt {
namespace {

// With a count of 0 every stored number gives -1.
int indexIn(int value, int count) { return value >= 0 && value < count ? value : -1; }

struct PollKey {
    PollLimit which;
    const char* key;
    int32_t def;
};

constexpr PollKey pollKeys[] = {
    {PollLimit::ChipErase, "EraseTimeout", 30000},
    {PollLimit::SectorErase, "ErSectTimeout", 3000},
    {PollLimit::WriteBlock, "WriteTimeout", 10000},
};

} // namespace

MainSettings loadSettings(const ProfileFile& f, const ComboSizes& sizes)
{
    MainSettings s;
    // The file counts ports from 1: with five ports, Com=5 gives index 4, while Com=0 and Com=6
    // give -1.
    s.portIndex = indexIn(f.readInteger("Port", "Com", 1) - 1, sizes.ports);
    s.baudIndex = indexIn(f.readInteger("Port", "BaudRate", 1), sizes.baudRates);
    s.delay = f.readString("Port", "Delay", "1");
    s.address = f.readString("RW", "Address", "0xB0000000");
    s.writeLength = f.readString("RW", "WrLen", "0x100000");
    s.readLength = f.readString("RW", "RdLen", "0x100000");
    s.autoSize = f.readBool("RW", "AutoSize", false);
    s.checkCrc = f.readBool("RW", "CheckCRC", false);
    s.verify = f.readBool("RW", "Verify", true);
    s.backup = f.readBool("RW", "Backup", true);
    s.languageIndex = indexIn(f.readInteger("General", "Language", 1), sizes.languages);
    s.tunerIndex = indexIn(f.readInteger("General", "Tuner", 1), sizes.tuners);
    s.lastDir = f.readString("General", "LastDir", "");
    return s;
}

void saveSettings(ProfileFile& f, const MainSettings& s)
{
    // A portIndex of -1 is stored as 0, which loads as -1 again.
    f.writeInteger("Port", "Com", s.portIndex + 1);
    f.writeInteger("Port", "BaudRate", s.baudIndex);
    f.writeInteger("Port", "Delay", strToInt(s.delay));
    f.writeInteger("General", "Language", s.languageIndex);
    f.writeInteger("General", "Tuner", s.tunerIndex);
    // Tries the write and the read on an empty content in memory, so the real file's own trimming,
    // quote, line and length rules decide and the file is not touched.
    const bool readsBack =
        ProfileFile::valueIn(ProfileFile::withValue("", "General", "LastDir", s.lastDir), "General", "LastDir") ==
        s.lastDir;
    // When this is skipped, a LastDir already in the file stays as it was.
    if (!s.lastDir.empty() && readsBack)
        f.writeString("General", "LastDir", s.lastDir);
    f.writeString("RW", "WrLen", s.writeLength);
    f.writeString("RW", "RdLen", s.readLength);
    f.writeString("RW", "Address", s.address);
    f.writeBool("RW", "AutoSize", s.autoSize);
    f.writeBool("RW", "CheckCRC", s.checkCrc);
    f.writeBool("RW", "Verify", s.verify);
    f.writeBool("RW", "Backup", s.backup);
}

int languageCodePage(const ProfileFile& f)
{
    return f.readInteger("Language", "Codepage", DefaultCodePage);
}

int32_t readPollLimit(const ProfileFile& f, PollLimit which)
{
    for (const PollKey& k : pollKeys)
        if (k.which == which)
            return f.readInteger("RW", k.key, k.def);
    return 0;
}

std::optional<std::string> checkAlignedField(std::string_view text, int32_t alignment)
{
    const std::optional<int32_t> v = tryStrToInt(text);
    if (!v)
        return std::nullopt;
    // The remainder takes the sign of the value, so addresses from 0x80000000 up (negative
    // as 32-bit numbers) move up to the next multiple while smaller ones move down.
    const int32_t r = *v % alignment;
    if (r == 0)
        return std::string(text);
    // With alignment 4, 0x1002 has r = 2 and becomes 0x1000; 0xB0000002 is negative, has r = -2
    // and becomes 0xB0000004.
    return "0x" + toHex(*v - r);
}

} // namespace vkt
