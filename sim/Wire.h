#pragma once
// What the simulated wire does to bytes: how long they take at a rate, and what a byte sent at one
// rate looks like to a side that listens at another.

#include <cstdint>

namespace vkt::sim {

// Simulated time runs in nanoseconds so that byte times at every rate add up without drift.
using Nanos = int64_t;
constexpr Nanos NsPerMs = 1'000'000;

// The rate the receiver's UART comes out of reset with, and the one the program opens the line at.
constexpr int PowerOnRate = 19200;

// 8N1: start bit, eight data bits, stop bit.
constexpr int BitsPerByte = 10;

// From the start bit of the first of `count` back-to-back bytes to the stop bit of the last.
constexpr Nanos lineTime(int rate, int64_t count)
{
    return count * BitsPerByte * 1'000'000'000LL / rate;
}

// A byte framed at the wrong rate comes out as some other byte. Which one is fixed per value, so
// traces repeat; it is never the original, never ASCII (every byte of the monitors' dialogues, the
// loader's texts and the rate codes is ASCII) and never 0xFF (the program's filler), so a wrong
// rate can never pass for a prompt, an '@', a '*', an "OK" or an echo. Binary bytes, such as the
// chip's codes, can come out as any value from 0x80 up.
uint8_t garble(uint8_t byte);

} // namespace vkt::sim
