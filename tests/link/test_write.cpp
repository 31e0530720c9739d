// The flash write: the checks before the first byte (file length, auto size, 2 MB, CRCs), then the
// block exchange against the simulated loader on virtual time, asserting what lands in the flash.

#include "core/Crc32Mpeg2.h"
#include "core/FirmwareImage.h"
#include "link/WriteFlash.h"
#include "LoaderSession.h"
#include "support/ScriptLine.h"
#include "support/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::RecordingHost;
using vkt::test::be32;
using vkt::test::faultsNamed;
using vkt::test::flashBytes;
using Lines = std::vector<std::string>;

namespace {

// A firmware file: header with marker and size, body from offset 32, both CRCs right.
std::string imageFile(uint8_t marker, uint32_t size, std::size_t fileLength)
{
    // The filler comes from a fixed seed, so the same arguments give the same file; the lines
    // below then overwrite the header bytes in place.
    std::string bytes = flashBytes(0x777, static_cast<uint32_t>(fileLength));
    // A view onto the string's own bytes: what is written through it lands in the returned file,
    // and the string must not change its length while the view is in use.
    std::span<uint8_t> b(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    b[image::MarkerAt] = marker;
    image::writeBigEndian32(b, image::SizeAt, size);
    // Together these three bytes spell 0x000020, the same 32 at which the body's CRC starts below.
    b[9] = 0x00;
    b[10] = 0x00;
    b[11] = 0x20;
    // The header may claim more than the file holds, and the CRC must not read past the end: size
    // 0x4000 in a file of 0x1A10 bytes covers 0x19F0. A file shorter than 32 bytes would make the
    // unsigned subtraction wrap, so callers have to pass at least the header's length.
    const std::size_t covered = std::min<std::size_t>(size, fileLength - 32);
    // This has to stay the last change to the file: one of the CRCs covers the header, so a marker
    // or size set afterwards would make it wrong.
    image::storeCrcs(b, crc32mpeg2(Crc32Start, bytes.data() + 32, static_cast<std::ptrdiff_t>(covered)));
    return bytes;
}

// What one preparation left behind. The plan is empty when the write was refused, and the fields
// are kept because auto size rewrites them.
struct Prepared {
    std::optional<WritePlan> plan;
    RecordingHost host;
    WriteFields fields;
};

// The test framework builds a new fixture for each test, so tests share no folder; the cases
// within one test do share it and overwrite the same image.bin.
class PrepareWriteTest : public ::testing::Test {
protected:
    // Runs one PrepareWrite on a file with the given content and returns everything it touched.
    // Model 0 is the VKT6010 and model 1 the VKR3010, as the expected messages show.
    Prepared prepare(const std::string& content, WriteFields fields, std::deque<bool> answers = {}, int model = 0)
    {
        const std::string path = dir.filePath("image.bin").toStdString();
        // The stream is a temporary, so the file is flushed and closed before PrepareWrite looks
        // at it. Truncating keeps the tail of a longer file from an earlier case out of this one.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        Prepared p;
        p.host.answers = std::move(answers);
        p.fields = std::move(fields);
        // The fields go in as the result's own copy, so changes made by auto size can be read from
        // the result afterwards.
        p.plan = PrepareWrite(p.host, msg, receiverModel(model), path, p.fields);
        return p;
    }

    // Address and length stay text, as a user would type them, because turning them into numbers
    // is part of what is tested. The 2 MB mark is left at its default; tests that need it set it
    // on the result.
    static WriteFields fieldsOf(const char* address, const char* length, bool autoSize = false, bool crc = false)
    {
        WriteFields f;
        f.address = address;
        f.length = length;
        f.autoSize = autoSize;
        f.checkCrc = crc;
        return f;
    }

    QTemporaryDir dir;
    // The expected texts in these tests are the English ones, so the table has to be English too.
    MessageTable msg = englishMessages();
};

} // namespace

TEST(WriteCheckBytes, EachIsTheXorOfEveryFourthByte)
{
    std::array<uint8_t, 1024> block{};
    EXPECT_EQ(writeCheckBytes(block), (WriteChecks{0x00, 0x00, 0x00, 0x00}));
    // Index 5 belongs to column 1 (5 mod 4), so the value shows up in the second check byte alone.
    block[5] = 0x12;
    EXPECT_EQ(writeCheckBytes(block), (WriteChecks{0x00, 0x12, 0x00, 0x00}));
    // 1021 mod 4 is 1 as well, and 0x12 xor 0x12 is 0.
    block[1021] = 0x12;   // the same column cancels out
    // The last byte of the block, in column 3: the sum has to run to the very end to see it.
    block[1023] = 0x80;
    block[0] = 0x01;
    EXPECT_EQ(writeCheckBytes(block), (WriteChecks{0x01, 0x00, 0x00, 0x80}));
}

TEST_F(PrepareWriteTest, AutoSizeTakesAddressAndLengthFromTheImage)
{
    // The 32 header bytes count towards the length, which is rounded up to whole blocks: 0x1000 -
    // 40 + 32 is 0xFF8 and becomes 0x1000. When the user accepts a cut to the file's size it is
    // rounded down instead: 0x1A10 holds six whole blocks, so 0x1800.
    struct Case {
        const char* name;
        uint8_t marker;
        uint32_t size;
        std::size_t fileLength;
        // Replies to the question, if the row expects one; rows without a question leave this
        // empty.
        std::deque<bool> answers;
        std::string address;       // the fields afterwards
        std::string length;
        bool planned;
        Lines events;
    } cases[] = {
        {"VKT6010 image", 0xB0, 0x1000 - 32, 0x1800, {}, "0xB0000000", "0x1000", true, {}},
        // The fields take the image's address whatever the model; the VKT6010's flash does not
        // lie there, and the loader would write the image over the start of it.
        {"VKR3010 image whatever the model", 0xA0, 0x1000 - 40, 0x1800, {}, "0xA0800000", "0x1000", false,
         {"box:VKTFlasher|The range 0xA0800000-0xA0800FFF lies outside the 4 MB flash of the VKT6010 "
          "(0xB0000000-0xB03FFFFF)!!!"}},
        {"image length equal to the file", 0xB0, 0x2000 - 32, 0x2000, {}, "0xB0000000", "0x2000", true, {}},
        {"image longer than the file, Yes", 0xB0, 0x4000, 0x1A10, {true}, "0xB0000000", "0x1800", true,
         {"question:VKTFlasher|File too small!!!\nDo you want to set max write size and continue?"}},
        {"image of one block, No", 0xB0, 0x100, 0x1000, {false}, "0xB0000000", "0x40000", false,
         {"question:VKTFlasher|File too small!!!\nDo you want to set max write size and continue?",
          "log:Writting aborted!!!"}},
        {"neither marker", 0x00, 0x1000, 0x2000, {}, "0xBFC00000", "0x40000", false,
         {"box:VKTFlasher|Wrong file!!!", "log:Writting aborted!!!"}},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The starting address and length belong to none of the images, so a field that still
        // holds them was left alone. After a No the address has already been taken from the image
        // while the length has not; with neither marker both stay.
        Prepared p = prepare(imageFile(k.marker, k.size, k.fileLength), fieldsOf("0xBFC00000", "0x40000", true),
                             k.answers);
        EXPECT_EQ(p.fields.address, k.address);
        EXPECT_EQ(p.fields.length, k.length);
        EXPECT_EQ(p.host.events, k.events);
        // Fatal on a mismatch, because the plan is dereferenced below.
        ASSERT_EQ(p.plan.has_value(), k.planned);
        if (k.planned) {
            // The plan holds a signed address, in which 0xB0000000 is negative; the cast brings
            // back the bits for the comparison.
            EXPECT_EQ(static_cast<uint32_t>(p.plan->address), k.address == "0xB0000000" ? 0xB0000000u : 0xA0800000u);
            EXPECT_EQ(p.plan->size, std::stoi(k.length, nullptr, 16));
        }
        if (!k.events.empty()) {
            // In this table the rows with marker 0xB0 that report something ask a question, which
            // is marked as a warning; the other reporting rows show a refusal, marked as an error.
            EXPECT_EQ(p.host.marks.front(), k.marker == 0xB0 ? BoxMark::Warning : BoxMark::Error);
        }
    }
}

// The two CRCs are judged one after the other. A Yes to a wrong CRC 2 leads on to CRC 1, which is
// right in that file, so the OK line still appears. A Yes to a wrong CRC 1 lets the write go ahead
// without that line.
TEST_F(PrepareWriteTest, CrcCheckGoesOnOnlyWithRightCrcsOrTheUsersYes)
{
    // Header and body fill the file exactly (32 + 0x1FE0 = 0x2000), so offset 0x100 below lies
    // inside the range of CRC 1.
    const std::string good = imageFile(0xB0, 0x2000 - 32, 0x2000);
    std::string badHeader = good;
    badHeader[0] ^= 0x01;   // covered by CRC 2 only
    std::string badBody = good;
    badBody[0x100] ^= 0x01; // covered by CRC 1 only
    const std::string ask = "question:CRC|Wrong CRC!!!\nDo you want to continue?";
    struct Case {
        const char* name;
        // Refers to the strings above instead of copying them; they have to be declared before the
        // table and outlive it.
        const std::string& file;
        std::deque<bool> answers;
        bool planned;
        Lines events;
    } cases[] = {
        {"both right", good, {}, true, {"log:CRC - OK"}},
        {"CRC 2 wrong, Yes", badHeader, {true}, true, {ask, "log:CRC - OK"}},
        {"CRC 2 wrong, No", badHeader, {false}, false, {ask, "log:Writting aborted!!!"}},
        {"CRC 1 wrong, Yes", badBody, {true}, true, {ask}},
        {"CRC 1 wrong, No", badBody, {false}, false, {ask, "log:Writting aborted!!!"}},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Auto size is off, so the outcome depends on the CRCs alone: the typed length equals the
        // file's length and the range lies in the flash.
        Prepared p = prepare(k.file, fieldsOf("0xB0000000", "0x2000", false, true), k.answers);
        EXPECT_EQ(p.plan.has_value(), k.planned);
        EXPECT_EQ(p.host.events, k.events);
        for (BoxMark m : p.host.marks)
            EXPECT_EQ(m, BoxMark::Warning);
    }
}

// 0x200000 is exactly 2 MB and still allowed; 0x200400 is one block more. On the VKT6010 with the
// mark set, the refusal is the 2 MB message and not the range message, so that rule is applied
// before the range test.
TEST_F(PrepareWriteTest, TwoMegabyteFlashRefusesALongerWriteOnTheVkt6010Only)
{
    const std::string tooLong = "box:VKTFlasher|Wrong file!!!\nYou have got only 2MB flash!!!";
    struct Case {
        const char* address;
        const char* length;
        int model;
        // When set, the flash counts as 2 MB instead of 4 MB, for either model.
        bool mark;
        std::string refusal;   // empty: planned
    } cases[] = {
        {"0xB0000000", "0x200000", 0, true, ""},
        {"0xB0000000", "0x200400", 0, true, tooLong},
        {"0xB0000000", "0x200400", 0, false, ""},
        // The VKR3010 has no such rule; the range test still knows the chip's size.
        {"0xA0800000", "0x200400", 1, true,
         "box:VKTFlasher|The range 0xA0800000-0xA0A003FF lies outside the 2 MB flash of the VKR3010 "
         "(0xA0800000-0xA09FFFFF)!!!"},
        {"0xA0800000", "0x200400", 1, false, ""},
    };
    // As long as the longest write in the table, so that no row is refused because the file is too
    // short.
    const std::string file(0x200400, '\x5A');
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.length << " model " << k.model << " mark " << k.mark);
        WriteFields f = fieldsOf(k.address, k.length);
        f.twoMegabyteMark = k.mark;
        Prepared p = prepare(file, f, {}, k.model);
        EXPECT_EQ(p.plan.has_value(), k.refusal.empty());
        if (!k.refusal.empty()) {
            // Comparing the whole list also shows that the first refusal ends the preparation: no
            // second message follows it.
            EXPECT_EQ(p.host.events, Lines{k.refusal});
            EXPECT_EQ(p.host.marks, std::vector<BoxMark>{BoxMark::Error});
        }
    }
}

