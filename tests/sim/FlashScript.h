#pragma once
// The host end for the flash commands: a loader running at 115200 over a SimLine, a chip with
// content the tests know, and the command bytes as the program sends them (one 1 ms pause after
// each address and length byte).

#include "UploadScript.h"

#include "sim/NorFlash.h"
#include "support/SimBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vkt::sim::test {

using vkt::test::be32;

// Content no pattern of the model makes: byte i of the chip is known to the test alone.
inline constexpr vkt::test::BytePattern KnownPattern{7u, 10u, 0x5Au};

inline uint8_t knownByte(uint32_t offset) { return KnownPattern.at(offset); }
inline std::string knownBytes(uint32_t offset, uint32_t count) { return KnownPattern.bytes(offset, count); }

inline uint8_t xorOf(std::string_view bytes)
{
    uint8_t x = 0;
    for (char c : bytes)
        x ^= static_cast<uint8_t>(c);
    return x;
}

// The four check bytes of a write block, worked out here on their own.
inline std::string writeChecks(std::string_view block)
{
    std::string check(4, '\0');
    for (size_t k = 0; k < 4; ++k)
        for (size_t i = k; i < block.size(); i += 4)
            check[k] = static_cast<char>(check[k] ^ block[i]);
    return check;
}

struct FlashBench {
    explicit FlashBench(Model model = Model::VKT6010, Faults faults = {}, Timing timing = {}) : b(model, faults, timing)
    {
        ok = b.ok;
        if (!ok)
            return;
        b.line.writeChar(0x0F);
        ok = b.host.nextByte(500) == 0x0F;
        b.line.setBaudRate(115200);
        b.rx.flash().load(KnownPattern.content(b.rx.flash().size()));
    }

    NorFlash& flash() { return b.rx.flash(); }

    // The command byte, then four-byte numbers, each byte followed by a 1 ms pause.
    void command(char op, std::optional<uint32_t> address = {}, std::optional<uint32_t> length = {})
    {
        b.line.writeChar(static_cast<uint8_t>(op));
        b.line.pause(2);
        for (const std::optional<uint32_t>& n : {address, length})
            if (n)
                for (char c : be32(*n)) {
                    b.line.writeChar(static_cast<uint8_t>(c));
                    b.line.pause(1);
                }
    }

    void send(std::string_view bytes) { b.line.writeText(bytes); }

    // What comes within `limitMs` 1 ms polls, stopping early once `count` bytes are there.
    std::string collect(size_t count, int limitMs)
    {
        std::string got;
        for (int ms = 0; ms < limitMs && got.size() < count; ++ms) {
            b.line.pause(1);
            got += b.line.readText();
        }
        return got;
    }

    // Everything that comes within `ms`.
    std::string quiet(int ms) { return collect(SIZE_MAX, ms); }

    // The loader takes commands: the identification is answered with the chip's three codes.
    bool answersIdentification()
    {
        b.line.readText();
        b.line.writeText(b.rx.model() == Model::VKT6010 ? std::string("\xB0\0\0\0", 4) : std::string("\xA0\x80\0\0", 4));
        return collect(3, 200).size() == 3;
    }

    LoaderBench b;
    bool ok = false;
};

} // namespace vkt::sim::test
