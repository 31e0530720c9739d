#include "sim/Faults.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vkt::sim {

namespace {

constexpr int NoNumber = FaultName::NoNumber;

constexpr std::array<FaultName, 11> Names{{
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
}};

} // namespace

std::span<const FaultName> faultNames()
{
    return Names;
}

bool applyFault(std::string_view request, Faults& faults, std::string& error)
{
    const size_t eq = request.find('=');
    const std::string_view name = request.substr(0, eq);
    for (const FaultName& f : Names) {
        if (f.name != name)
            continue;
        int number = f.defaultNumber;
        if (eq != std::string_view::npos) {
            const std::string_view text = request.substr(eq + 1);
            if (f.defaultNumber == NoNumber) {
                error = "fault " + std::string(name) + " takes no number";
                return false;
            }
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size() || number < 0) {
                error = "fault " + std::string(name) + ": not a count: " + std::string(text);
                return false;
            }
        }
        f.apply(faults, number);
        return true;
    }
    error = "unknown fault: " + std::string(name);
    return false;
}

std::string faultHelp()
{
    std::string text;
    for (const FaultName& f : Names) {
        std::string left = "  " + std::string(f.name);
        if (f.defaultNumber != NoNumber)
            left += "[=N]";
        left.resize(std::max<size_t>(left.size() + 1, 24), ' ');
        text += left + std::string(f.help) + "\n";
    }
    return text;
}

} // namespace vkt::sim
