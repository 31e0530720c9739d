#pragma once
// A flash loader command that goes on after its own bytes (read, write): it takes the host's bytes
// until it is over. The loader asks it about every byte before looking for a new command.

#include "sim/Firmware.h"

#include <cstdint>

namespace vkt::sim {

class LoaderDialogue {
public:
    enum class Result {
        Taken,     // the byte was the dialogue's
        Over,      // the byte was the dialogue's, and it has ended
        NotMine,   // it has ended before this byte, which may start the next command
    };

    virtual ~LoaderDialogue() = default;
    virtual Result byteIn(uint8_t byte, Board& board) = 0;
    // The next command's first byte would be taken as the dialogue's own.
    virtual bool holdsTheLine() const = 0;
};

// Four bytes, most significant first.
inline uint32_t bigEndian32(const char* bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[i]);
    return value;
}

} // namespace vkt::sim
