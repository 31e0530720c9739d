#pragma once
// How a save of the hex document writes its file, one of two ways:
//
//   ByteRange, writeInPlace   only the ranges that changed, into the file itself, keeping in the
//                             file source the bytes they overwrite; synced, and on a failure the
//                             bytes the disk held put back
//   SaveCopier                a whole new file beside the old one, built range by range in order
//                             and renamed over it only once complete and synced, with the old
//                             file's owner and mode:
//       copyBytes             bytes from memory, through one buffer in large aligned writes
//       copyFile              file bytes; on Linux those that keep their place within a page
//                             are copied by the kernel without being read in, the rest as above
//       commit                the end: the reason it stopped, or the synced file under its name

#include "tools/HexDocument.h"

#include <QSaveFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vkt::hex {

class HexFileSource;

struct ByteRange {
    uint64_t pos = 0;
    uint64_t length = 0;
};

// Writes the document's bytes of each range into the file `path`, which holds `source`; the
// ranges are in order and do not overlap. Throws FileChanged when `path` no longer names the file
// of `source` as the source knows it, and the system's reason when the file cannot be opened,
// written or synced.
void writeInPlace(const HexDocument& doc, HexFileSource& source, const std::string& path,
                  const std::vector<ByteRange>& ranges);

class SaveCopier {
public:
    // `length` is the size the new file will have, for the progress. `kernelBytes` counts from
    // zero the bytes the kernel copied. Throws when the new file cannot be created.
    SaveCopier(const std::string& path, uint64_t length, const Progress& progress, uint64_t& kernelBytes);
    SaveCopier(const SaveCopier&) = delete;
    SaveCopier& operator=(const SaveCopier&) = delete;

    // Both append the bytes; false when the copy must stop (a write failed or the user
    // cancelled), and commit says why.
    bool copyBytes(const uint8_t* data, uint64_t len);
    bool copyFile(HexFileSource& from, uint64_t offset, uint64_t len);

    // Throws Cancelled, or the reason a write failed, leaving the old file as it was; else syncs
    // the new file and gives it the name.
    void commit();

private:
    bool advance(uint64_t n);
    bool writeOut(const uint8_t* data, std::size_t n);
    template <class Fill>
    bool throughBuffer(uint64_t len, Fill&& fill);
    bool fromFile(HexFileSource& from, uint64_t offset, uint64_t len);
#ifdef __linux__
    int64_t inKernel(const HexFileSource& from, uint64_t offset, uint64_t len);
#endif

    std::string path_;
    QSaveFile out_;
    uint64_t length_;
    const Progress& progress_;
    uint64_t& kernelBytes_;
    uint64_t done_ = 0;
    uint64_t reported_ = 0;
    bool cancelled_ = false;
#ifdef __linux__
    bool kernelCopy_ = true;   // until the system says it cannot copy between these files
#endif
    QString failure_;          // the system's reason when a write fails
    std::unique_ptr<uint8_t[]> buffer_;
};

} // namespace vkt::hex
