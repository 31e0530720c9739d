#pragma once
// The ways a simulated receiver can misbehave, each switched on by name. New faults get a field
// here and a row in the name table of Faults.cpp.

#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vkt::sim {

// The codes the flash chip gives when the loader asks for them.
struct ChipId {
    uint8_t maker = 0x01;        // AMD
    uint16_t device = 0x2249;    // 29LV160B, 4 MB
    bool operator==(const ChipId&) const = default;
};

struct Faults {
    // Boot monitor, both models.
    bool noPrompt = false;          // the spaces are never answered
    bool lowerCasePrompt = false;   // "ready>" instead of "READY>"

    // VKR3010: the answer to '1' CR.
    int idReplyLength = 40;         // cut or padded to this many bytes
    bool idWithoutPhil = false;     // the maker's name is missing
    bool idPhilLowerCase = false;   // the maker's name only in lower case

    // VKT6010 service mode: the '@' that ends a step never comes.
    bool silentAfterZeroCr = false;   // after '0' CR
    bool silentAfterCrLf = false;     // after CR LF at 38400
    bool silentAfterFlsh = false;     // after "FLSH" CR
    int noiseBeforeAt = 0;            // junk bytes in front of every '@'

    // VKT6010 loader intake.
    int ackedRecords = -1;            // only the first N records get their '*'; -1: all of them

    // VKR3010 loader intake: the answer to '4' LF.
    bool noBracket = false;           // without its ']'
    bool noSpace = false;             // without the space after the ']'

    // The flash loader, both models.
    bool silentLoader = false;        // never announces itself (no "m...")
    int bannerBytes = 0;              // this much more text in its announcement, before "m..."
    bool noOk = false;                // CR is never answered with "OK"
    bool noEcho = false;              // the rate code is not echoed (the rate still changes)
    int wrongEcho = -1;               // echo this byte instead of the rate code; -1: the code
    int chipIdBytes = 3;              // identification answered with this many bytes, 0xFF beyond 3
    ChipId chip;                      // the chip fitted: set by the chip-* names and --chip

    // Read: blocks count from 0 within the range read (a command the host sends for the rest of
    // it counts on); -1 switches a fault off.
    int readBadCheckBlock = -1;       // this block's check byte is wrong...
    bool readBadCheckAlways = false;  // ...every time it goes out; else the first time only
    int readPauseBlock = -1;          // silence before this block, the first time it goes out...
    int readPauseMs = 1000;           // ...for this long
    int readSilentFromBlock = -1;     // nothing from this block on (an 'X' still ends the read)
    int readCutBlock = -1;            // the first time, this block stops half-way, without check byte
    int readExtraBytes = 0;           // this many 0x00 bytes after the last block
    // Once per loader run, counting blocks from 0 within the read command where they strike:
    int readLoseAckBlock = -1;        // the '+' after this block never reaches the loader
    int readLoseBlockAfter = -1;      // the block after this one is lost on the wire after the '+'

    // Write: blocks count from 0 within one write command.
    int writeFBlock = -1;             // this block is answered with 'F'...
    int writeFTimes = 1;              // ...this many times before it is taken
    int writeTBlock = -1;             // this block is answered with 'T'
    int writeNoWBlock = -1;           // this block gets its 'A' and never its 'W'
    int writeCorruptBlock = -1;       // this block is answered as a good one and programmed wrong

    // Erase.
    bool chipEraseSilent = false;     // the chip is erased, the byte that says so never comes
    bool sectorEraseSilent = false;   // the same for every sector erase
    int slowEraseMs = -1;             // every erase takes this long; -1: the chip's own times

    // The wire, both models, either way: what a line, a noisy cable or a buffering adapter does
    // to bytes, wherever they fall in a dialogue. Bytes count from 0 from the moment the faults are
    // set (for vktsim: from its start); each fault strikes once.
    int wireLateAt = -1;              // the receiver's byte N and all after it arrive late...
    int wireLateUs = 0;               // ...by this many microseconds
    int wireCopyAt = -1;              // after the receiver's byte N, its last wireCopyBytes bytes
    int wireCopyBytes = 1025;         // come once more (a block and its check byte: a late copy)...
    int wireCopyUs = 0;               // ...this many microseconds later (0: right behind)
    int wireRunAt = -1;               // a run of wireRunLength bytes wireRunByte arrives before
    int wireRunLength = 16;           // the receiver's byte N (a line held low reads as 0x00s,
    int wireRunByte = 0x00;           // an adapter's idle garbage as 0xFFs)
    int wireLoseAt = -1;              // the receiver's byte N never arrives
    int wireChangeAt = -1;            // the receiver's byte N arrives with the bits of
    int wireChangeMask = 0x01;        // wireChangeMask flipped
    int hostLoseAt = -1;              // the host's byte N never reaches the receiver
    int hostChangeAt = -1;            // the host's byte N reaches it with its lowest bit flipped
    int dropPlus = -1;                // the host's '+' number N (from 0) never reaches the receiver
    int dropAgain = -1;               // the same for its 'N'
    int dropStop = -1;                // the same for its 'X'

    bool wireFaulty() const
    {
        return wireLateAt >= 0 || wireCopyAt >= 0 || wireRunAt >= 0 || wireLoseAt >= 0 || wireChangeAt >= 0;
    }
    bool hostFaulty() const
    {
        return hostLoseAt >= 0 || hostChangeAt >= 0 || dropPlus >= 0 || dropAgain >= 0 || dropStop >= 0;
    }

    bool operator==(const Faults&) const = default;
};

struct FaultName {
    std::string_view name;
    std::string_view help;
    int defaultNumber;                 // for "name" without "=N"; NoNumber: takes none
    void (*apply)(Faults&, int number);
    int maxNumber = INT_MAX;

    static constexpr int NoNumber = -1;
};

std::span<const FaultName> faultNames();

// Switches on the fault `request` ("name" or "name=N", N decimal or hexadecimal after "0x"). On an
// unknown name or a bad number it leaves `faults` alone, puts the reason in `error` and returns false.
bool applyFault(std::string_view request, Faults& faults, std::string& error);

// "0xMM:0xDDDD" (the "0x" may be left out): the maker and device codes of a chip.
bool parseChipId(std::string_view text, ChipId& chip, std::string& error);

// One line per fault: name, number, help; for usage texts.
std::string faultHelp();

} // namespace vkt::sim