// The loader drops the address bits above the chip's size: a range that runs past the chip's end
// (or starts below the model's flash) would land at the chip's start. Nothing of it goes out.
TEST_F(PrepareWriteTest, ARangeOutsideTheFlashIsRefusedBeforeAnythingIsSent)
{
    // The range's end is inclusive and counted in whole blocks. 0xB03FFC00 with length 1000
    // (decimal) goes out as 1024 bytes, ends at 0xB03FFFFF and just fits. 0xB03FFE00 with 0x200
    // would by its length end at the same address, but its block runs on to 0xB04001FF, so it is
    // refused.
    struct Case {
        const char* address;
        const char* length;
        int model;
        bool mark;
        // This and the next member are pieces of the expected message, put together below; both
        // are null in the rows that are planned.
        const char* range;   // nullptr: planned
        const char* flash;
    } cases[] = {
        {"0xB0300000", "0x400", 0, true, "0xB0300000-0xB03003FF", "2 MB flash of the VKT6010 (0xB0000000-0xB01FFFFF)"},
        {"0xB01FFC00", "0x400", 0, true, nullptr, nullptr},
        {"0xB01FFC00", "0x800", 0, true, "0xB01FFC00-0xB02003FF", "2 MB flash of the VKT6010 (0xB0000000-0xB01FFFFF)"},
        {"0xB03FFC00", "0x400", 0, false, nullptr, nullptr},
        {"0xB03FFC00", "0x800", 0, false, "0xB03FFC00-0xB04003FF", "4 MB flash of the VKT6010 (0xB0000000-0xB03FFFFF)"},
        {"0xAFFFFC00", "0x400", 0, false, "0xAFFFFC00-0xAFFFFFFF", "4 MB flash of the VKT6010 (0xB0000000-0xB03FFFFF)"},
        // Whole blocks go out: a length short of a block still writes to the block's end.
        {"0xB03FFC00", "1000", 0, false, nullptr, nullptr},
        {"0xB03FFE00", "0x200", 0, false, "0xB03FFE00-0xB04001FF", "4 MB flash of the VKT6010 (0xB0000000-0xB03FFFFF)"},
        {"0xA0BFF000", "0x1000", 1, false, nullptr, nullptr},
        {"0xA0C00000", "0x400", 1, false, "0xA0C00000-0xA0C003FF", "4 MB flash of the VKR3010 (0xA0800000-0xA0BFFFFF)"},
    };
    // No row asks for more than 0x1000 bytes, so the file length is never the reason for a refusal
    // here.
    const std::string file(0x1000, '\x3C');
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.address << " " << k.length << " model " << k.model << " mark " << k.mark);
        WriteFields f = fieldsOf(k.address, k.length);
        f.twoMegabyteMark = k.mark;
        Prepared p = prepare(file, f, {}, k.model);
        EXPECT_EQ(p.plan.has_value(), k.range == nullptr);
        if (k.range) {
            EXPECT_EQ(p.host.events, Lines{std::string("box:VKTFlasher|The range ") + k.range + " lies outside the " +
                                           k.flash + "!!!"});
        }
    }
}

