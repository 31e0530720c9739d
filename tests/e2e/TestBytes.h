#pragma once
// Bytes with no pattern a receiver or the program would make of its own, the same for a seed.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vkt::test {

inline std::string randomBytes(std::size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

} // namespace vkt::test
