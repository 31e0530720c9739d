#include "core/Crc32Mpeg2.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VKT_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace vkt {
namespace {

constexpr uint32_t Polynomial = 0x04C11DB7u;

// Table k holds, for each byte value, the register after that byte and k zero bytes: the
// sliced loop then takes eight bytes per step with eight independent look-ups.
using Table = std::array<uint32_t, 256>;

constexpr std::array<Table, 8> makeTables()
{
    std::array<Table, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ Polynomial : c << 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < t.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr std::array<Table, 8> Tables = makeTables();
static_assert(Tables[0][1] == 0x04C11DB7u && Tables[0][255] == 0xB1F740B4u);

// Below this many bytes the folding set-up costs more than it saves.
constexpr std::size_t FoldingThreshold = 256;

#ifdef VKT_CRC_FOLDING

// x^n mod P, the folding constants: a 64-bit half that stands n bits above the end of what is
// left is worth its product with this.
constexpr uint64_t xPowerModP(unsigned n)
{
    uint64_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x100000000ull)
            r ^= 0x100000000ull | Polynomial;
    }
    return r;
}

// The two constants that move a 128-bit block `distance` bits further along: the upper half
// (high lane) stands 64 bits above the lower one. Worked out by the compiler.
template <unsigned distance>
struct FoldBy {
    static constexpr long long high = static_cast<long long>(xPowerModP(distance + 64));
    static constexpr long long low = static_cast<long long>(xPowerModP(distance));
};
#define VKT_FOLD_CONSTANTS(distance) _mm_set_epi64x(FoldBy<distance>::high, FoldBy<distance>::low)

__attribute__((target("pclmul,ssse3"))) inline __m128i foldBlock(__m128i value, __m128i constants)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(value, constants, 0x11),
                         _mm_clmulepi64_si128(value, constants, 0x00));
}

// The register holds the first byte in its top bits, as the CRC's bit order wants.
__attribute__((target("pclmul,ssse3"))) inline __m128i loadBigEndian(const uint8_t* p, __m128i reverse)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3"))) uint32_t foldedImpl(uint32_t running, const uint8_t* p,
                                                             std::size_t n)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);

    // Four lanes of 16 bytes hide the multiplier's latency. The running value enters as an XOR
    // onto the first four message bytes.
    __m128i x0 = _mm_xor_si128(loadBigEndian(p, reverse), _mm_set_epi32(static_cast<int>(running), 0, 0, 0));
    __m128i x1 = loadBigEndian(p + 16, reverse);
    __m128i x2 = loadBigEndian(p + 32, reverse);
    __m128i x3 = loadBigEndian(p + 48, reverse);
    p += 64;
    n -= 64;

    const __m128i by512 = VKT_FOLD_CONSTANTS(512);
    while (n >= 64) {
        x0 = _mm_xor_si128(foldBlock(x0, by512), loadBigEndian(p, reverse));
        x1 = _mm_xor_si128(foldBlock(x1, by512), loadBigEndian(p + 16, reverse));
        x2 = _mm_xor_si128(foldBlock(x2, by512), loadBigEndian(p + 32, reverse));
        x3 = _mm_xor_si128(foldBlock(x3, by512), loadBigEndian(p + 48, reverse));
        p += 64;
        n -= 64;
    }

    __m128i x = _mm_xor_si128(foldBlock(x0, VKT_FOLD_CONSTANTS(384)), foldBlock(x1, VKT_FOLD_CONSTANTS(256)));
    x = _mm_xor_si128(x, foldBlock(x2, VKT_FOLD_CONSTANTS(128)));
    x = _mm_xor_si128(x, x3);

    const __m128i by128 = VKT_FOLD_CONSTANTS(128);
    while (n >= 16) {
        x = _mm_xor_si128(foldBlock(x, by128), loadBigEndian(p, reverse));
        p += 16;
        n -= 16;
    }

    // What is left is congruent to the message so far; its CRC from an empty register is the
    // message's CRC, and the tail goes on from there.
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(x, reverse));
    const uint32_t crc = crc32detail::slicedBy8(0, rest, sizeof rest);
    return crc32detail::slicedBy8(crc, p, n);
}

#undef VKT_FOLD_CONSTANTS

bool detectFolding()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

#endif

} // namespace

const std::array<uint32_t, 256>& crc32mpeg2Table()
{
    return Tables[0];
}

namespace crc32detail {

uint32_t byteTable(uint32_t crc, const uint8_t* data, std::size_t count)
{
    const Table& t = Tables[0];
    for (std::size_t i = 0; i < count; ++i)
        crc = t[((crc >> 24) ^ data[i]) & 0xFF] ^ (crc << 8);
    return crc;
}

uint32_t slicedBy8(uint32_t crc, const uint8_t* p, std::size_t n)
{
    const auto& t = Tables;
    while (n >= 8) {
        crc ^= uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 0xFF] ^ t[5][(crc >> 8) & 0xFF] ^ t[4][crc & 0xFF]
            ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    return byteTable(crc, p, n);
}

bool foldingAvailable()
{
#ifdef VKT_CRC_FOLDING
    static const bool available = detectFolding();
    return available;
#else
    return false;
#endif
}

uint32_t folded(uint32_t running, const uint8_t* data, std::size_t count)
{
#ifdef VKT_CRC_FOLDING
    if (count >= 64 && foldingAvailable())
        return foldedImpl(running, data, count);
#endif
    return slicedBy8(running, data, count);
}

} // namespace crc32detail

uint32_t crc32mpeg2(uint32_t running, const void* data, std::ptrdiff_t count)
{
    if (count <= 0)
        return running;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const auto n = static_cast<std::size_t>(count);
    if (n >= FoldingThreshold && crc32detail::foldingAvailable())
        return crc32detail::folded(running, bytes, n);
    return crc32detail::slicedBy8(running, bytes, n);
}

} // namespace vkt
