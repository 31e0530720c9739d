/*
 * Checks the conversion of text to 32-bit integers and of integers to hexadecimal text. One
 * parameterised test body runs over three tables, and each row goes through both entry points:
 * tryStrToInt must report a failure as nullopt and strToInt as a ConvertError, so the two cannot
 * drift apart. The remaining tests pin the exact error message and feed the output of toHex back
 * into strToInt.
 */
#include "core/NumberConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vkt {
namespace {

struct ConversionCase {
    const char* text;
    std::optional<int32_t> expected;  // nullopt: the text does not convert
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its text; without
// it the row would print as raw bytes. It must stay in the namespace of ConversionCase.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, FollowsTheFieldRule)
{
    const ConversionCase& c = GetParam();
    EXPECT_EQ(tryStrToInt(c.text), c.expected);
    if (c.expected) {
        EXPECT_EQ(strToInt(c.text), *c.expected);
    } else {
        EXPECT_THROW(strToInt(c.text), ConvertError);
    }
}

constexpr int32_t Min = INT32_MIN;
constexpr int32_t Max = INT32_MAX;

// Both ends of the int32_t range convert, and the next number beyond each fails instead of
// wrapping. The value is limited, not the count of digits: twenty digits with leading zeros still
// give 2147483647.
INSTANTIATE_TEST_SUITE_P(Decimal, Conversion, ::testing::Values(
    ConversionCase{"0", 0},
    ConversionCase{"4096", 4096},
    ConversionCase{"+17", 17},
    ConversionCase{"-17", -17},
    ConversionCase{"-0", 0},
    ConversionCase{"007", 7},
    ConversionCase{"2147483647", Max},
    ConversionCase{"-2147483648", Min},
    ConversionCase{"00000000002147483647", Max},
    ConversionCase{"2147483648", std::nullopt},
    ConversionCase{"-2147483649", std::nullopt},
    ConversionCase{"99999999999999999999", std::nullopt},
    ConversionCase{"+", std::nullopt},
    ConversionCase{"-", std::nullopt},
    ConversionCase{"+-1", std::nullopt},
    ConversionCase{"1.5", std::nullopt},
    ConversionCase{"1e3", std::nullopt},
    ConversionCase{"12a", std::nullopt},
    ConversionCase{"- 1", std::nullopt}));

// Up to eight digits are taken as a bit pattern, so 0xB0000000 gives 0xB0000000 - 2^32 =
// -1342177280. Unlike in decimal, the digits are counted, and a sign is refused on either side of
// the prefix.
INSTANTIATE_TEST_SUITE_P(Hex, Conversion, ::testing::Values(
    ConversionCase{"0x100000", 0x100000},
    ConversionCase{"0X100000", 0x100000},
    ConversionCase{"$100000", 0x100000},
    ConversionCase{"x100000", 0x100000},
    ConversionCase{"X100000", 0x100000},
    ConversionCase{"0xabcdef", 0xABCDEF},
    ConversionCase{"0xAbCdEf", 0xABCDEF},
    ConversionCase{"0x0", 0},
    ConversionCase{"0x7FFFFFFF", Max},
    ConversionCase{"0xB0000000", static_cast<int32_t>(0xB0000000u)},
    ConversionCase{"$FFFFFFFF", -1},
    ConversionCase{"0x80000000", Min},
    ConversionCase{"0x00000001", 1},
    ConversionCase{"0x000000001", std::nullopt},  // a ninth digit, even a zero
    ConversionCase{"0x123456789", std::nullopt},
    ConversionCase{"0x", std::nullopt},
    ConversionCase{"$", std::nullopt},
    ConversionCase{"x", std::nullopt},
    ConversionCase{"X", std::nullopt},
    ConversionCase{"0xG", std::nullopt},
    ConversionCase{"0x12G", std::nullopt},
    ConversionCase{"-0x10", std::nullopt},
    ConversionCase{"+$10", std::nullopt},
    ConversionCase{"0x-1", std::nullopt},
    ConversionCase{"0h10", std::nullopt},
    ConversionCase{"10h", std::nullopt}));

// Blanks and tabs are skipped in front only; behind or between the digits they make the text fail,
// and a newline is refused even in front.
INSTANTIATE_TEST_SUITE_P(BlanksAndGarbage, Conversion, ::testing::Values(
    ConversionCase{" 12", 12},
    ConversionCase{"\t \t-12", -12},
    ConversionCase{"  0x10", 16},
    ConversionCase{"12 ", std::nullopt},
    ConversionCase{"0x10\t", std::nullopt},
    ConversionCase{"", std::nullopt},
    ConversionCase{"   ", std::nullopt},
    ConversionCase{"abc", std::nullopt},
    ConversionCase{"1 2", std::nullopt},
    ConversionCase{"0x 10", std::nullopt},
    ConversionCase{"\n12", std::nullopt}));

TEST(ConvertErrorMessage, QuotesTheTextAsGiven)
{
    try {
        strToInt(" abc ");
        FAIL() << "no ConvertError";
    } catch (const ConvertError& e) {
        EXPECT_STREQ(e.what(), "' abc ' is not a valid integer value");
    }
    EXPECT_STREQ(ConvertError("").what(), "'' is not a valid integer value");
}

struct HexCase {
    int32_t value;
    const char* expected;
};

TEST(ToHex, UpperCaseWithoutLeadingZerosAndNegativesAsTheirPattern)
{
    const HexCase cases[] = {
        {0, "0"},
        {1, "1"},
        {0xF, "F"},
        {0x10, "10"},
        {0x3038, "3038"},
        {0x100000, "100000"},
        {0xABCDEF, "ABCDEF"},
        {Max, "7FFFFFFF"},
        {-1, "FFFFFFFF"},
        {Min, "80000000"},
        {static_cast<int32_t>(0xB0000004u), "B0000004"},
        {-4, "FFFFFFFC"},
    };
    for (const HexCase& c : cases) {
        EXPECT_EQ(toHex(c.value), c.expected) << "value " << c.value;
        // toHex writes no prefix, so one is added here; without it the "10" made from 16 would
        // read back as ten. Negatives return through their pattern: -4 gives FFFFFFFC, which reads
        // as -4.
        EXPECT_EQ(strToInt("0x" + toHex(c.value)), c.value) << "round trip of " << c.value;
    }
}

} // namespace
} // namespace vkt
