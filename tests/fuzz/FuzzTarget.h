#pragma once
// What every fuzz target shares.
//
// A target is a function that takes any bytes and checks, with FUZZ_CHECK, what must hold for
// them; and a function that makes its small seed corpus. In a fuzz build (VKT_FUZZ_ENGINE) the
// target becomes libFuzzer's entry point and a failed check aborts, so libFuzzer keeps the input;
// `fuzz_<name> --make-seeds DIR` writes the seeds and exits. Without it, the target registers
// itself, a failed check throws FuzzFailure, and tests/fuzzcases replays the seeds and every kept
// input of tests/fuzz/regressions/<name>/ through it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vkt::fuzz {

using Bytes = std::vector<uint8_t>;
using TargetFunction = void (*)(const uint8_t* data, std::size_t size);
using SeedFunction = std::vector<Bytes> (*)();

struct FuzzFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const char* file, int line, const std::string& what);

struct Target {
    const char* name;
    TargetFunction run;
    SeedFunction seeds;
};

// Every target linked into this program (one in a fuzz build).
std::vector<Target>& targets();

struct Registration {
    Registration(const char* name, TargetFunction run, SeedFunction seeds);
};

// Reads the fuzzer's bytes front to back; past the end every read gives zeros or nothing.
class Input {
public:
    Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return size_ - pos_; }
    uint8_t byte()
    {
        return pos_ < size_ ? data_[pos_++] : 0;
    }
    // Little-endian; each byte read in its own statement, so every compiler takes them in order.
    uint16_t u16()
    {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t u32()
    {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    bool flag() { return (byte() & 1) != 0; }
    // Up to `max` bytes, the count taken from the input first.
    Bytes take(std::size_t max)
    {
        const std::size_t wanted = max == 0 ? 0 : u16() % (max + 1);
        const std::size_t n = std::min(wanted, left());
        Bytes out(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return out;
    }
    Bytes rest()
    {
        Bytes out(data_ + pos_, data_ + size_);
        pos_ = size_;
        return out;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace vkt::fuzz

#define FUZZ_CHECK(condition)                                                        \
    do {                                                                             \
        if (!(condition)) ::vkt::fuzz::fail(__FILE__, __LINE__, #condition);         \
    } while (0)

#define FUZZ_CHECK_MSG(condition, message)                                           \
    do {                                                                             \
        if (!(condition)) ::vkt::fuzz::fail(__FILE__, __LINE__, std::string(#condition) + ": " + (message)); \
    } while (0)

#define VKT_FUZZ_CONCAT2(a, b) a##b
#define VKT_FUZZ_CONCAT(a, b) VKT_FUZZ_CONCAT2(a, b)
#define VKT_FUZZ_TARGET(name, run, seeds) \
    static const ::vkt::fuzz::Registration VKT_FUZZ_CONCAT(fuzzRegistration_, __LINE__)(name, run, seeds)
