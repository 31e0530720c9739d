#pragma once
// The names a save dialog offers, so that a dump or a made file is named for what it holds
// rather than left for the user to type.

#include <QDate>
#include <QString>

namespace vkt {

// A read of the flash: "flash-VKT6010-2026-12-16.bin".
QString flashDumpName(const QString& modelName, const QDate& date);

// The merge's output: "merged-VKT6010.bin".
QString mergedName(const QString& modelName);

// A file made from `input`: its name without the extension, `tag`, and ".bin"
// ("/x/fw.bin", "packed" gives "fw-packed.bin"). Only the name: the folder is the dialog's.
QString derivedName(const QString& input, const QString& tag);

} // namespace vkt
