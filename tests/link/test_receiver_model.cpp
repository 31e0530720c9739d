// The table of receiver models: the lookups the window, the command line and the image tools use,
// and the facts about each row that the rest of the program takes for granted.

#include "core/NumberConversion.h"
#include "link/ReceiverModel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace vkt;

TEST(ReceiverModel, EveryRowAgreesWithItself)
{
    std::set<std::string_view> names, commands;
    std::set<uint8_t> markers;
    for (const ReceiverModel& m : receiverModels()) {
        SCOPED_TRACE(std::string(m.name));
        // Auto size takes the address from the image's marker: the marker is the address's top byte.
        EXPECT_EQ(static_cast<uint32_t>(strToInt(m.defaultAddress)) >> 24, m.imageMarker);
        EXPECT_TRUE(names.insert(m.name).second);
        EXPECT_TRUE(commands.insert(m.commandName).second);
        EXPECT_TRUE(markers.insert(m.imageMarker).second);
        EXPECT_EQ(modelWithMarker(m.imageMarker), &m);
        EXPECT_EQ(modelNamed(m.commandName), &m);
    }
}

TEST(ReceiverModel, LookupsByListIndexNameAndMarker)
{
    EXPECT_EQ(receiverModel(0).name, "VKT6010");
    EXPECT_EQ(receiverModel(1).name, "VKR3010");
    EXPECT_EQ(modelNamed("VKR3010"), &receiverModel(1));
    EXPECT_EQ(modelNamed("vkr301"), nullptr);
    EXPECT_EQ(modelNamed(""), nullptr);
    EXPECT_EQ(modelWithMarker(0xB0), &receiverModel(0));
    EXPECT_EQ(modelWithMarker(0x00), nullptr);
    EXPECT_EQ(modelNameList(", ", " or "), "vkt6010 or vkr3010");
}

TEST(ReceiverModel, AnIndexOutsideTheListKeepsItsMixedRules)
{
    for (int index : {-1, 2, 7}) {
        SCOPED_TRACE(index);
        const ReceiverModel& m = receiverModel(index);
        EXPECT_NE(&m, &receiverModel(0));
        EXPECT_NE(&m, &receiverModel(1));
        // Connects and uploads as a VKT6010...
        EXPECT_EQ(m.dialogue, receiverModel(0).dialogue);
        EXPECT_EQ(m.uploadLoader, receiverModel(0).uploadLoader);
        EXPECT_STREQ(m.loaderFile, receiverModel(0).loaderFile);
        // ...identifies and takes its address as a VKR3010, and has neither sector erase nor the 2 MB rule.
        EXPECT_EQ(m.identificationCommand, receiverModel(1).identificationCommand);
        EXPECT_TRUE(m.identificationUsesAddress);
        EXPECT_EQ(m.defaultAddress, receiverModel(1).defaultAddress);
        EXPECT_FALSE(m.sectorErase);
        EXPECT_FALSE(m.twoMegabyteRule);
    }
}
