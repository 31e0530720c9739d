// The flash chip's file round trip and sizes, and the receiver's input at line rate: bytes the
// host writes are taken one after the other, 10 bits each, and a spin on the output queue waits
// exactly that long.

#include "FlashScript.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vkt::sim::test {
namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(NorFlash, SizeFollowsTheChipAndAFreshChipHasTheFixedPattern)
{
    EXPECT_EQ(NorFlash::sizeFor({0x20, 0x005B}), NorFlash::Size2MB);
    EXPECT_EQ(NorFlash::sizeFor({}), NorFlash::Size4MB);
    Receiver rx(Model::VKT6010);
    ASSERT_EQ(rx.flash().size(), NorFlash::Size4MB);
    Faults two;
    two.chip = {0x20, 0x005B};
    rx.setFaults(two);
    EXPECT_EQ(rx.flash().size(), NorFlash::Size2MB);
    const auto bytes = rx.flash().bytes();
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), NorFlash::pattern(NorFlash::Size2MB).begin()));
    // No erased run and no block like the next: a read from the wrong place cannot pass.
    EXPECT_NE(rx.flash().read(0, 1024), rx.flash().read(1024, 1024));
    EXPECT_NE(rx.flash().read(0, 16), std::string(16, '\xFF'));
}

TEST(NorFlash, FileLoadsFromTheStartAndSavesTheWholeChip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("flash.bin").toStdString();
    NorFlash flash(NorFlash::Size2MB);
    std::string error;
    bool found = true;
    ASSERT_TRUE(flash.loadFile(path, found, error)) << error;
    EXPECT_FALSE(found);

    std::ofstream(path, std::ios::binary) << "\x01\x02\x03";
    ASSERT_TRUE(flash.loadFile(path, found, error)) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(flash.read(0, 3), "\x01\x02\x03");
    EXPECT_EQ(flash.at(3), NorFlash::pattern(NorFlash::Size2MB)[3]);

    flash.eraseSector(0);
    ASSERT_TRUE(flash.saveFile(path, error)) << error;
    const std::string saved = fileBytes(path);
    ASSERT_EQ(saved.size(), NorFlash::Size2MB);
    EXPECT_EQ(saved.substr(0, 0x8000), std::string(0x8000, '\xFF'));
    EXPECT_EQ(static_cast<uint8_t>(saved[0x8000]), flash.at(0x8000));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    EXPECT_FALSE(flash.saveFile(dir.filePath("no/such/folder/f.bin").toStdString(), error));
    EXPECT_FALSE(error.empty());
}

// A UART: the bytes cross at ten bits each, and a write returns when they have left, whether the
// driver counts its queue truthfully or (behind a buffering adapter) not at all: the line's wire
// clock knows either way.
TEST(PacedInput, HostBytesAreTakenAtTenBitsEachAndAWriteReturnsWhenTheyHaveLeft)
{
    for (bool adapter : {false, true}) {
        SCOPED_TRACE(adapter ? "buffering adapter" : "driver counts its queue");
        Receiver rx(Model::VKR3010, {}, Timing{true, 0, true});
        rx.powerOnAt(0);
        SimLine::Options options;
        options.bufferingAdapter = adapter;
        SimLine line(rx, 1, options);
        line.open();
        SimHost host(line);
        ASSERT_TRUE(host.prompt()) << host.seen;
        host.drain();

        const size_t takenBefore = rx.traceFromHost().size();
        const Nanos written = rx.nowNs();
        line.writeText("1\r");
        EXPECT_EQ(rx.nowNs() - written, lineTime(19200, 2));
        EXPECT_EQ(rx.bytesInFlight(), 0u);
        EXPECT_EQ(line.bytesQueued(), 0);
        EXPECT_EQ(rx.traceFromHost().size(), takenBefore + 2);
        // The answer starts when the CR is taken, not when it was written.
        const Trace out = rx.traceToHost();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out[out.size() - 40].ns, written + lineTime(19200, 2) + lineTime(19200, 1));
    }
}

TEST(PacedInput, OffByDefaultTheHostsBytesAreTakenAtOnce)
{
    Receiver rx(Model::VKR3010);
    rx.powerOnAt(0);
    SimLine line(rx);
    line.open();
    line.writeText("  ");
    EXPECT_EQ(line.bytesQueued(), 0);
    EXPECT_EQ(rx.traceFromHost().size(), 2u);
    EXPECT_EQ(rx.nowNs(), 0);
}

} // namespace
} // namespace vkt::sim::test
