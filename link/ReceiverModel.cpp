/*
 * Keeps the receiver models as constant rows and finds one by list index, name or marker. A row's
 * place in Models is its list index and also its place in modelNameList(), so reordering rows
 * changes both. Unchosen stands outside the table: only receiverModel() returns it, and the
 * searches by name and marker never see it. The rows have static lifetime, so callers may keep the
 * pointers, references and spans they get.
 */
#include "link/ReceiverModel.h"

#include "link/Vkr3010.h"
#include "link/Vkt6010.h"

#include <algorithm>
#include <cctype>

namespace vkt {
namespace {

// Fills exitSteps in rows that add no bytes of their own, so the pointer can be called without a
// null test.
void noExitSteps(Line&, int) {}

// The initialisers must follow the order of the struct's members. A field left out still compiles
// and becomes null, zero or empty, which for a step means a null function pointer.
constexpr ReceiverModel Models[] = {
    {
        .name = "VKT6010",
        .commandName = "vkt6010",
        .imageMarker = 0xB0,
        .defaultAddress = "0xB0000000",
        .loaderFile = "flsh6010.ldr",
        .dialogue = Dialogue6010,
        .uploadLoader = UploadLoader6010,
        .identificationCommand = identificationCommand6010,
        .identificationUsesAddress = false,
        .exitSteps = noExitSteps,
        .sectorErase = true,
        .twoMegabyteRule = true,
        .merge = MergeKind::InterleaveTwo,
    },
    {
        .name = "VKR3010",
        .commandName = "vkr3010",
        .imageMarker = 0xA0,
        .defaultAddress = "0xA0800000",
        .loaderFile = "flsh3010.ldr",
        .dialogue = Dialogue3010,
        .uploadLoader = UploadLoader3010,
        .identificationCommand = identificationCommand3010,
        .identificationUsesAddress = true,
        .exitSteps = ExitSteps3010,
        .sectorErase = false,
        .twoMegabyteRule = false,
        .merge = MergeKind::AppendThree,
    },
};

// See receiverModel(): the VKT6010's connection with the VKR3010's identification and address.
constexpr ReceiverModel Unchosen = {
    .name = "",
    .commandName = "",
    .imageMarker = 0xA0,
    .defaultAddress = "0xA0800000",
    .loaderFile = "flsh6010.ldr",
    .dialogue = Dialogue6010,
    .uploadLoader = UploadLoader6010,
    .identificationCommand = identificationCommand3010,
    .identificationUsesAddress = true,
    .exitSteps = noExitSteps,
    .sectorErase = false,
    .twoMegabyteRule = false,
    .merge = MergeKind::InterleaveTwo,
};

bool sameLetters(std::string_view a, std::string_view b)
{
    // Given both ends, std::equal also compares the lengths, so "vkt" does not match "vkt6010".
    // The characters are taken as unsigned because std::tolower is undefined for negative values
    // other than EOF.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

} // namespace

std::span<const ReceiverModel> receiverModels() { return Models; }

const ReceiverModel& receiverModel(int listIndex)
{
    if (listIndex >= 0 && listIndex < static_cast<int>(std::size(Models)))
        return Models[listIndex];
    return Unchosen;
}

const ReceiverModel* modelNamed(std::string_view commandName)
{
    for (const ReceiverModel& m : Models)
        if (sameLetters(m.commandName, commandName))
            return &m;
    return nullptr;
}

const ReceiverModel* modelWithMarker(uint8_t marker)
{
    // 0xA0 finds the VKR3010 row, although Unchosen carries the same marker.
    for (const ReceiverModel& m : Models)
        if (m.imageMarker == marker)
            return &m;
    return nullptr;
}

std::string modelNameList(std::string_view separator, std::string_view last)
{
    std::string list;
    for (std::size_t i = 0; i < std::size(Models); ++i) {
        // `last` goes before the final name and `separator` before the ones between. With two rows
        // only `last` is used: at i = 1, i + 1 equals the size.
        if (i > 0)
            list += i + 1 == std::size(Models) ? last : separator;
        list += Models[i].commandName;
    }
    return list;
}

} // namespace vkt
