/*
 * Builds the question asked before a write and reads the marker byte from the file, which decides
 * whether a wrong-model warning precedes it.
 */
#include "link/WriteQuestion.h"

#include "shell/numconv.h"
#include "tools/FirmwareImage.h"

#include <fstream>

namespace vkt {

std::string writeQuestionText(const std::string& file, int32_t address, int32_t size, const ReceiverModel& model,
                              std::optional<uint8_t> imageMarker)
{
    std::string text;
    const ReceiverModel* imageModel = imageMarker ? modelWithMarker(*imageMarker) : nullptr;
    // Models are compared by address, so `model` must be the very object modelWithMarker returns;
    // a copy would trigger the warning for its own image.
    if (imageModel && imageModel != &model)
        text = "This image is made for the " + std::string(imageModel->name) + ", not the " + std::string(model.name) +
               "!\n\n";
    return text + "Write " + file + " (0x" + toHex(size) + " bytes) to 0x" + toHex(address) + " of the " +
           std::string(model.name) + "?";
}

std::optional<uint8_t> imageMarkerOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char byte = 0;
    if (!in.seekg(static_cast<std::streamoff>(image::MarkerAt)) || !in.get(byte))
        return std::nullopt;
    return static_cast<uint8_t>(byte);
}

} // namespace vkt
