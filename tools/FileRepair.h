#pragma once
// Repair of a firmware file: the CRC 1 a check found goes into bytes 16 to 19 and the CRC 2 that
// covers it into bytes 20 to 23. No other byte of the file changes.
//
// The repaired file is written whole beside the old one and renamed over it once it is on the
// disk, keeping the old file's owner and mode: a failure at any point leaves the old file as it
// was. Where the folder takes no new file, both CRCs go into the file itself in one write of
// those eight bytes; should the write stop short, the eight bytes read before are put back, so a
// file never keeps one new CRC beside an old one.

#include "tools/FileCheck.h"

#include <cstdint>

class QIODevice;

namespace vkt {

// Throws FileError when the file is missing, no regular file, marked read-only, cannot be
// opened for writing, is too short to hold both CRCs, or the write or the sync fails.
void repairFile(const QString& path, uint32_t crc1);

// The same on a device open for reading and writing; `name` is the file as error messages
// show it.
void repairHeader(QIODevice& file, uint32_t crc1, const QString& name);

} // namespace vkt
