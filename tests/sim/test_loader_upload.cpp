// Both loader uploads driven through SimLine with the program's waits, from the monitor's last
// dialogue to the loader's "OK": what the receiver took, what it answered, and at which rate.

#include "UploadScript.h"

#include "sim/LoaderFiles.h"
#include "sim/LoaderRecords.h"
#include "sim/Receiver.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vkt::sim::test {
namespace {

// Members are built in declaration order, so rx must stay above line, and line above host, as each
// takes a reference to the one before. The constructor body runs after all three exist, which is
// why it can power the receiver and open the line there.
struct Bench {
    explicit Bench(Model model, Faults faults = {}) : rx(model, faults)
    {
        rx.powerOnAt(0);
        line.open();
    }
    Receiver rx;
    SimLine line{rx};
    SimHost host{line};
};

// Counts overlapping hits too, because the search resumes one character after the last hit: "aa"
// in "aaa" gives 2.
size_t count(std::string_view text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Takes the file by value, so the caller's copy keeps its LFs for later counting. CRs stay in.
std::string withoutLf(std::string file)
{
    std::erase(file, '\n');
    return file;
}

struct Upload6010Case {
    const char* name;
    Loader6010Options options;
};

// googletest finds this by argument-dependent lookup when it prints the parameter; without it a
// failure would show the struct's raw bytes.
void PrintTo(const Upload6010Case& c, std::ostream* os)
{
    *os << c.name;
}

class Upload6010 : public ::testing::TestWithParam<Upload6010Case> {};

TEST_P(Upload6010, RecordsAreAcknowledgedAndTheLoaderAnswersOk)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKT6010));
    // Marked after the monitor's dialogue, so that substr(before) below holds the upload alone.
    const size_t before = b.rx.receivedBytes().size();
    const std::string file = make6010Loader(GetParam().options);

    EXPECT_EQ(send6010Loader(b.host, file), lineEnds(file));
    // The loader must already be running here, before the host reads the announcement or sends its
    // CR.
    EXPECT_EQ(b.rx.stage(), Stage::Loader);
    ASSERT_TRUE(awaitAnnouncement(b.host)) << b.host.seen;
    ASSERT_TRUE(greet(b.host)) << b.host.seen;

    // The file went out without its LFs (a CR of CR LF did), and then the program's CR.
    EXPECT_EQ(b.rx.receivedBytes().substr(before), "9002\n" + withoutLf(file) + "\r");
    // One '*' for each record, the end record included, whether or not its line end was sent.
    const std::string answers = b.rx.deliveredBytes();
    // Records are counted by their ':' and not by line ends, so the figure holds when the last
    // line has none.
    const int records = static_cast<int>(std::count(file.begin(), file.end(), ':'));
    EXPECT_EQ(count(answers, "*"), static_cast<size_t>(records));
    // A CR left behind the end record must not bring a second "OK" that could pass for an echo.
    EXPECT_EQ(count(answers, "OK"), 1u);
    EXPECT_TRUE(answers.ends_with("OK"));
    // The trace covers the whole session, so the bytes to check are picked by value.
    for (const TraceEntry& e : b.rx.traceToHost())
        if (e.sent == '*' || e.sent == 'm' || e.sent == 'K') {
            EXPECT_EQ(e.rate, 38400) << describe(e);
            EXPECT_EQ(e.fate, Fate::Clean) << describe(e);
        }
}

// The first four cases cross both line end styles with a last line that is ended or not. With CR
// LF ends just the LF is dropped, so in CrLfLines a CR still reaches the receiver behind the end
// record.
const Upload6010Case Upload6010Cases[] = {
    {"LfLines", {}},
    {"CrLfLines", {.crLf = true}},
    {"LastLineWithoutLf", {.lastLineEnd = false}},
    {"CrLfAndLastLineWithoutEnd", {.crLf = true, .lastLineEnd = false}},
    {"OneRecord", {.bytes = 16}},
};
INSTANTIATE_TEST_SUITE_P(LoaderUpload, Upload6010, ::testing::ValuesIn(Upload6010Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoaderUpload, Vkt6010RefusesASpoiltRecordAndDoesNotStartTheLoader)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKT6010));
    std::string spoilt = encodeRecord("loader bytes");
    // Changes one character whatever it was, '0' to '1' and anything else to '0', and keeps the
    // record's length.
    spoilt[5] = spoilt[5] == '0' ? '1' : '0';
    const std::string file = encodeRecord("first") + "\n" + spoilt + "\n" + encodeRecord("third") + "\n";

    // One line was acknowledged before the refusal, and the '?' is still the last byte seen, so no
    // later answer followed it.
    EXPECT_EQ(send6010Loader(b.host, file), 1);
    EXPECT_EQ(b.host.seen.back(), '?');
    // Even a good end record must not start the loader after a refusal: the receiver stays in the
    // upload, with no new answer.
    b.host.send(endRecord());
    EXPECT_FALSE(awaitAnnouncement(b.host));
    EXPECT_EQ(b.host.seen.back(), '?');
    EXPECT_EQ(b.rx.stage(), Stage::Upload);
}

