// The wording of the questions asked before the flash changes.

#include "link/Questions.h"
#include "link/ReceiverModel.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace vkt;

namespace {
// The expected texts below rest on index 0 giving the model named VKT6010 and index 1 the VKR3010.
const ReceiverModel& vkt6010() { return receiverModel(0); }
const ReceiverModel& vkr3010() { return receiverModel(1); }
} // namespace

TEST(Questions, WriteNamesFileLengthAddressAndModelAndWarnsOfAnImageForTheOtherModel)
{
    const std::string warnVkr = "\n\nWarning: this file is an image for the VKR3010, not for the VKT6010.";
    // The marker decides the warning: 0xB0 stands for a VKT6010 image and 0xA0 for a VKR3010 one.
    // A marker equal to the target's own, one of no model (0x12) or none at all leaves the plain
    // question.
    struct Case {
        const char* name;
        const ReceiverModel& model;
        const char* file;
        int64_t length;
        uint32_t address;
        std::optional<uint8_t> marker;
        std::string expected;
    } cases[] = {
        {"own image", vkt6010(), "/tmp/fw.bin", 0x100000, 0xB0000000u, 0xB0,
         "Write /tmp/fw.bin (0x100000 bytes) to 0xB0000000 of the VKT6010?"},
        {"other model's image", vkt6010(), "fw.bin", 0x400, 0xB0010000u, 0xA0,
         "Write fw.bin (0x400 bytes) to 0xB0010000 of the VKT6010?" + warnVkr},
        {"VKT6010 image on a VKR3010", vkr3010(), "a.bin", 0x1FFC00, 0xA0800000u, 0xB0,
         "Write a.bin (0x1FFC00 bytes) to 0xA0800000 of the VKR3010?\n\n"
         "Warning: this file is an image for the VKT6010, not for the VKR3010."},
        {"marker of no model: a plain dump", vkt6010(), "d.bin", 0x800, 0xB0000000u, 0x12,
         "Write d.bin (0x800 bytes) to 0xB0000000 of the VKT6010?"},
        {"no marker", vkt6010(), "d.bin", 0, 0x0u, std::nullopt, "Write d.bin (0x0 bytes) to 0x0 of the VKT6010?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writeQuestionText(WriteQuestion{c.file, c.length, c.address, c.marker}, c.model), c.expected);
        // The lookup must find another model exactly when the expected text warns, so the question
        // and otherModelOfImage cannot drift apart.
        EXPECT_EQ(otherModelOfImage(c.marker, c.model) != nullptr,
                  c.expected.find("Warning") != std::string::npos);
    }
}

TEST(Questions, SectorEraseNamesEverySectorAndChipEraseTheChip)
{
    // The braces zero every flag, so only the sectors set afterwards are counted and listed.
    SectorFlags one{};
    one[2] = 1;
    EXPECT_EQ(eraseSectorsQuestionText(one, vkt6010()), "Erase 1 sector of the VKT6010: 2 (0xB000C000-0xB000FFFF)?");
    // Sectors differ in size: 0 spans 0x8000 bytes, 1 spans 0x4000 and 26 spans 0x20000. The text
    // gives absolute addresses, so offset 0x2E0000 appears as 0xB02E0000.
    SectorFlags three{};
    three[0] = three[1] = three[26] = 1;
    EXPECT_EQ(eraseSectorsQuestionText(three, vkt6010()),
              "Erase 3 sectors of the VKT6010: 0 (0xB0000000-0xB0007FFF), 1 (0xB0008000-0xB000BFFF), "
              "26 (0xB02E0000-0xB02FFFFF)?");
    // With every flag set, the last range has to end at 0xB03FFFFF, the final byte of a 4 MB chip.
    SectorFlags all{};
    all.fill(1);
    const std::string text = eraseSectorsQuestionText(all, vkt6010());
    EXPECT_TRUE(text.starts_with("Erase 35 sectors of the VKT6010: 0 (0xB0000000-0xB0007FFF), ")) << text;
    EXPECT_TRUE(text.ends_with(", 34 (0xB03E0000-0xB03FFFFF)?")) << text;

    EXPECT_EQ(chipEraseText(vkt6010(), "AMD 29LV800B", 0x400000), "The whole flash of the VKT6010: AMD 29LV800B, 4 MB.");
    // A chip name that already states the size is not followed by it a second time.
    EXPECT_EQ(chipEraseText(vkt6010(), "AMD 29LV160B (4 MB)", 0x400000),
              "The whole flash of the VKT6010: AMD 29LV160B (4 MB).");
    // Without a chip name the size stands alone, with no stray comma before it: 0x200000 bytes
    // read as 2 MB.
    EXPECT_EQ(chipEraseText(vkt6010(), "", 0x200000), "The whole flash of the VKT6010: 2 MB.");
}

TEST(Questions, ImageMarkerIsByteEightOfAFileLongEnoughToHoldIt)
{
    test::TempFolder folder;
    const auto write = [&](const char* name, const QByteArray& bytes) {
        folder.write(name, bytes);
        return folder.filePath(name).toStdString();
    };
    // The explicit length 9 is needed because the data starts with a zero byte, where a C string
    // would end. Offset 8 then holds 0xA0.
    EXPECT_EQ(readImageMarker(write("nine.bin", QByteArray("\0\1\2\3\4\5\6\7\xA0", 9))), std::optional<uint8_t>(0xA0));
    // Eight bytes fill offsets 0 to 7 only. Each is 0xB0, a real marker, so reading a wrong offset
    // would show up here.
    EXPECT_EQ(readImageMarker(write("eight.bin", QByteArray(8, '\xB0'))), std::nullopt);
    EXPECT_EQ(readImageMarker(folder.filePath("missing.bin").toStdString()), std::nullopt);
}
