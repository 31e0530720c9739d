#pragma once
// Connect: prompt the boot monitor with a space every 250 ms until it answers "READY>", then
// hold the model's dialogue with it, upload the model's loader, switch the rate and identify.

#include "link/LinkOptions.h"
#include "link/ReceiverModel.h"
#include "link/Session.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vkt {

// Finds "READY>" in a byte stream: the last six bytes received, compared without regard to
// letter case, so the prompt may come split over several reads.
class PromptMatcher {
public:
    static constexpr std::string_view Prompt = "READY>";
    bool push(uint8_t byte);
    void reset();

private:
    std::array<uint8_t, 6> last_{};
    std::size_t count_ = 0;
};

inline constexpr int PromptIntervalMs = 250;
inline constexpr uint32_t ConnectedColour = 0xC8C8C8;

// The whole of Connect: the handshake, then the model's loader upload, the rate switch and the
// identification of the flash.
[[nodiscard]] ConnectResult Connect(LinkSession& s, const ReceiverModel& model, const ConnectOptions& o);

// Connect up to the monitor's dialogue: info bar, port, prompting, the dialogue of the model,
// and on success the "Connected OK." line and the grey info bar. `portNumber` is used when the
// port is closed.
ConnectResult Handshake(LinkSession& s, int portNumber, const ReceiverModel& model);

// The line of ours that follows a failed dialogue: what the user should check.
std::string connectFailureHint(const ReceiverModel& model);

// False: stopped before the prompt came.
bool PromptForMonitor(LinkSession& s);

} // namespace vkt
