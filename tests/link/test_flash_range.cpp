// The limits of the flash the routines keep to before a byte goes out: ranges inside the chip of
// the model and size, sectors below a 2 MB chip's end, and the write's input read whole.

#include "link/EraseFlash.h"
#include "link/FlashRange.h"
#include "link/ReceiverModel.h"
#include "link/WriteFlash.h"
#include "LoaderSession.h"
#include "support/Platform.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

using namespace vkt;
using vkt::test::LoaderSession;
using vkt::test::faultsNamed;
using vkt::test::flashByte;

TEST(FlashRange, ARangeLiesInsideTheChipAtTheModelsBase)
{
    struct Case {
        int model;
        uint32_t chip;
        uint32_t address;
        int64_t length;
        bool inside;
    } cases[] = {
        {0, FourMegabyteChip, 0xB0000000, 0x400000, true},
        {0, FourMegabyteChip, 0xB0000000, 0x400001, false},
        {0, TwoMegabyteChip, 0xB0000000, 0x200000, true},
        {0, TwoMegabyteChip, 0xB01FFFFF, 2, false},
        {0, TwoMegabyteChip, 0xB0200000, 0, true},   // nothing, at the very end
        {0, TwoMegabyteChip, 0xB0200001, 0, false},
        {0, FourMegabyteChip, 0xAFFFFFFF, 1, false},
        // The Address list's boot address shows the chip as well, and runs out where it does.
        {0, FourMegabyteChip, 0xBFC00000, 0x400, true},
        {1, FourMegabyteChip, 0xBFC00000, 0x400000, true},
        {0, TwoMegabyteChip, 0xBFD00000, 0x100001, false},
        {0, FourMegabyteChip, 0xFFFFFC00, 0x800, false},   // no wrap past 32 bits
        {1, FourMegabyteChip, 0xA0A00000, 0x200000, true},
        {1, FourMegabyteChip, 0xA0A00000, 0x200001, false},
        {1, TwoMegabyteChip, 0xA0900000, 0x100000, true},
        {1, FourMegabyteChip, 0xA0000000, 0x400, false},
        {0, FourMegabyteChip, 0xB0000000, -1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.address << " + " << k.length << " model " << k.model);
        const ReceiverModel& model = receiverModel(k.model);
        EXPECT_EQ(insideFlash(model, k.chip, k.address, k.length), k.inside);
        EXPECT_EQ(flashRangeRefusal(model, k.chip, k.address, k.length).has_value(), !k.inside);
    }
    EXPECT_EQ(flashRangeRefusal(receiverModel(0), TwoMegabyteChip, 0xB01FFC00, 0x800),
              "The range 0xB01FFC00-0xB02003FF lies outside the 2 MB flash of the VKT6010 (0xB0000000-0xB01FFFFF)");
    EXPECT_EQ(flashChipSize(true), TwoMegabyteChip);
    EXPECT_EQ(flashChipSize(false), FourMegabyteChip);
}

// The sector dialog offers no sector above 2 MB on such a chip; whoever asks for one anyway (the
// command line, ticks left from before the chip was known) would erase a sector near the chip's
// start: sector 19 falls on the boot sectors.
TEST(EraseSectors, ASectorBeyondTheChipIsRefusedBeforeAnythingIsSent)
{
    LoaderSession c(faultsNamed({"chip-2mb"}));
    ASSERT_EQ(c.rx.flash().size(), TwoMegabyteChip);
    SectorFlags flags{};
    flags[2] = 1;
    flags[20] = 1;
    ASSERT_EQ(EraseSectors(c.session, flags, [] { return 3000; }, TwoMegabyteChip), EraseResult::Refused);
    EXPECT_EQ(c.sent(), "");
    EXPECT_EQ(c.host.events,
              std::vector<std::string>{"error:Sector no. 20 (220000-23FFFF) lies beyond the 2 MB of this flash chip: "
                                       "nothing was erased."});
    for (uint32_t offset : {0x0u, 0xC000u, 0x20000u, 0x40000u})
        EXPECT_EQ(c.rx.flash().at(offset), flashByte(offset));

    // The last sector inside goes ahead.
    flags = {};
    flags[18] = 1;
    ASSERT_EQ(EraseSectors(c.session, flags, [] { return 3000; }, TwoMegabyteChip), EraseResult::Done);
    EXPECT_EQ(c.rx.flash().at(0x1E0000), 0xFF);
    EXPECT_EQ(c.rx.flash().at(0x1DFFFF), flashByte(0x1DFFFF));
    EXPECT_EQ(sectorRefusal(flags, TwoMegabyteChip), std::nullopt);
    flags[34] = 1;
    EXPECT_EQ(sectorRefusal(flags, FourMegabyteChip), std::nullopt);
}

// The write's bytes come from one whole read of the file: what cannot be read is a failure, past
// the file's end the last block is erased flash.
TEST(WriteInput, IsTheFileReadWholeOrNothing)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("in.bin").toStdString();
    std::ofstream(path, std::ios::binary) << std::string(1500, '\x42');
    std::string why;

    WritePlan plan{path, static_cast<int32_t>(0xB0000000), 1500, {}};
    const auto bytes = writeInput(plan, why);
    ASSERT_TRUE(bytes.has_value()) << why;
    EXPECT_EQ(*bytes, std::vector<uint8_t>(1500, 0x42)) << "the write pads the last block past the file's end";

    plan.size = 1024;
    EXPECT_EQ(writeInput(plan, why)->size(), 1024u);

    const std::string folder = dir.filePath("folder").toStdString();
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder)));
    const std::string fifo = dir.filePath("fifo").toStdString();
    std::vector<std::string> others{folder};
    if (vkt::test::hasFifos) {
        ASSERT_TRUE(vkt::test::makeFifo(QString::fromStdString(fifo)));
        others.push_back(fifo);
    }
    for (const std::string& other : others) {
        plan.path = other;
        EXPECT_FALSE(writeInput(plan, why).has_value());
        EXPECT_EQ(why, "Cannot open file " + other + ". It is not a regular file.");
    }
    plan.path = dir.filePath("missing.bin").toStdString();
    EXPECT_FALSE(writeInput(plan, why).has_value());
    EXPECT_EQ(why.rfind("Cannot open file " + plan.path + ". ", 0), 0u) << why;
}
