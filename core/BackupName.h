#pragma once
// The name of a backup file: what a person needs to tell one from another, and all a restore
// needs to put it back. "VKT6010-29LV160B-B0000000-00400000-20261217-2130.bin": the model, the
// flash chip, the first flash address and the length in hex, the date and time it was taken,
// and "-2", "-3"... for a second backup of the same range within the same minute.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace vkt {

struct BackupName {
    std::string model;          // as the model list shows it ("VKT6010")
    std::string chip;           // the chip's short name ("29LV160B"), see chipFileToken
    uint32_t address = 0;
    uint32_t length = 0;
    QDateTime taken;            // to the minute, local time
    int copy = 1;               // 1: no suffix

    uint32_t lastAddress() const { return address + length - 1; }
};

QString backupFileName(const BackupName& name);

// Nothing unless `fileName` (a name, not a path) has exactly that form, with a length above 0
// and a range that does not run past the 32-bit address space.
std::optional<BackupName> parseBackupName(const QString& fileName);

// The folder backups go to: on Windows the folder that holds vktflash.ini (beside the .exe where
// that folder can be written); elsewhere the user's own folder, which no rebuild or reinstall
// clears, or the settings folder when there is no user folder.
QString backupsFolder(const QString& settingsFolder, const QString& userFolder);

// "2026-12-17 21:30".
QString backupTakenText(const QDateTime& taken);

} // namespace vkt
