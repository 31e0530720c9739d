#pragma once
// Bytes the simulator tests build on their own: faults by name, flash content no pattern of the
// receiver makes, and numbers as the wire carries them (most significant byte first).

#include "sim/Faults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vkt::test {

// The faults of the simulator's names; a name it does not know fails the test.
inline sim::Faults faultsNamed(std::initializer_list<const char*> names)
{
    sim::Faults f;
    for (const char* name : names) {
        std::string error;
        EXPECT_TRUE(sim::applyFault(name, f, error)) << error;
    }
    return f;
}

// Content known to the test alone: byte i is (i * factor) ^ (i >> shift) ^ mask.
struct BytePattern {
    uint32_t factor;
    unsigned shift;
    uint8_t mask;

    uint8_t at(uint32_t offset) const { return static_cast<uint8_t>((offset * factor) ^ (offset >> shift) ^ mask); }

    std::string bytes(uint32_t offset, uint32_t count) const
    {
        std::string out(count, '\0');
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<char>(at(offset + i));
        return out;
    }

    // A whole chip of it, from offset 0.
    std::vector<uint8_t> content(size_t size) const
    {
        std::vector<uint8_t> out(size);
        for (size_t i = 0; i < size; ++i)
            out[i] = at(static_cast<uint32_t>(i));
        return out;
    }
};

inline std::string be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

} // namespace vkt::test
