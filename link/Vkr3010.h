#pragma once
// The VKR3010's own steps: its boot-monitor dialogue (a banner that names the maker), its loader
// upload as one stream under CTS pacing, its identification command at the Address field's bank,
// and the two CRs it needs inside the Exit sequence.

#include "link/LinkOptions.h"
#include "link/LoaderFile.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"

#include <array>
#include <cstdint>
#include <string>

namespace vkt {

ConnectResult Dialogue3010(LinkSession& s);

// The upload: '4' LF, the monitor's "] ", the length, then the whole file as one stream; once the
// output queue has emptied, CR.
LinkResult UploadLoader3010(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o);

SendResult SendLoaderFile3010(LinkSession& s, const std::string& path);

// A0, bits 16 to 23 of `address`, 00, 00.
std::array<uint8_t, 4> identificationCommand3010(int32_t address);

// CR, 8 Delays, CR, 80 Delays.
void ExitSteps3010(Line& line, int d);

} // namespace vkt
