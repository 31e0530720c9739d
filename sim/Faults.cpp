/*
 * Turns text requests such as "read-pause=2" into settings in a Faults, driven by one table that
 * also feeds the help text. applyFault splits the request at the '=', finds the row by name,
 * checks the number against that row and then calls the row's setter. Requests add up in the same
 * Faults, and where two of them set the same field the later one wins. Chip codes have a parser of
 * their own, which reads hexadecimal with or without a prefix.
 */
#include "sim/Faults.h"

#include <algorithm>
#include <charconv>

namespace vkt::sim {

namespace {

// Can't be mistaken for a real number: applyFault refuses negative ones, while 0 is a valid
// default that means the first block or byte.
constexpr int NoNumber = FaultName::NoNumber;

// Each row gives the name, the help, the number used without "=N", the setter and, where INT_MAX
// is too much, the largest number taken. The setters capture nothing, which lets them convert to
// the plain function pointer in FaultName. The default number here is not the field's initial
// value in Faults: "read-pause" alone pauses for the field's 1000 ms, while adding "read-pause-ms"
// without a number makes it 3000.
constexpr FaultName Names[] = {
    {"no-prompt", "never answer the spaces", NoNumber,
     [](Faults& f, int) { f.noPrompt = true; }},
    {"lower-prompt", "prompt \"ready>\" in lower case", NoNumber,
     [](Faults& f, int) { f.lowerCasePrompt = true; }},
    {"id-length", "VKR3010: answer '1' CR with N bytes", 40,
     [](Faults& f, int n) { f.idReplyLength = n; }},
    {"short-id", "VKR3010: answer '1' CR with 20 bytes", NoNumber,
     [](Faults& f, int) { f.idReplyLength = 20; }},
    {"partial-id", "VKR3010: answer '1' CR with 32 bytes", NoNumber,
     [](Faults& f, int) { f.idReplyLength = 32; }},
    {"no-phil", "VKR3010: answer without the maker's name", NoNumber,
     [](Faults& f, int) { f.idWithoutPhil = true; }},
    {"lower-phil", "VKR3010: maker's name only in lower case", NoNumber,
     [](Faults& f, int) { f.idPhilLowerCase = true; }},
    {"silent-after-0", "VKT6010: no '@' after '0' CR", NoNumber,
     [](Faults& f, int) { f.silentAfterZeroCr = true; }},
    {"silent-after-crlf", "VKT6010: no '@' after CR LF at 38400", NoNumber,
     [](Faults& f, int) { f.silentAfterCrLf = true; }},
    {"silent-after-flsh", "VKT6010: no '@' after \"FLSH\" CR", NoNumber,
     [](Faults& f, int) { f.silentAfterFlsh = true; }},
    {"noise-before-at", "VKT6010: N junk bytes before every '@'", 8,
     [](Faults& f, int n) { f.noiseBeforeAt = n; }},
    {"stop-acks", "VKT6010: only the first N loader records get their '*'", 2,
     [](Faults& f, int n) { f.ackedRecords = n; }},
    {"no-bracket", "VKR3010: no ']' after '4' LF", NoNumber,
     [](Faults& f, int) { f.noBracket = true; }},
    {"no-space", "VKR3010: no space after the ']'", NoNumber,
     [](Faults& f, int) { f.noSpace = true; }},
    {"silent-loader", "the loader never announces itself (no \"m...\")", NoNumber,
     [](Faults& f, int) { f.silentLoader = true; }},
    {"long-banner", "the loader prints N more bytes of text before its \"m...\"", 2500,
     [](Faults& f, int n) { f.bannerBytes = n; }, 1 << 20},
    {"no-ok", "the loader never answers CR with \"OK\"", NoNumber,
     [](Faults& f, int) { f.noOk = true; }},
    {"no-echo", "the loader does not echo the rate code", NoNumber,
     [](Faults& f, int) { f.noEcho = true; }},
    {"wrong-echo", "the loader echoes byte N instead of the rate code", 0x9A,
     [](Faults& f, int n) { f.wrongEcho = n; }, 0xFF},
    {"short-chip-id", "the loader answers the identification with 2 bytes", NoNumber,
     [](Faults& f, int) { f.chipIdBytes = 2; }},
    {"chip-id-bytes", "the loader answers the identification with N bytes", 4,
     [](Faults& f, int n) { f.chipIdBytes = n; }, 64},
    {"chip-2mb", "a 2 MB chip: 0x20:0x005B", NoNumber,
     [](Faults& f, int) { f.chip = {0x20, 0x005B}; }},
    {"chip-unknown", "a chip of no known maker and type: 0xC2:0x00A8", NoNumber,
     [](Faults& f, int) { f.chip = {0xC2, 0x00A8}; }},
    {"read-bad-check", "read: wrong check byte on block N, the first time it goes out", 0,
     [](Faults& f, int n) { f.readBadCheckBlock = n; }},
    {"read-bad-check-always", "read: wrong check byte on block N every time", 0,
     [](Faults& f, int n) {
         // Shares its block field with read-bad-check, which does not clear the flag below: a
         // later "read-bad-check=3" moves the fault to block 3 and it still strikes every time.
         f.readBadCheckBlock = n;
         f.readBadCheckAlways = true;
     }},
    {"read-pause", "read: silence before block N, once (read-pause-ms long)", 0,
     [](Faults& f, int n) { f.readPauseBlock = n; }},
    {"read-pause-ms", "read: the silence of read-pause lasts N ms", 3000,
     [](Faults& f, int n) { f.readPauseMs = n; }},
    {"read-silent", "read: nothing from block N on, nor in later reads; 'X' still ends the read", 0,
     [](Faults& f, int n) { f.readSilentFromBlock = n; }},
    {"read-cut", "read: block N stops half-way the first time, without check byte", 0,
     [](Faults& f, int n) { f.readCutBlock = n; }},
    {"read-extra", "read: N bytes 0x00 after the last block", 4,
     [](Faults& f, int n) { f.readExtraBytes = n; }, 4096},
    {"read-lose-ack", "read: the '+' after block N never reaches the loader (once)", 0,
     [](Faults& f, int n) { f.readLoseAckBlock = n; }},
    {"read-lose-block", "read: block N+1 is lost on the wire after the '+' (once)", 0,
     [](Faults& f, int n) { f.readLoseBlockAfter = n; }},
    {"write-f", "write: block N answered with 'F' (write-f-times times)", 0,
     [](Faults& f, int n) { f.writeFBlock = n; }},
    {"write-f-times", "write: how many times write-f answers 'F'", 2,
     [](Faults& f, int n) { f.writeFTimes = n; }},
    {"write-t", "write: block N answered with 'T'", 0,
     [](Faults& f, int n) { f.writeTBlock = n; }},
    {"write-no-w", "write: block N gets its 'A' and never its 'W'", 0,
     [](Faults& f, int n) { f.writeNoWBlock = n; }},
    {"write-corrupt", "write: block N answered 'A' 'W', programmed four bytes round (or one bit off)", 0,
     [](Faults& f, int n) { f.writeCorruptBlock = n; }},
    {"erase-silent", "chip erase: the flash is erased, no byte says so", NoNumber,
     [](Faults& f, int) { f.chipEraseSilent = true; }},
    {"sector-erase-silent", "sector erase: the sector is erased, no byte says so", NoNumber,
     [](Faults& f, int) { f.sectorEraseSilent = true; }},
    {"slow-erase", "every erase takes N ms", 5000,
     [](Faults& f, int n) { f.slowEraseMs = n; }},
    {"wire-late", "wire: the receiver's byte N and all after it arrive wire-late-us later", 0,
     [](Faults& f, int n) { f.wireLateAt = n; }},
    {"wire-late-us", "wire: how many microseconds wire-late holds the bytes back", 100000,
     [](Faults& f, int n) { f.wireLateUs = n; }, 60'000'000},
    {"wire-copy", "wire: after the receiver's byte N its last wire-copy-bytes bytes come again", 1024,
     [](Faults& f, int n) { f.wireCopyAt = n; }},
    {"wire-copy-bytes", "wire: how many bytes wire-copy repeats (1025: a block and its check byte)", 512,
     [](Faults& f, int n) { f.wireCopyBytes = n; }, 4096},
    {"wire-copy-us", "wire: the copy comes N microseconds after the original (0: right behind)", 50000,
     [](Faults& f, int n) { f.wireCopyUs = n; }, 60'000'000},
    {"wire-run", "wire: a run of wire-run-length bytes wire-run-byte arrives before the receiver's byte N", 0,
     [](Faults& f, int n) { f.wireRunAt = n; }},
    {"wire-run-length", "wire: how long the run of wire-run is", 1025,
     [](Faults& f, int n) { f.wireRunLength = n; }, 1 << 20},
    {"wire-run-byte", "wire: the byte the run of wire-run is made of", 0xFF,
     [](Faults& f, int n) { f.wireRunByte = n; }, 0xFF},
    {"wire-lose", "wire: the receiver's byte N never arrives", 0,
     [](Faults& f, int n) { f.wireLoseAt = n; }},
    {"wire-change", "wire: the receiver's byte N arrives with the bits of wire-change-mask flipped", 0,
     [](Faults& f, int n) { f.wireChangeAt = n; }},
    {"wire-change-mask", "wire: the bits wire-change flips (1 to 255)", 0x80,
     [](Faults& f, int n) { f.wireChangeMask = n; }, 0xFF},
    {"host-lose", "wire: the host's byte N never reaches the receiver", 0,
     [](Faults& f, int n) { f.hostLoseAt = n; }},
    {"host-change", "wire: the host's byte N reaches the receiver with its lowest bit flipped", 0,
     [](Faults& f, int n) { f.hostChangeAt = n; }},
    {"drop-plus", "wire: the host's '+' number N (from 0) never reaches the receiver", 0,
     [](Faults& f, int n) { f.dropPlus = n; }},
    {"drop-again", "wire: the host's 'N' number N (from 0) never reaches the receiver", 0,
     [](Faults& f, int n) { f.dropAgain = n; }},
    {"drop-stop", "wire: the host's 'X' number N (from 0) never reaches the receiver", 0,
     [](Faults& f, int n) { f.dropStop = n; }},
};

// Decimal, or hexadecimal after "0x"; nothing else around it.
template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    int base = 10;
    // from_chars does not accept a "0x" itself, so the prefix is taken off first. A bare "0x" is
    // too short for this test, stays decimal and fails at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars skips no leading blanks, stops at the first character that doesn't fit and
    // reports a value too large for T. Comparing `end` with the end of the text is what refuses
    // "12k", where it would otherwise deliver 12.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

} // namespace

// The span points into the constant table, so it stays valid for the whole run and keeps the
// table's order.
std::span<const FaultName> faultNames()
{
    return Names;
}

bool applyFault(std::string_view request, Faults& faults, std::string& error)
{
    // Without a '=' this is npos, and substr then takes the whole request as the name.
    const size_t eq = request.find('=');
    const std::string_view name = request.substr(0, eq);
    for (const FaultName& f : Names) {
        if (f.name != name)
            continue;
        int number = f.defaultNumber;
        if (eq != std::string_view::npos) {
            const std::string_view text = request.substr(eq + 1);
            // Even a well-formed number is refused here, so "no-ok=1" is an error and not a way to
            // say "on".
            if (f.defaultNumber == NoNumber) {
                error = "fault " + std::string(name) + " takes no number";
                return false;
            }
            // An empty number ("id-length=") ends here, and so does one too large for an int,
            // which therefore gets this message and not the one about the row's limit.
            if (!parseNumber(text, number) || number < 0) {
                error = "fault " + std::string(name) + ": not a count: " + std::string(text);
                return false;
            }
            // The limit itself is allowed: "wrong-echo=0xFF" gives 255 and passes,
            // "wrong-echo=256" is refused.
            if (number > f.maxNumber) {
                error = "fault " + std::string(name) + ": " + std::string(text) + " is above " +
                        std::to_string(f.maxNumber);
                return false;
            }
        }
        // The first write to `faults`; each error return comes before it, which keeps the promise
        // that a refused request changes nothing. `error` is left as it was on success.
        f.apply(faults, number);
        return true;
    }
    error = "unknown fault: " + std::string(name);
    return false;
}

bool parseChipId(std::string_view text, ChipId& chip, std::string& error)
{
    // Base 16 applies with or without the prefix, unlike in parseNumber: "20" is 0x20 here. As the
    // value is unsigned, from_chars takes no minus sign.
    auto hex = [](std::string_view part, unsigned& value) {
        if (part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X'))
            part.remove_prefix(2);
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
        return !part.empty() && ec == std::errc() && end == part.data() + part.size();
    };
    const size_t colon = text.find(':');
    unsigned maker = 0;
    unsigned device = 0;
    // The colon has to be tested first: with npos, colon + 1 wraps to 0 and both halves would be
    // the whole text, so "5B" would pass as maker and device alike. A second colon lands in the
    // device part and fails there.
    if (colon == std::string_view::npos || !hex(text.substr(0, colon), maker) ||
        !hex(text.substr(colon + 1), device)) {
        error = "not a chip as 0xMM:0xDDDD: " + std::string(text);
        return false;
    }
    // Checked while the values are still wide, because the casts below would cut them silently: a
    // maker of 0x120 would become 0x20.
    if (maker > 0xFF || device > 0xFFFF) {
        error = "chip codes too large (maker 0xFF, device 0xFFFF at most): " + std::string(text);
        return false;
    }
    chip = {static_cast<uint8_t>(maker), static_cast<uint16_t>(device)};
    return true;
}

std::string faultHelp()
{
    std::string text;
    for (const FaultName& f : Names) {
        std::string left = "  " + std::string(f.name);
        if (f.defaultNumber != NoNumber)
            left += "[=N]";
        // Pads the name to a column of 24, or to one space past a longer one, so name and help
        // never touch. "no-prompt" takes 11 characters and is filled to 24;
        // "read-bad-check-always[=N]" takes 27 with its indent and becomes 28.
        left.resize(std::max<size_t>(left.size() + 1, 24), ' ');
        text += left + std::string(f.help) + "\n";
    }
    return text;
}

} // namespace vkt::sim
