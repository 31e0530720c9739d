#include "link/Questions.h"

#include "core/FirmwareImage.h"
#include "link/ReceiverModel.h"

#include <cstdio>
#include <fstream>

namespace vkt {
namespace {

std::string hex(uint64_t value)
{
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

std::string eraseSectorsQuestionText(int sectors, const ReceiverModel& model)
{
    return "Erase " + std::to_string(sectors) + (sectors == 1 ? " sector" : " sectors") + " of the " +
           std::string(model.name) + "?";
}

std::optional<uint8_t> readImageMarker(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    char bytes[image::MarkerAt + 1];
    if (!file.read(bytes, sizeof bytes))
        return std::nullopt;
    return static_cast<uint8_t>(bytes[image::MarkerAt]);
}

} // namespace vkt