// A file needs at least one whole block, even though a length need not be a multiple of one. Size
// 0 is a valid request, while 0xFFFFFC00 converts to -1024 as a signed 32-bit number and is
// refused as a value. An address without the 0x prefix is read as decimal, so its B does not
// convert.
TEST_F(PrepareWriteTest, FileLengthAndFieldsAreCheckedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::size_t fileLength;
        const char* address;
        const char* length;
        std::string event;   // empty: the write goes ahead
    } cases[] = {
        {"one byte short of a block", 1023, "0xB0000000", "0x400", "box:VKTFlasher|File too small!!!"},
        {"exactly one block", 1024, "0xB0000000", "0x400", ""},
        {"size beyond the file", 0x800, "0xB0000000", "0xC00", "box:VKTFlasher|File too small!!!"},
        {"size 0", 0x800, "0xB0000000", "0", ""},
        {"address that does not convert", 0x800, "B0000000", "0x400", "error:'B0000000' is not a valid integer value"},
        {"length that does not convert", 0x800, "0xB0000000", "4k", "error:'4k' is not a valid integer value"},
        {"negative size", 0x800, "0xB0000000", "0xFFFFFC00", "box:VKT Flasher|Wrong value!!!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // With auto size and the CRC check off, the content plays no part, only its length.
        Prepared p = prepare(std::string(k.fileLength, '\x11'), fieldsOf(k.address, k.length));
        EXPECT_EQ(p.plan.has_value(), k.event.empty());
        // A write that goes ahead must do so silently, so the planned rows expect an empty list.
        EXPECT_EQ(p.host.events, k.event.empty() ? Lines{} : Lines{k.event});
    }
}

