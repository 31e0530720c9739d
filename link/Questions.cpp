/*
 * Builds the texts that name a pending write or erase, and reads the marker byte that tells which
 * model an image is for. readImageMarker supplies the byte, otherModelOfImage compares it with the
 * connected model, and writeQuestionText adds its warning only when that finds a different known
 * model.
 */
#include "link/Questions.h"

#include "core/FirmwareImage.h"
#include "link/FlashRange.h"
#include "link/ReceiverModel.h"
#include "link/SectorTable.h"

#include <cstdio>
#include <fstream>

namespace vkt {
namespace {

std::string hex(uint64_t value)
{
    // Room for "0x", the 16 digits of the largest value and the closing zero, 19 characters in
    // all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

const ReceiverModel* otherModelOfImage(std::optional<uint8_t> imageMarker, const ReceiverModel& model)
{
    if (!imageMarker)
        return nullptr;
    const ReceiverModel* imageModel = modelWithMarker(*imageMarker);
    // Markers are compared rather than pointers, so two models that share a marker do not count as
    // different.
    return imageModel && imageModel->imageMarker != model.imageMarker ? imageModel : nullptr;
}

std::string writeQuestionText(const WriteQuestion& q, const ReceiverModel& model)
{
    std::string text = "Write " + q.file + " (" + hex(static_cast<uint64_t>(q.length)) + " bytes) to " +
                       hex(q.address) + " of the " + std::string(model.name) + "?";
    if (const ReceiverModel* other = otherModelOfImage(q.imageMarker, model))
        text += "\n\nWarning: this file is an image for the " + std::string(other->name) + ", not for the " +
                std::string(model.name) + ".";
    return text;
}

std::string eraseSectorsQuestionText(const SectorFlags& flags, const ReceiverModel& model)
{
    std::string list;
    int count = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (!flags[i])
            continue;
        // A flag's index is also its row in SectorTable and the number shown, so the two must keep
        // the same order.
        const FlashSector& sector = SectorTable[i];
        // count++ is still 0 for the first ticked sector, which therefore gets no comma before it.
        list += (count++ ? ", " : "") + std::to_string(i) + " (" + flashRangeText(sector.address, sector.size) + ")";
    }
    return "Erase " + std::to_string(count) + (count == 1 ? " sector" : " sectors") + " of the " +
           std::string(model.name) + ": " + list + "?";
}

std::string chipEraseText(const ReceiverModel& model, const std::string& chip, uint32_t chipSize)
{
    const std::string size = std::to_string(chipSize / (1024 * 1024)) + " MB";
    // Some names of the chip table carry their size already ("29LV160B (4 MB)").
    const bool named = chip.find(" MB)") != std::string::npos;
    return "The whole flash of the " + std::string(model.name) + ": " +
           (chip.empty() ? size : named ? chip : chip + ", " + size) + ".";
}

std::optional<uint8_t> readImageMarker(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char bytes[image::MarkerAt + 1];
    // A file that ends before the marker fails the read as a whole, so a short file gives nothing,
    // just like one that cannot be opened.
    if (!file.read(bytes, sizeof bytes))
        return std::nullopt;
    return static_cast<uint8_t>(bytes[image::MarkerAt]);
}

} // namespace vkt
