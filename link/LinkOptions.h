#pragma once
// The choices of the main window a connection works with, taken when Connect is pressed.

#include <cstdint>
#include <string>

namespace vkt {

struct ConnectOptions {
    int portNumber = 1;          // COM1..COM5
    int modelIndex = 0;          // 0 VKT6010, 1 VKR3010 (the combo may also hold -1)
    int baudIndex = 1;           // 0..3: 19200, 38400, 57600, 115200
    std::string address;         // the Address field's text, converted when the VKR3010 needs it
    std::string folder;          // where the loader files are
};

} // namespace vkt