namespace {

// One write against the simulated loader. Each object has its own session and flash, so nothing
// carries over between cases.
struct WriteRun {
    explicit WriteRun(sim::Faults faults = {}, sim::Timing timing = {}, sim::SimLine::Options lineOptions = {})
        : c(faults, timing, std::move(lineOptions))
    {
        // The whole flash starts erased, which lets the tests tell bytes the write touched from
        // bytes it left alone.
        c.rx.flash().load(std::vector<uint8_t>(c.rx.flash().size(), 0xFF));
    }

    // Builds the plan by hand and so skips the checks of PrepareWrite; its remaining member keeps
    // its default. A test about a file changing after preparation therefore cannot use this and
    // has to get its plan from PrepareWrite.
    WriteResult write(uint32_t address, int32_t size, const std::string& file, int32_t limit = 10000)
    {
        c.writeFile("image.bin", file);
        WritePlan plan;
        plan.path = c.path("image.bin");
        // Flash addresses such as 0xB0000000 exceed the signed range; the conversion keeps their
        // bits.
        plan.address = static_cast<int32_t>(address);
        plan.size = size;
        return WriteFlash(c.session, plan, [limit] { return limit; });
    }

    // Takes an offset from the start of the flash, not an address: 0xB0010000 is read back at
    // 0x10000. Offset and count together must stay within the flash.
    std::string flash(uint32_t offset, uint32_t count) const
    {
        const auto bytes = c.rx.flash().bytes().subspan(offset, count);
        return std::string(bytes.begin(), bytes.end());
    }

