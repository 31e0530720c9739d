// Verify after write against the simulated loader on virtual time: the written range read back and
// compared with the blocks the write put on the line, a block the loader programmed wrongly, a read
// that fails or is stopped during the verify, and a write without verify that sends only the write.

#include "link/VerifyFlash.h"
#include "LoaderSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::be32;
using vkt::test::faultsNamed;
using vkt::test::flashBytes;
using Lines = std::vector<std::string>;

namespace {

constexpr uint32_t Address = 0xB0010000;
constexpr uint32_t Offset = 0x10000;   // of Address in the flash
constexpr std::size_t Packet = 1024 + 4;
constexpr std::size_t WriteStart = 9;  // 'W', the address, the size

const char* const Started = "Writting started...";
const char* const Written = "Writting finished OK  Time: 0 min 0 s.";
const char* const Verifying = "Verifying...";
const char* const Same = "Verify OK  Time: 0 min 0 s.";

struct VerifyRun {
    explicit VerifyRun(sim::Faults faults = {}) : c(faults)
    {
        c.rx.flash().load(std::vector<uint8_t>(c.rx.flash().size(), 0xFF));
    }

    WriteVerifyResult run(const std::string& file, int32_t size, std::optional<int> verifyDelay = 1)
    {
        c.writeFile("image.bin", file);
        const WritePlan plan{c.path("image.bin"), static_cast<int32_t>(Address), size, {}};
        return WriteFlashAndVerify(c.session, plan, [] { return 10000; }, verifyDelay);
    }

    // The data of the blocks as they went out on the line, taken from what the receiver heard
    // (its check bytes dropped): what the flash has to hold.
    std::string dataSent(std::size_t blocks) const
    {
        const std::string sent = c.sent();
        std::string data;
        for (std::size_t b = 0; b < blocks; ++b)
            data += sent.substr(WriteStart + b * Packet, 1024);
        return data;
    }

    std::string flash(uint32_t offset, uint32_t count) const
    {
        const auto bytes = c.rx.flash().bytes().subspan(offset, count);
        return std::string(bytes.begin(), bytes.end());
    }

    std::vector<std::string> boxes() const { return c.boxes(); }

    LoaderSession c;
};

std::string failureLine(uint32_t address, uint8_t flash, uint8_t file, std::size_t count)
{
    char text[128];
    std::snprintf(text, sizeof text, "Verify failed at address 0x%08X: flash 0x%02X file 0x%02X (%zu %s)", address,
                  flash, file, count, count == 1 ? "byte differs" : "bytes differ");
    return text;
}

} // namespace

TEST(Verify, ACleanWriteIsReadBackWithTheReadsExchangeAndFoundTheSame)
{
    VerifyRun v;
    const std::string file = flashBytes(0x321, 4 * 1024 + 300);
    const WriteVerifyResult r = v.run(file, 4 * 1024);
    EXPECT_EQ(r.write, WriteResult::Complete);
    ASSERT_TRUE(r.verify);
    EXPECT_EQ(*r.verify, VerifyResult::Same);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(v.c.host.logLines, (Lines{Started, Written, Verifying, Same}));
    EXPECT_TRUE(v.boxes().empty());

    // The write went out as it always does; the read-back is the read's own command for the
    // written range, each block taken with '+', and a last '+' for the whole range.
    const std::string sent = v.c.sent();
    const std::size_t writeEnd = WriteStart + 4 * Packet;
    ASSERT_GE(sent.size(), writeEnd);
    EXPECT_EQ(sent.substr(0, WriteStart), "W" + be32(Address) + be32(4 * 1024));
    EXPECT_EQ(v.dataSent(4), file.substr(0, 4 * 1024));
    EXPECT_EQ(sent.substr(writeEnd), "R" + be32(Address) + be32(4 * 1024) + "+++++");
    EXPECT_EQ(v.flash(Offset, 4 * 1024), v.dataSent(4));

    // The read's progress and address label, then the label hidden again.
    const auto& e = v.c.host.events;
    const auto readMax = std::find(e.rbegin(), e.rend(), "progress:max=4096");
    ASSERT_NE(readMax, e.rend());
    EXPECT_NE(std::find(e.rbegin(), readMax, "address:3072"), readMax);
    EXPECT_EQ(e.back(), "log:" + std::string(Same));
    EXPECT_EQ(e[e.size() - 2], "address:hide");
}

