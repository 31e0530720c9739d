#pragma once
// The ways a simulated receiver can misbehave, each switched on by name. New faults get a field
// here and a row in the name table of Faults.cpp.

#include <span>
#include <string>
#include <string_view>

namespace vkt::sim {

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

    bool operator==(const Faults&) const = default;
};

struct FaultName {
    std::string_view name;
    std::string_view help;
    int defaultNumber;                 // for "name" without "=N"; NoNumber: takes none
    void (*apply)(Faults&, int number);

    static constexpr int NoNumber = -1;
};

std::span<const FaultName> faultNames();

// Switches on the fault `request` ("name" or "name=N"). On an unknown name or a bad number it leaves
// `faults` alone, puts the reason in `error` and returns false.
bool applyFault(std::string_view request, Faults& faults, std::string& error);

// One line per fault: name, number, help; for usage texts.
std::string faultHelp();

} // namespace vkt::sim