    LoaderSession c;
};

// A block as it should appear on the line: its 1024 bytes followed by the four check bytes, 1028
// in all. It relies on the function under test for those bytes, whose values are checked
// separately in WriteCheckBytes.
std::string withChecks(const std::string& block)
{
    const WriteChecks k = writeCheckBytes(std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    return block + std::string(k.begin(), k.end());
}

const char* const Started = "Writting started...";
// The time is the simulation's, so it does not depend on how fast the machine runs; the writes
// here that expect this line stay below one second.
const char* const Done = "Writting finished OK  Time: 0 min 0 s.";

} // namespace

TEST(WriteFlash, BlocksLandInTheFlashAndTheLogEndsWithTheTime)
{
    WriteRun w;
    // 200 bytes longer than the size to be written: the rest of the file must not be sent.
    const std::string file = flashBytes(0x100, 3 * 1024 + 200);
    ASSERT_EQ(w.write(0xB0010000, 3 * 1024, file), WriteResult::Complete);
    EXPECT_EQ(w.flash(0x10000, 3 * 1024), file.substr(0, 3 * 1024));
    // The bytes right behind the range are still erased, so the write stopped at its size.
    EXPECT_EQ(w.flash(0x10000 + 3 * 1024, 16), std::string(16, '\xFF'));
    const std::string start = "W" + be32(0xB0010000) + be32(3 * 1024);
    // An exact match of everything sent: nine bytes of command, address and size, then the blocks
    // back to back with no filler between them.
    EXPECT_EQ(w.c.sent(), start + withChecks(file.substr(0, 1024)) + withChecks(file.substr(1024, 1024)) +
                              withChecks(file.substr(2048, 1024)));
    EXPECT_EQ(w.c.host.logLines, (Lines{Started, Done}));
    const auto& e = w.c.host.events;
    // The label shows the offset within the write, here that of the third block, not the flash
    // address.
    EXPECT_NE(std::find(e.begin(), e.end(), "address:2048"), e.end());
    EXPECT_EQ(e.back(), "address:hide");
}

TEST(WriteFlash, SizeZeroSendsNoBlockAndCompletes)
{
    WriteRun w;
    ASSERT_EQ(w.write(0xB0000000, 0, std::string(2048, '\x01')), WriteResult::Complete);
    // The command is still sent with its size of 0, and the write completes without waiting for a
    // block's answer.
    EXPECT_EQ(w.c.sent(), "W" + be32(0xB0000000) + be32(0));
    EXPECT_EQ(w.c.host.logLines, (Lines{Started, Done}));
}

TEST(WriteFlash, ASizeOfNoWholeBlocksSendsTheLastBlockWholeAndCompletes)
{
    WriteRun w;
    const std::string file = flashBytes(0, 1500);
    ASSERT_EQ(w.write(0xB0000000, 1500, file), WriteResult::Complete);
    EXPECT_EQ(w.flash(0, 1500), file);
    // 1500 + 548 is 2048, the end of the second block: what the file does not fill reads as erased
    // flash.
    EXPECT_EQ(w.flash(1500, 548), std::string(548, '\xFF'));
    EXPECT_EQ(w.c.host.logLines, (Lines{Started, Done}));
}

TEST(WriteFlash, TransmissionErrorsSendTheSameBlockAgain)
{
    // The loader reports an error for block 1 twice, so the third copy is the one it accepts.
    WriteRun w(faultsNamed({"write-f=1", "write-f-times=2"}));
    const std::string file = flashBytes(0x40, 2048);
    ASSERT_EQ(w.write(0xB0000000, 2048, file), WriteResult::Complete);
    EXPECT_EQ(w.flash(0, 2048), file);
    EXPECT_EQ(w.c.host.logLines, (Lines{Started, "Transmission error!!!", "Transmission error!!!", Done}));
    // The file is exactly two blocks long, so the rest from 1024 on is the whole of block 1.
    const std::string second = withChecks(file.substr(1024));
    const std::string sent = w.c.sent();
    // Block 1 went out three times (fillers may stand between the copies).
    std::size_t copies = 0;
    // Searching for the block with its check bytes, instead of comparing all that was sent, lets
    // fillers between the copies pass. The search moves on by one byte after each find, so no copy
    // can be skipped.
    for (std::size_t at = sent.find(second); at != std::string::npos; at = sent.find(second, at + 1))
        ++copies;
    EXPECT_EQ(copies, 3u);
}

// Behind a USB adapter the port's queue is empty as soon as the block is handed over, while the
// block takes 89 ms to cross the wire. Fillers sent in that time would queue up behind it and
// reach the loader after its 'F', where they start the next block: every copy of the block sent
// again would then arrive out of step.
TEST(WriteFlash, NoFillerFollowsABlockStillOnTheWireBehindABufferingAdapter)
{
    sim::SimLine::Options adapter;
    // Has to be set before the run is built, since the options are handed to the line in the
    // constructor.
    adapter.bufferingAdapter = true;
    WriteRun w(faultsNamed({"write-f=1", "write-f-times=2"}), sim::Timing{true, 0, true}, adapter);
    // A bound of 60 s on the line's own clock, so that a write that has fallen out of step ends
    // and fails the test instead of going on.
    w.c.stopAfterMs = w.c.line.ticks() + 60'000;
    const std::string file = flashBytes(0x80, 3 * 1024);
    ASSERT_EQ(w.write(0xB0000000, 3 * 1024, file), WriteResult::Complete);
    EXPECT_EQ(w.flash(0, 3 * 1024), file);
    EXPECT_EQ(w.c.host.logLines, (Lines{Started, "Transmission error!!!", "Transmission error!!!", Done}));
    const std::string b0 = withChecks(file.substr(0, 1024));
    const std::string b1 = withChecks(file.substr(1024, 1024));
    const std::string b2 = withChecks(file.substr(2048, 1024));
    // Stricter than the test above: block 1 stands there three times in a row, and a single filler
    // anywhere would break the match.
    EXPECT_EQ(w.c.sent(), "W" + be32(0xB0000000) + be32(3 * 1024) + b0 + b1 + b1 + b1 + b2);
}

// The reported offset is that of the block that failed: with the fault at block 2, blocks 0 and 1
// are in the flash and the error names 2 * 1024 = 0x800.
TEST(WriteFlash, FailuresEndTheWriteAtTheirOffset)
{
    struct Case {
        const char* fault;
        Lines log;
        std::size_t blocksInFlash;
    } cases[] = {
        {"write-t=2", {Started, "Writting error at address 000800!!!"}, 2},
        {"write-no-w=1", {Started, "Flash write timeout"}, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        WriteRun w(faultsNamed({k.fault}));
        const std::string file = flashBytes(0, 4 * 1024);
        // The shorter limit of 500 is for the row in which the loader never confirms its block.
        ASSERT_EQ(w.write(0xB0000000, 4 * 1024, file, 500), WriteResult::Failed);
        EXPECT_EQ(w.c.host.logLines, k.log);
        EXPECT_EQ(w.c.boxes(), std::vector<std::string>{"box:VKT Flasher|Writting aborted!!!"});
        const uint32_t good = static_cast<uint32_t>(k.blocksInFlash * 1024);
        EXPECT_EQ(w.flash(0, good), file.substr(0, good));
        // The block at the fault itself is skipped, as its content is not asserted; the one after
        // it must still be erased, which shows that nothing was sent past the failure.
        EXPECT_EQ(w.flash(good + 1024, 1024), std::string(1024, '\xFF'));
        // The label is hidden after a failure just as after a success.
        EXPECT_EQ(w.c.host.events.back(), "address:hide");
    }
}

TEST(WriteFlash, ASilentLoaderGetsAHundredFillersElevenPollsApartThenTheWriteFails)
{
    // A scripted line in place of the simulator records each pause and write as text, so the exact
    // rhythm of the polling can be compared.
    test::ScriptLine line;   // nothing ever arrives
    RecordingHost host;
    test::ScriptedCheck check;
    const MessageTable msg = englishMessages();
    // The session works on the objects declared above, so they have to outlive it.
    LinkSession s{line, host, check, msg};
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.bin").toStdString();
    std::ofstream(path, std::ios::binary) << std::string(1024, '\0');
    const WritePlan plan{path, static_cast<int32_t>(0xB0000000), 1024, {}};
    ASSERT_EQ(WriteFlash(s, plan, [] { return 10000; }), WriteResult::Failed);

    // After the block (the line returns once it has left and its queue is empty): eleven 1 ms
    // pauses and a filler, a hundred times.
    auto block = std::find_if(line.ops.begin(), line.ops.end(), [](const std::string& op) { return op.size() > 100; });
    ASSERT_NE(block, line.ops.end());
    std::vector<std::string> expected;
    // 100 rounds of 11 pauses and a filler make 1200 entries and 1100 ms of waiting.
    for (int i = 0; i < 100; ++i) {
        expected.insert(expected.end(), 11, "p:1");
        expected.push_back("w:FF");
    }
    // Compared up to the end of the record, so after the last filler the write gives up without
    // sending anything more.
    EXPECT_EQ(std::vector<std::string>(block + 1, line.ops.end()), expected);
    EXPECT_EQ(host.logLines, (Lines{Started, "Writting error at address 000000!!!"}));
    // The box is the last event but one: a single event still follows it.
    EXPECT_EQ(host.events[host.events.size() - 2], "box:VKT Flasher|Writting aborted!!!");
}

// What goes out is the file as it was prepared (and as the user was asked about), read whole
// before the first byte: a file that changed since is refused, never padded with erased flash.
TEST(WriteFlash, AnInputThatChangedSinceItWasPreparedIsRefusedAndNothingIsSent)
{
    // A file can differ in length or keep it: the replacement has the same 0x1000 bytes as the
    // original, so comparing lengths alone would let it through.
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
    } cases[] = {
        {"shrunk", [](const std::string& path) { std::filesystem::resize_file(path, 0x600); }},
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; }},
        {"another file under its name",
         [](const std::string& path) {
             // Written beside the original and then renamed over it, so the path leads to a
             // different file and not to the old one with new content.
             std::ofstream(path + ".new", std::ios::binary) << flashBytes(0x55, 0x1000);
             std::filesystem::rename(path + ".new", path);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new run per case brings its own folder and flash, so one case's change cannot reach
        // the next.
        WriteRun w;
        w.c.writeFile("image.bin", flashBytes(0x10, 0x1000));
        const std::string path = w.c.path("image.bin");
        WriteFields f;
        f.address = "0xB0000000";
        f.length = "0x1000";
        // The plan has to come from the real preparation, because it carries what the later check
        // compares the file with.
        const std::optional<WritePlan> plan = PrepareWrite(w.c.host, w.c.msg, receiverModel(0), path, f);
        ASSERT_TRUE(plan.has_value());
        k.change(path);
        EXPECT_EQ(WriteFlash(w.c.session, *plan, [] { return 10000; }), WriteResult::Failed);
        // Not even the command went out, so the refusal comes before the line is used at all.
        EXPECT_EQ(w.c.sent(), "");
        EXPECT_EQ(w.c.boxes(), std::vector<std::string>{"error:The file " + path +
                                                         " has changed since the write was prepared; nothing was "
                                                         "written."});
        EXPECT_EQ(w.flash(0, 0x1000), std::string(0x1000, '\xFF'));
    }
}

// A FIFO would hold the program at the open for ever; a folder has no bytes to send (it went out
// as blocks of 0xFF).
TEST_F(PrepareWriteTest, AnInputThatIsNoRegularFileIsRefused)
{
    const std::string folder = dir.filePath("folder.bin").toStdString();
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string fifo = dir.filePath("fifo.bin").toStdString();
    std::vector<std::string> paths{folder};
    // Not every platform has FIFOs; without them the folder alone is tested.
    if (vkt::test::hasFifos) {
        ASSERT_TRUE(vkt::test::makeFifo(QString::fromStdString(fifo)));
        paths.push_back(fifo);
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        RecordingHost host;
        WriteFields f = fieldsOf("0xB0000000", "0x1000");
        // Called directly, because the fixture's prepare would create a regular file and pass that
        // instead. Address and length are valid, which leaves the kind of file as the only reason
        // to refuse.
        EXPECT_FALSE(PrepareWrite(host, msg, receiverModel(0), path, f).has_value());
        EXPECT_EQ(host.events, Lines{"error:Cannot open file " + path + ". It is not a regular file."});
    }
}
