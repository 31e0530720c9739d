#include "sim/Wire.h"

namespace vkt::sim {

uint8_t garble(uint8_t byte)
{
    // 127 slots from 0x80 to 0xFE; a stride prime to 127 spreads neighbouring values apart.
    constexpr int Slots = 0x7F;
    int slot = (byte * 37 + 11) % Slots;
    if (0x80 + slot == byte)
        slot = (slot + 1) % Slots;
    return static_cast<uint8_t>(0x80 + slot);
}

} // namespace vkt::sim
