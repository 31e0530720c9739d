// The question before a write: file, length, address and model, and a warning when the image is
// made for the other receiver.

#include "link/ReceiverModel.h"
#include "link/WriteQuestion.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vkt;

// Checks two halves that meet in the marker: one test passes it in by hand and compares the whole
// question text, the other reads it from real files on disk. A marker that belongs to neither
// model, or no marker at all, leaves the question without a warning.
TEST(WriteQuestion, NamesFileLengthAddressAndModelAndWarnsOfTheOtherModel)
{
    const ReceiverModel& vkt6010 = *modelNamed("vkt6010");
    const ReceiverModel& vkr3010 = *modelNamed("vkr3010");
    struct Case {
        const char* what;
        const ReceiverModel& model;
        std::optional<uint8_t> marker;
        // Addresses are signed, so 0xB0000000 is held as a negative number, yet the text must show
        // it as 0xB0000000.
        int32_t address, size;
        std::string text;
    } cases[] = {
        {"its own image", vkt6010, 0xB0, static_cast<int32_t>(0xB0000000), 0x100000,
         "Write fw.bin (0x100000 bytes) to 0xB0000000 of the VKT6010?"},
        {"the other model's image", vkt6010, 0xA0, static_cast<int32_t>(0xB0000000), 0x100000,
         "This image is made for the VKR3010, not the VKT6010!\n\nWrite fw.bin (0x100000 bytes) to 0xB0000000 of the VKT6010?"},
        {"and the other way", vkr3010, 0xB0, static_cast<int32_t>(0xA0800000), 0x400,
         "This image is made for the VKT6010, not the VKR3010!\n\nWrite fw.bin (0x400 bytes) to 0xA0800000 of the VKR3010?"},
        {"no image: a marker of no model", vkr3010, 0x12, 0x1000, 0xC00,
         "Write fw.bin (0xC00 bytes) to 0x1000 of the VKR3010?"},
        {"too short to have a marker", vkr3010, std::nullopt, static_cast<int32_t>(0xA0800000), 0x400,
         "Write fw.bin (0x400 bytes) to 0xA0800000 of the VKR3010?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(writeQuestionText("fw.bin", c.address, c.size, c.model, c.marker), c.text) << c.what;
}

TEST(WriteQuestion, MarkerIsTheFilesNinthByte)
{
    QTemporaryDir dir;
    const auto make = [&](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        // ASSERT_TRUE would not compile here: it returns void, and this lambda returns a string.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The path is built before f is destroyed, but f closes and flushes before the caller
        // reads the file.
        return dir.filePath(name).toStdString();
    };
    // Eight digits fill offsets 0 to 7, so 0xA0 lands at offset 8.
    EXPECT_EQ(imageMarkerOfFile(make("nine.bin", QByteArray("01234567\xA0", 9))), uint8_t{0xA0});
    EXPECT_EQ(imageMarkerOfFile(make("eight.bin", QByteArray("01234567"))), std::nullopt);
    EXPECT_EQ(imageMarkerOfFile(dir.filePath("none.bin").toStdString()), std::nullopt);
}
