// The firmware a simulated receiver starts with: an image of its model that the file check finds
// sound, then erased flash.

#include "sim/NorFlash.h"
#include "sim/SampleImage.h"
#include "tools/FileCheck.h"

#include <QBuffer>
#include <QByteArray>
#include <gtest/gtest.h>

#include <string>

namespace vkt::sim {
namespace {

FileCheck checked(const std::string& bytes)
{
    QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    EXPECT_TRUE(buffer.open(QIODevice::ReadOnly));
    return checkDevice(buffer);
}

TEST(SampleImage, EachModelsImageChecksSoundWithItsMarkerAndVersion)
{
    struct Case {
        Model model;
        uint8_t marker;
        const char* version;
    } cases[] = {{Model::VKT6010, 0xB0, "6010"}, {Model::VKR3010, 0xA0, "3010"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string image = sampleImage(c.model);
        EXPECT_EQ(image.size(), SampleImageLength);
        // As the user gets it from a read of the flash (longer than the image) and as the file
        // the demo writes.
        for (uint32_t length : {SampleFileLength, uint32_t{0x100000}}) {
            const FileCheck check = checked(sampleFlash(c.model, NorFlash::Size4MB).substr(0, length));
            EXPECT_EQ(check.outcome, CheckOutcome::Sound) << length;
            EXPECT_EQ(check.imageLength, static_cast<int32_t>(SampleImageLength));
            EXPECT_EQ(check.modelMarker, c.marker);
            EXPECT_EQ(check.version.value_or("none"), QByteArray(c.version));
            EXPECT_TRUE(check.crc2Right);
            EXPECT_EQ(check.crc1Right, true);
        }
        // Every body byte counts: one changed byte fails CRC 1.
        std::string damaged = sampleFlash(c.model, SampleFileLength);
        damaged[SampleImageLength - 1] ^= 0x01;
        EXPECT_EQ(checked(damaged).outcome, CheckOutcome::WrongCrc);
    }
    EXPECT_NE(sampleImage(Model::VKT6010).substr(48), sampleImage(Model::VKR3010).substr(48));
}

TEST(SampleImage, TheFlashBehindTheImageIsErased)
{
    for (uint32_t size : {NorFlash::Size2MB, NorFlash::Size4MB}) {
        const std::string flash = sampleFlash(Model::VKR3010, size);
        ASSERT_EQ(flash.size(), size);
        EXPECT_EQ(flash.substr(0, SampleImageLength), sampleImage(Model::VKR3010));
        EXPECT_EQ(flash.find_first_not_of('\xFF', SampleImageLength), std::string::npos);
    }
}

} // namespace
} // namespace vkt::sim
