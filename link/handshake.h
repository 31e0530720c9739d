#pragma once
// Connect: prompt the boot monitor with a space every 250 ms until it answers "READY>", then
// hold the model's dialogue with it.

#include "link/Host.h"
#include "link/LinkOptions.h"
#include "link/Line.h"
#include "shell/catalogue.h"

#include <array>
#include <cstdint>

namespace vkt {

// Everything a device routine works with.
struct LinkSession {
    Line& line;
    Host& host;
    CheckPoint& check;
    const MessageTable& msg;
};

// Model index 1 is the VKR3010; every other index is treated as the VKT6010.
enum class Model { VKT6010, VKR3010 };
constexpr Model modelFromIndex(int index) { return index == 1 ? Model::VKR3010 : Model::VKT6010; }

enum class ConnectResult { Connected, Ready, Failed, Stopped, PortFailed };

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

// Connect up to the monitor's dialogue: info bar, port, prompting, the dialogue of the model,
// and on success the "Connected OK." line and the grey info bar. `portNumber` is used when the
// port is closed.
ConnectResult Handshake(LinkSession& s, int portNumber, Model model);

// The whole of Connect: the handshake, then the loader upload, the rate switch and the
// identification of the flash.
ConnectResult bConnectClick(LinkSession& s, const ConnectOptions& o);

// The parts, in the order Connect runs them.
bool PromptForMonitor(LinkSession& s);                 // false: stopped before the prompt came
ConnectResult Dialogue3010(LinkSession& s);
ConnectResult Dialogue6010(LinkSession& s);
// Reads one byte a poll until '@'; false when more than `limit` polls passed.
bool WaitForAt(Line& line, int limit);
// Reads and discards the bytes waiting at this moment.
void Drain(Line& line);

} // namespace vkt
