#pragma once
// The device commands start from the choices the window saved in vktflash.ini, so the command
// line talks to the receiver the way the window last did: port, baud rate, Delay, model and
// address. A choice the file does not hold (or holds out of range) is the window's own default;
// the address is the model's own then. Options on the command line override each.

#include "link/ReceiverModel.h"

#include <string>

namespace vkt {

class ProfileFile;

struct DeviceDefaults {
    std::string port = "COM1";
    const ReceiverModel* model = nullptr;
    int baudIndex = 1;
    int delay = 1;
    // A saved Delay above MaxDelayMs: the conversion's error, for a command without --delay.
    std::string delayRefusal;
    std::string address;   // for `model`; another model chosen by option takes its own
};

DeviceDefaults deviceDefaults(const ProfileFile& settings);

} // namespace vkt