TEST(LoaderUpload, Vkt6010TakesOnlyNineThousandTwoAsTheStartOfTheUpload)
{
    Bench b(Model::VKT6010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKT6010));
    b.host.send("9003\n");
    EXPECT_TRUE(b.host.waitFor("?", 10));
    // A wrong number costs nothing but the '?': the receiver keeps waiting, so the right one is
    // accepted next without a restart.
    EXPECT_EQ(b.rx.stage(), Stage::AwaitLoader);
    b.host.send("9002\n");
    EXPECT_EQ(b.rx.stage(), Stage::Upload);
}

class Upload3010Size : public ::testing::TestWithParam<size_t> {};

TEST_P(Upload3010Size, LengthThenRawBytesThenOk)
{
    Bench b(Model::VKR3010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKR3010));
    const size_t before = b.rx.receivedBytes().size();
    const std::string file = make3010Loader(GetParam());

    ASSERT_EQ(send3010Loader(b.host, file), Upload3010::Sent) << b.host.seen;
    EXPECT_EQ(b.rx.stage(), Stage::Loader);
    ASSERT_TRUE(greet(b.host)) << b.host.seen;
    // For a length of 12 this is "4\n12\n", the 12 raw bytes, then the CR that greet() sends.
    EXPECT_EQ(b.rx.receivedBytes().substr(before), "4\n" + std::to_string(GetParam()) + "\n" + file + "\r");
    EXPECT_TRUE(b.rx.deliveredBytes().ends_with("OK"));
}

INSTANTIATE_TEST_SUITE_P(LoaderUpload, Upload3010Size, ::testing::Values(size_t{1}, size_t{12}, size_t{5120}));

TEST(LoaderUpload, Vkr3010AnnouncesTwelveBytesAsOneTwoLf)
{
    Bench b(Model::VKR3010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKR3010));
    const size_t before = b.rx.receivedBytes().size();
    ASSERT_EQ(send3010Loader(b.host, make3010Loader(12)), Upload3010::Sent);
    EXPECT_EQ(b.rx.receivedBytes().substr(before, 5), "4\n12\n");
    // No greet() here, so no CR is added: 5 bytes of dialogue and 12 of loader make 17.
    EXPECT_EQ(b.rx.receivedBytes().size() - before, 5u + 12u);
}

TEST(LoaderUpload, Vkr3010StartsTheLoaderAfterExactlyTheAnnouncedBytes)
{
    Bench b(Model::VKR3010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKR3010));
    b.host.send("4\n");
    EXPECT_TRUE(b.host.waitFor("] ", 10));
    b.host.send("12\n");
    // Raw means raw: LF, CR and bytes above 0x7F are loader bytes like any other.
    const std::string loader = "\n\r\x80\xFF" "abcdefg";
    // These are 11 of the 12 announced bytes. The literal is in two pieces because a hex escape
    // takes in every hex digit after it, so "\xFFabc" would be read as one oversized character.
    b.host.send(loader);
    EXPECT_EQ(b.rx.stage(), Stage::Upload);
    // The twelfth byte alone completes the upload; no line end or other terminator follows it.
    b.host.send("h");
    EXPECT_EQ(b.rx.stage(), Stage::Loader);
    EXPECT_TRUE(b.host.waitFor("m...", 100)) << b.host.seen;
}

class BadLength3010 : public ::testing::TestWithParam<const char*> {};

TEST_P(BadLength3010, IsRefusedAndTheMonitorIsBackAtItsPrompt)
{
    Bench b(Model::VKR3010);
    ASSERT_TRUE(toLoaderWait(b.host, Model::VKR3010));
    b.host.send("4\n");
    ASSERT_TRUE(b.host.waitFor("] ", 10));
    b.host.send(GetParam());
    // The comparison is exact, so the refusal has to come once, with the prompt after it and no
    // more output.
    EXPECT_EQ(b.host.readFor(20), "\r\n?\r\nREADY>");
    EXPECT_EQ(b.rx.stage(), Stage::Prompt);

    // A full upload from "4\n" on must now work, which shows that nothing of the bad length was
    // left behind.
    ASSERT_EQ(send3010Loader(b.host, make3010Loader(12)), Upload3010::Sent);
    EXPECT_TRUE(greet(b.host));
}

// "1x", "-" and "12345678" carry no LF, so the monitor has to refuse them while the length is
// still being typed.
INSTANTIATE_TEST_SUITE_P(LoaderUpload, BadLength3010,
                         ::testing::Values("0\n", "\n", "1x", "-", "12345678"));

} // namespace
} // namespace vkt::sim::test
