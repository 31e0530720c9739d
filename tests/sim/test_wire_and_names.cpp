// The garbling of bytes at a wrong rate, line times, trace queries, and the fault names vktsim takes.

#include "sim/Faults.h"
#include "sim/Trace.h"
#include "sim/Wire.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace vkt::sim {
namespace {

// Checks the simulator's small building blocks by calling them directly, with no child process or
// terminal. The wire tests cover garble and lineTime, the trace test searches a hand-made list of
// entries, and the rest feed text to applyFault and parseChipId. Both parsers return false with a
// message on bad input and leave the caller's value as it was. Their accepted and refused inputs
// stand in tables, so a new case is usually one more row.
TEST(Wire, GarbledByteIsNeverTheOriginalNorAnyByteTheDialoguesUse)
{
    // Every byte either side of the dialogues reacts to is printable ASCII, CR or LF; the
    // program's filler is 0xFF.
    std::set<int> dialogue = {'\r', '\n', 0xFF};
    for (int c = 0x20; c < 0x7F; ++c)
        dialogue.insert(c);

    std::set<int> images;
    for (int b = 0; b < 256; ++b) {
        const uint8_t g = garble(static_cast<uint8_t>(b));
        EXPECT_NE(g, b);
        EXPECT_FALSE(dialogue.contains(g)) << "byte " << b << " garbles to " << int(g);
        EXPECT_EQ(garble(static_cast<uint8_t>(b)), g);
        images.insert(g);
    }
    // Garbage, but not one value for everything: traces stay readable.
    EXPECT_GT(images.size(), 100u);
}

TEST(Wire, ByteTakesTenBitTimes)
{
    // 10 bits at 19200 take 520833.3 ns, and the fraction is cut off, not rounded: 38400 gives
    // 260416 from 260416.7.
    EXPECT_EQ(lineTime(19200, 1), 520'833);
    EXPECT_EQ(lineTime(38400, 1), 260'416);
    EXPECT_EQ(lineTime(115200, 1024), 88'888'888);
    // Whole bursts are timed from their start, so long ones do not drift.
    EXPECT_EQ(lineTime(19200, 19200), 10'000'000'000);
}

TEST(Trace, FindSkipsLostBytesAndMatchesWhatTheFarEndTook)
{
    auto in = [](Nanos ns, uint8_t sent, uint8_t seen, Fate fate) {
        return TraceEntry{ns, Direction::FromHost, sent, seen, 19200, 19200, fate};
    };
    // Two bytes are lost and one arrives changed, so the sent text, the received text and the
    // entry numbers all differ.
    const Trace t({in(0, ' ', ' ', Fate::Lost), in(1, '2', '2', Fate::Clean), in(2, 'C', 'C', Fate::Clean),
                   in(3, 'x', 'x', Fate::Lost), in(4, '\n', '\n', Fate::Clean), in(5, '\r', 0x9A, Fate::Garbled),
                   in(6, '2', '2', Fate::Clean)});
    // The literal is split because the hexadecimal escape would otherwise take the following 2 as
    // another digit.
    EXPECT_EQ(t.bytes(), std::string("2C\n\x9A" "2"));
    EXPECT_EQ(t.sentBytes(), " 2Cx\n\r2");
    // A match may span a lost byte, here the 'x' between 'C' and LF. The result is an entry number
    // that counts lost entries too, hence 1 and not 0.
    EXPECT_EQ(t.find("2C\n"), 1u);
    EXPECT_EQ(t.find("2", 2), 6u);
    // The CR was sent but arrived as 0x9A, and the search looks at what arrived. An empty text is
    // never found.
    EXPECT_FALSE(t.find("\r"));
    EXPECT_FALSE(t.find(""));
}

struct NameCase {
    const char* request;
    bool ok;
    const char* error;   // when not ok
};

// GoogleTest finds this by argument type and shows the request in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << '"' << c.request << '"';
}

class FaultNameParsing : public ::testing::TestWithParam<NameCase> {};

TEST_P(FaultNameParsing, AcceptsKnownNamesAndExplainsTheRest)
{
    Faults faults;
    std::string error;
    EXPECT_EQ(applyFault(GetParam().request, faults, error), GetParam().ok);
    if (!GetParam().ok) {
        EXPECT_EQ(error, GetParam().error);
        // A refused request must not leave a half-made change behind.
        EXPECT_EQ(faults, Faults{});
    }
}

// A number may be decimal or hexadecimal with 0x or 0X, and the error repeats it as it was typed.
// The wrong-echo rows sit on both sides of its limit: 0XFF is taken, 256 and 0x100 are not.
const NameCase NameCases[] = {
    {"no-prompt", true, ""},
    {"noise-before-at", true, ""},
    {"noise-before-at=12", true, ""},
    {"id-length=32", true, ""},
    {"no-such-fault", false, "unknown fault: no-such-fault"},
    {"no-prompt=3", false, "fault no-prompt takes no number"},
    {"id-length=", false, "fault id-length: not a count: "},
    {"id-length=3x", false, "fault id-length: not a count: 3x"},
    {"id-length=-1", false, "fault id-length: not a count: -1"},
    {"wrong-echo=0x3F", true, ""},
    {"wrong-echo=0XFF", true, ""},
    {"wrong-echo=256", false, "fault wrong-echo: 256 is above 255"},
    {"wrong-echo=0x100", false, "fault wrong-echo: 0x100 is above 255"},
    {"wrong-echo=0x", false, "fault wrong-echo: not a count: 0x"},
    {"wrong-echo=0xG1", false, "fault wrong-echo: not a count: 0xG1"},
    {"stop-acks=0", true, ""},
};
INSTANTIATE_TEST_SUITE_P(Faults, FaultNameParsing, ::testing::ValuesIn(NameCases));

TEST(Faults, NumbersGoWhereTheNameSays)
{
    Faults faults;
    std::string error;
    ASSERT_TRUE(applyFault("noise-before-at=12", faults, error));
    // Applied to the same object, so the noise set just before must survive this call.
    ASSERT_TRUE(applyFault("id-length=33", faults, error));
    EXPECT_EQ(faults.noiseBeforeAt, 12);
    EXPECT_EQ(faults.idReplyLength, 33);
    Faults byDefault;
    ASSERT_TRUE(applyFault("noise-before-at", byDefault, error));
    // Without "=number" the name brings its own default.
    EXPECT_EQ(byDefault.noiseBeforeAt, 8);
}

TEST(Faults, HexadecimalNumbersAreTakenAsSuch)
{
    Faults faults;
    std::string error;
    ASSERT_TRUE(applyFault("wrong-echo=0x3F", faults, error)) << error;
    EXPECT_EQ(faults.wrongEcho, 0x3F);
    ASSERT_TRUE(applyFault("wrong-echo=63", faults, error)) << error;
    EXPECT_EQ(faults.wrongEcho, 63);
    ASSERT_TRUE(applyFault("stop-acks=0x10", faults, error)) << error;
    EXPECT_EQ(faults.ackedRecords, 16);
}

struct ChipCase {
    const char* text;
    bool ok;
    ChipId chip;   // when ok
};

void PrintTo(const ChipCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class ChipParsing : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipParsing, TakesMakerAndDeviceInHexadecimal)
{
    // A starting value that no row expects, so both a missed assignment and a change after a
    // refusal are noticed.
    ChipId chip{0x11, 0x1111};
    std::string error;
    EXPECT_EQ(parseChipId(GetParam().text, chip, error), GetParam().ok) << error;
    if (GetParam().ok) {
        EXPECT_EQ(chip, GetParam().chip);
    } else {
        EXPECT_EQ(chip, (ChipId{0x11, 0x1111}));
        EXPECT_FALSE(error.empty());
    }
}

// The prefix is optional but the digits are always hexadecimal: "20" means 0x20, not twenty. The
// maker may go up to 0xFF and the device up to 0xFFFF; one more in either is refused, as are a
// missing half, a space, a sign and a second colon.
const ChipCase ChipCases[] = {
    {"0x20:0x005B", true, {0x20, 0x005B}},
    {"20:5b", true, {0x20, 0x005B}},
    {"0XBF:0X2789", true, {0xBF, 0x2789}},
    {"0xFF:0xFFFF", true, {0xFF, 0xFFFF}},
    {"0x100:0x0001", false, {}},
    {"0x01:0x10000", false, {}},
    {"0x01", false, {}},
    {"0x01:", false, {}},
    {":0x2249", false, {}},
    {"0x01:0x22 49", false, {}},
    {"0x01:-0x2249", false, {}},
    {"0x01:0x2249:", false, {}},
    {"", false, {}},
};
INSTANTIATE_TEST_SUITE_P(Faults, ChipParsing, ::testing::ValuesIn(ChipCases));

TEST(Faults, EveryNameSwitchesSomethingOnAndNoTwoTheSame)
{
    std::vector<Faults> seen;
    for (const FaultName& f : faultNames()) {
        // A fresh object for each name, so that the comparisons see the effect of that name alone.
        Faults faults;
        std::string error;
        ASSERT_TRUE(applyFault(f.name, faults, error)) << f.name << ": " << error;
        if (f.name == "id-length")
            continue;   // its default number is the normal length
        EXPECT_NE(faults, Faults{}) << f.name;
        // Compared with every earlier result, so two names that set the same thing are caught;
        // id-length is left out of this as well.
        for (const Faults& other : seen)
            EXPECT_NE(faults, other) << f.name;
        seen.push_back(faults);
    }
}

} // namespace
} // namespace vkt::sim
