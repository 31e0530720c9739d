/*
 * Takes the link from a freshly started loader to an identified flash chip. The order is fixed by
 * the exchange: the loader's "OK", the rate code and its echo at the old rate, the switch to the
 * new rate, and only then the identification command and its three reply bytes. The codes in the
 * reply are turned into names by two tables, and the names go to the host with the log lines. A
 * step that fails ends the routine, and the later steps are not tried.
 */
#include "link/SetBaudAndIdentify.h"

#include "core/NumberConversion.h"

#include <cstdio>

namespace vkt {
namespace {

struct Named {
    uint16_t code;
    std::string_view name;
};

constexpr Named manufacturers[] = {
    {0x01, "AMD"},
    {0x04, "FUJITSU"},
    {0x20, "STM (Thomson)"},
    {0xBF, "SST"},
};

constexpr Named devices[] = {
    {0x005B, "M29W800AB (2 MB)"},
    {0x00E3, "M29W040B"},
    {0x2249, "29LV160B (4 MB)"},
    {0x2258, "MBM29F800BA"},
    {0x225B, "29LV800B"},
    {0x22B9, "29LV400T"},
    {0x22BA, "29LV400B"},
    {0x22C4, "29LV160T"},
    {0x22D6, "MBM29F800TA"},
    {0x22DA, "29LV800T"},
    {0x2780, "39xF400A"},
    {0x2781, "39xF800A"},
    {0x2782, "39xF800A"},
    {0x2789, "39xF200A"},
};

std::string_view lookUp(const auto& table, uint16_t code)
{
    // A linear search that returns the first match; a code without an entry yields UnknownChip,
    // which the callers compare against to recognise an unknown chip.
    for (const Named& n : table)
        if (n.code == code)
            return n.name;
    return UnknownChip;
}

constexpr int OkWaitMs = 1500;
constexpr int EchoPolls = 500;
constexpr int ReplyPolls = 500;

} // namespace

std::string_view manufacturerName(uint8_t code) { return lookUp(manufacturers, code); }
std::string_view deviceName(uint16_t code) { return lookUp(devices, code); }

std::string chipName(uint8_t maker, uint16_t device)
{
    const std::string_view makerName = manufacturerName(maker), name = deviceName(device);
    if (makerName == UnknownChip || name == UnknownChip)
        return {};
    return std::string(makerName) + " " + std::string(name);
}

std::string chipFileToken(uint8_t maker, uint16_t device)
{
    const std::string_view name = deviceName(device);
    // The maker's code goes into the token only here; a known device is named by its own entry
    // alone.
    if (name == UnknownChip)
        return "ID" + hexDigits(maker, 2) + hexDigits(device, 4);
    // "M29W800AB (2 MB)" becomes "M29W800AB"; without a blank find gives npos and substr keeps the
    // whole name.
    return std::string(name.substr(0, name.find(' ')));
}

std::array<uint8_t, 4> identificationCommand(const ReceiverModel& model, std::string_view address)
{
    // The text is converted only for a model that uses it, so what stands in the Address field
    // cannot make the other models fail.
    return model.identificationCommand(model.identificationUsesAddress ? strToInt(address) : 0);
}

LinkResult SetBaudAndIdentify(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o)
{
    Line& line = s.line;
    std::string reply;
    const int64_t deadline = line.ticks() + OkWaitMs;
    for (;;) {
        // The text is gathered over the passes because "OK" may arrive split, "O" in one read and
        // "K" in the next. Reading comes before the deadline check, so an answer already waiting
        // still counts.
        reply += line.readText();
        if (reply.find("OK") != std::string::npos)
            break;
        if (line.ticks() >= deadline) {
            s.host.log(s.msg[msg::NotWork]);
            return LinkResult::Failed;
        }
        if (s.check.mustStop())
            return LinkResult::Stopped;
        line.pause(1);
    }

    // Clears what is left of the loader's text, which would otherwise be read as the echo below.
    line.purgeReadWrite();
    // An index outside the table selects row 1 instead of reading past its end.
    const BaudRow& row = BaudRows[(o.baudIndex >= 0 && o.baudIndex < BaudRowCount) ? o.baudIndex : 1];
    line.writeChar(row.code);
    uint8_t echo = 0;
    bool echoed = false;
    for (int polls = 0; polls < EchoPolls && !echoed; ++polls) {
        line.pause(1);
        echoed = line.readChar(echo);
    }
    if (!echoed) {
        s.host.messageBox(ApplicationTitle, s.msg[msg::NoAnswer]);
        return LinkResult::Failed;
    }
    if (echo != row.code) {
        s.host.messageBox(ApplicationTitle, s.msg[msg::WrongAnswer] + "  " + hexDigits(echo, 2));
        return LinkResult::Failed;
    }
    // The line changes rate only after the echo has matched, because the code and its echo travel
    // at the old rate.
    line.setBaudRate(row.rate);
    s.host.log(s.msg[msg::BaudRate] + std::string(row.suffix));
    s.host.enableButton(DeviceButton::Read, true);
    s.host.enableButton(DeviceButton::Write, true);
    s.host.enableButton(DeviceButton::Erase, true);
    if (model.sectorErase)
        s.host.enableButton(DeviceButton::EraseSectors, true);

    // The buttons are already enabled at this point, so a failure from here on leaves them
    // enabled.
    std::array<uint8_t, 4> command{};
    try {
        command = identificationCommand(model, o.address);
    } catch (const ConvertError& e) {
        s.host.errorBox(e.what());
        return LinkResult::Failed;
    }
    line.writeText(std::string_view(reinterpret_cast<const char*>(command.data()), command.size()));
    // Waits without reading until the maker byte and both device bytes are there, so that the
    // three reads below find their bytes.
    for (int polls = 0; polls < ReplyPolls && line.bytesWaiting() < 3; ++polls)
        line.pause(1);
    if (line.bytesWaiting() < 3) {
        s.host.messageBox(ApplicationTitle, s.msg[msg::NoInfo]);
        return LinkResult::Failed;
    }
    uint8_t maker = 0, high = 0, low = 0;
    line.readChar(maker);
    line.readChar(high);
    line.readChar(low);
    // The high byte comes first: 0x22 and 0x5B give 0x225B, the 29LV800B.
    const uint16_t device = static_cast<uint16_t>(high * 256 + low);
    s.host.log("Flash manufacturer code: " + hexDigits(maker, 2) + " - " + std::string(manufacturerName(maker)));
    s.host.log("Flash device code: " + hexDigits(device, 4) + " - " + std::string(deviceName(device)));
    s.host.chipIdentified({chipName(maker, device), chipFileToken(maker, device)});
    if (device == TwoMegabyteDevice)
        s.host.setTwoMegabyteMark();
    return LinkResult::Ready;
}

} // namespace vkt
