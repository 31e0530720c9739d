#include "sim/SampleImage.h"

#include "core/Crc32Mpeg2.h"
#include "core/FileReplace.h"
#include "core/FirmwareImage.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace vkt::sim {

namespace {

constexpr uint32_t SoftwareId = 0x0377;
constexpr uint32_t VersionAt = 0x30;   // first bytes of the body, inside CRC 1's range
constexpr uint8_t PackMark = 0x90;     // what pack puts before the version offset

struct SampleRow {
    Model model;
    uint8_t marker;
    std::string_view version;
    std::string_view text;
    uint32_t seed;
};

constexpr SampleRow Samples[] = {
    {Model::VKT6010, 0xB0, "6010", "VKT6010 sample firmware, made by vktsim", 0x6010'0001},
    {Model::VKR3010, 0xA0, "3010", "VKR3010 sample firmware, made by vktsim", 0x3010'0001},
};

const SampleRow& rowOf(Model model)
{
    return *std::find_if(std::begin(Samples), std::end(Samples), [model](const SampleRow& r) { return r.model == model; });
}

} // namespace

std::string sampleImage(Model model)
{
    const SampleRow& row = rowOf(model);
    std::string image(SampleImageLength, '\0');
    const auto bytes = std::span(reinterpret_cast<uint8_t*>(image.data()), image.size());

    // The body: the version, the model's name, then a pattern with erased-looking stretches, as
    // code and padding alternate in a real image.
    uint32_t x = row.seed;
    for (uint32_t i = image::HeaderLength; i < SampleImageLength; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = (i / 0x1000) % 8 == 7 ? 0xFF : static_cast<uint8_t>(x >> 24);
    }
    std::copy(row.version.begin(), row.version.end(), image.begin() + VersionAt);
    std::copy(row.text.begin(), row.text.end(), image.begin() + VersionAt + row.version.size());

    // The header, then the CRCs over it.
    std::fill(bytes.begin(), bytes.begin() + image::HeaderLength, 0);
    const uint32_t size = SampleImageLength - image::HeaderLength;
    image::writeBigEndian32(bytes, 0, SoftwareId);
    image::writeBigEndian32(bytes, image::SizeAt, size);
    bytes[image::MarkerAt] = row.marker;
    bytes[image::BodyOffsetAt + 2] = static_cast<uint8_t>(image::HeaderLength);
    // Bytes 40 to 43 are the body's first, but the header's fields: written before CRC 1.
    bytes[image::VersionOffsetAt - 1] = PackMark;
    bytes[image::VersionOffsetAt] = static_cast<uint8_t>(VersionAt >> 16);
    bytes[image::VersionOffsetAt + 1] = static_cast<uint8_t>(VersionAt >> 8);
    bytes[image::VersionOffsetAt + 2] = static_cast<uint8_t>(VersionAt);
    const uint32_t crc1 = crc32mpeg2(Crc32Start, bytes.subspan(image::HeaderLength, size));
    image::storeCrcs(bytes, crc1);
    return image;
}

std::string sampleFlash(Model model, uint32_t size)
{
    std::string flash(size, '\xFF');
    const std::string image = sampleImage(model);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), size), flash.begin());
    return flash;
}

bool writeSampleFile(Model model, const std::filesystem::path& path, std::string& error)
{
    const ReplaceResult r = replaceFileContent(path.string(), sampleFlash(model, SampleFileLength));
    if (!r.ok)
        error = "cannot write " + path.string() + ": " + r.reason;
    return r.ok;
}

} // namespace vkt::sim
