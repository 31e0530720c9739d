/*
 * Builds the two loader files from one generated image: a magic text, a four-byte size and a
 * pattern that depends only on position. One file carries the image as hex records, a line each,
 * the other carries it raw. Both are built in memory first and then written out.
 */
#include "sim/LoaderFiles.h"

#include "sim/LoaderRecords.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace vkt::sim {

namespace {

constexpr std::string_view Magic = "VKTLDR";

bool writeFile(const std::filesystem::path& path, const std::string& bytes, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

} // namespace

std::string loaderImage(size_t bytes)
{
    std::string image(Magic);
    // Most significant byte first: 1536 goes in as 00 00 06 00.
    for (int shift = 24; shift >= 0; shift -= 8)
        image += static_cast<char>((bytes >> shift) & 0xFF);
    // Every byte value turns up, so a sender that mangles any one of them is caught.
    for (size_t i = image.size(); i < bytes; ++i)
        image += static_cast<char>((i * 7 + 3) & 0xFF);
    // Cuts the header itself when fewer than its 10 bytes were asked for.
    image.resize(bytes);
    return image;
}

std::string make6010Loader(const Loader6010Options& options)
{
    const std::string image = loaderImage(options.bytes);
    // A step of 0 would never end the loop below, and encodeRecord would drop whatever a record
    // holds beyond 255 bytes.
    const size_t step = std::clamp<size_t>(options.recordBytes, 1, MaxRecordData);
    const std::string_view end = options.crLf ? "\r\n" : "\n";
    std::string file;
    for (size_t at = 0; at < image.size(); at += step)
        file += encodeRecord(std::string_view(image).substr(at, step)) + std::string(end);
    file += endRecord();
    if (options.lastLineEnd)
        file += end;
    return file;
}

std::string make3010Loader(size_t size)
{
    return loaderImage(size);
}

bool writeLoaderFiles(const std::filesystem::path& folder, std::string& error)
{
    // When the second write fails, the first file stays in the folder.
    return writeFile(folder / Loader6010File, make6010Loader(), error) &&
           writeFile(folder / Loader3010File, make3010Loader(), error);
}

} // namespace vkt::sim
