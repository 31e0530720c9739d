#pragma once
// After the loader runs: wait for its "OK", move the line to the chosen rate, enable the device
// buttons and ask which flash chip is fitted.

#include "link/LinkOptions.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vkt {

std::string_view manufacturerName(uint8_t code);
std::string_view deviceName(uint16_t code);
// What the tables above name a code they do not hold.
inline constexpr std::string_view UnknownChip = "Unknown";
// "AMD 29LV800B": maker and device; empty when either code is unknown.
std::string chipName(uint8_t maker, uint16_t device);
// The chip's short name for file names: the device's name up to its first blank ("29LV160B"),
// or "ID" and the two codes in hex for a device the table does not know ("ID01ABCD").
std::string chipFileToken(uint8_t maker, uint16_t device);
inline constexpr uint16_t TwoMegabyteDevice = 0x005B;

// The model's four bytes that ask for the chip's codes, the Address field converted when the model
// needs it. Throws ConvertError when it does not convert.
std::array<uint8_t, 4> identificationCommand(const ReceiverModel& model, std::string_view address);

LinkResult SetBaudAndIdentify(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o);

} // namespace vkt
