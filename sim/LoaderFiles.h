#pragma once
// Loader files of our own for the simulated receivers: the program uploads them as it would the
// real ones, and the simulated monitors take them. No file from elsewhere is ever needed.

#include <cstddef>
#include <filesystem>
#include <string>

namespace vkt::sim {

inline constexpr const char* Loader6010File = "flsh6010.ldr";
inline constexpr const char* Loader3010File = "flsh3010.ldr";

struct Loader6010Options {
    size_t bytes = 1536;          // the loader program carried by the records
    size_t recordBytes = 32;      // data bytes per record, 1 to 255
    bool crLf = false;            // lines end in CR LF instead of LF
    bool lastLineEnd = true;      // false: the end record has no line end
};

// The loader program itself: a small header naming it and its size, then a fixed pattern.
std::string loaderImage(size_t bytes);

// Records of loaderImage(options.bytes), one a line, and the end record.
std::string make6010Loader(const Loader6010Options& options = {});

// loaderImage(size) as it is: the VKR3010 monitor takes the loader raw.
std::string make3010Loader(size_t size = 5120);

// Writes both files with the defaults into `folder`, which must exist. On failure: false and the
// reason in `error`.
bool writeLoaderFiles(const std::filesystem::path& folder, std::string& error);

} // namespace vkt::sim