TEST(Verify, ABlockProgrammedWronglyIsNamedByItsFirstAddressAndTheCountOfBytes)
{
    std::string repeating;
    for (int i = 0; i < 6 * 1024 / 4; ++i)
        repeating += "\x12\x34\x56\x78";
    struct Case {
        const char* name;
        std::string file;
        int block;
        const char* spelt;   // the line in full, where it is known by heart
    } cases[] = {
        // Four bytes round: the loader's check bytes cannot see it.
        {"rotated", flashBytes(0x55, 6 * 1024), 3, nullptr},
        // A block that repeats every four bytes looks the same rotated: one bit flips instead.
        {"one bit", repeating, 1, "Verify failed at address 0xB0010400: flash 0x13 file 0x12 (1 byte differs)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        VerifyRun v(faultsNamed({("write-corrupt=" + std::to_string(k.block)).c_str()}));
        const WriteVerifyResult r = v.run(k.file, 6 * 1024);
        EXPECT_EQ(r.write, WriteResult::Complete);
        ASSERT_TRUE(r.verify);
        EXPECT_EQ(*r.verify, VerifyResult::Differ);
        EXPECT_FALSE(r.ok());

        // Compared with what the write sent, byte for byte, against what the flash holds.
        const std::string sent = v.dataSent(6);
        EXPECT_EQ(sent, k.file);
        const std::string flash = v.flash(Offset, 6 * 1024);
        std::size_t first = std::string::npos;
        std::size_t last = 0;
        std::size_t count = 0;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (sent[i] != flash[i]) {
                first = std::min(first, i);
                last = i;
                ++count;
            }
        ASSERT_NE(first, std::string::npos) << "the fault changed nothing";
        EXPECT_EQ(first / 1024, static_cast<std::size_t>(k.block));
        EXPECT_EQ(last / 1024, static_cast<std::size_t>(k.block)) << "only that block differs";

        const std::string line = failureLine(Address + static_cast<uint32_t>(first), static_cast<uint8_t>(flash[first]),
                                             static_cast<uint8_t>(sent[first]), count);
        if (k.spelt) {
            EXPECT_EQ(line, k.spelt);
        }
        // The write itself reported success.
        EXPECT_EQ(v.c.host.logLines, (Lines{Started, Written, Verifying, line}));
        EXPECT_EQ(v.boxes(), std::vector<std::string>{"box:VKT Flasher|" + line});
        EXPECT_EQ(v.c.host.marks, std::vector<BoxMark>{BoxMark::Error});
    }
}

TEST(Verify, AReadThatFailsDuringTheVerifyIsAVerifyFailure)
{
    struct Case {
        const char* fault;
        uint32_t notRead;   // the first address the read did not bring
    } cases[] = {
        {"read-silent=1", Address + 0x400},
        {"read-bad-check-always=2", Address + 0x800},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fault);
        VerifyRun v(faultsNamed({k.fault}));
        const WriteVerifyResult r = v.run(flashBytes(0x99, 4 * 1024), 4 * 1024);
        EXPECT_EQ(r.write, WriteResult::Complete);
        ASSERT_TRUE(r.verify);
        EXPECT_EQ(*r.verify, VerifyResult::ReadFailed);
        EXPECT_FALSE(r.ok());
        char line[96];
        std::snprintf(line, sizeof line, "Verify failed at address 0x%08X: flash not read", k.notRead);
        // The verify's own line and box stand for the read's.
        EXPECT_EQ(v.c.host.logLines, (Lines{Started, Written, Verifying, line}));
        EXPECT_EQ(v.boxes(), std::vector<std::string>{"box:VKT Flasher|" + std::string(line)});
        EXPECT_EQ(v.c.host.marks, std::vector<BoxMark>{BoxMark::Error});
        EXPECT_EQ(v.c.sent().back(), 'X');
    }
}

TEST(Verify, AStopDuringTheVerifyEndsItWithoutAWord)
{
    VerifyRun v;
    const std::size_t writeBytes = WriteStart + 8 * Packet;
    // Exit comes once the read-back has asked for its range.
    v.c.check.stopWhen = [&] { return v.c.sent().size() > writeBytes + 9; };
    const WriteVerifyResult r = v.run(flashBytes(0x10, 8 * 1024), 8 * 1024);
    EXPECT_EQ(r.write, WriteResult::Complete);
    ASSERT_TRUE(r.verify);
    EXPECT_EQ(*r.verify, VerifyResult::Stopped);
    EXPECT_EQ(v.c.host.logLines, (Lines{Started, Written, Verifying}));
    EXPECT_TRUE(v.boxes().empty());
    // The loader is told to leave the read before anything else reaches it.
    const std::string sent = v.c.sent();
    EXPECT_EQ(sent.substr(writeBytes, 9), "R" + be32(Address) + be32(8 * 1024));
    EXPECT_EQ(sent.back(), 'X');
    EXPECT_LT(sent.size(), writeBytes + 9 + 8);
}

TEST(Verify, WithoutVerifyTheLineCarriesExactlyThePlainWrite)
{
    // Even a block the loader programs wrongly goes unnoticed then: the write alone reports, and
    // its last line says the flash was not read back.
    for (const char* fault : {"write-f=1", "write-corrupt=1"}) {
        SCOPED_TRACE(fault);
        const std::string file = flashBytes(0x777, 3 * 1024);
        VerifyRun plain(faultsNamed({fault}));
        plain.c.writeFile("image.bin", file);
        const WritePlan plan{plain.c.path("image.bin"), static_cast<int32_t>(Address), 3 * 1024, {}};
        ASSERT_EQ(WriteFlash(plain.c.session, plan, [] { return 10000; }), WriteResult::Complete);

        VerifyRun off(faultsNamed({fault}));
        const WriteVerifyResult r = off.run(file, 3 * 1024, std::nullopt);
        EXPECT_EQ(r.write, WriteResult::Complete);
        EXPECT_FALSE(r.verify);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(off.c.sent(), plain.c.sent());
        std::vector<std::string> events = plain.c.host.events;
        events.push_back(std::string("log:") + NotReadBackLine);
        EXPECT_EQ(off.c.host.events, events);
        ASSERT_GE(off.c.host.logLines.size(), 2u);
        EXPECT_EQ(off.c.host.logLines.back(), NotReadBackLine);
        EXPECT_EQ(off.c.host.logLines[off.c.host.logLines.size() - 2], Written);
    }
}

TEST(Verify, AWriteThatFailedIsNotReadBack)
{
    VerifyRun v(faultsNamed({"write-t=1"}));
    const WriteVerifyResult r = v.run(flashBytes(0, 3 * 1024), 3 * 1024);
    EXPECT_EQ(r.write, WriteResult::Failed);
    EXPECT_FALSE(r.verify);
    EXPECT_EQ(v.c.host.logLines, (Lines{Started, "Writting error at address 000400!!!"}));
    EXPECT_EQ(v.c.sent().size(), WriteStart + 2 * Packet);   // blocks 0 and 1, nothing after
}
