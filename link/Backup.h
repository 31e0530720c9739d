#pragma once
// A backup before the flash changes: what an erase is about to destroy is read first and kept in
// a file of the backups folder, named after the model, the chip, the range and the time (see
// core/BackupName.h). The erase goes ahead only when the backup is complete and on the disk.
//
// A backup read checks every block as a read does, but not the CRCs of a firmware image in its
// range: a receiver is often flashed because its image is damaged, and its backup must still be
// taken.

#include "core/BackupName.h"
#include "link/Session.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vkt {

struct BackupPlace {
    QString folder;             // the backups folder; made when the first backup goes there
    std::string model;          // the model list's name of the connected receiver
    std::string chip;           // the chip's short name (FlashChip::token)
    int delay = 1;              // the Delay, pacing the read as it paces Read
    bool keep = true;           // the Backup setting: off, what is read is only held for the routine
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
};

struct TakenBackup {
    std::vector<uint8_t> bytes;
    QString path;               // the file that holds them; empty when the Backup setting is off
};

// Reads [address, address + length) and, with the Backup setting on, keeps it as a backup file;
// the log names the file and the command that puts it back. Nothing when the read failed or was
// stopped, or the file could not be made: the log and an error box (not after a stop) say so and
// that `whatWaits` ("the erase") did not happen.
std::optional<TakenBackup> TakeBackup(LinkSession& s, const BackupPlace& place, uint32_t address, uint32_t length,
                                      const std::string& whatWaits);

// Puts `bytes`, read from `address`, into a new backup file; when the newest backup of the same
// model, chip and range holds the very same bytes, that file is named instead and none is added.
// Nothing, and `why` says why, when no file could be made.
struct KeptBackup {
    QString path;
    bool earlier = false;       // an earlier backup with the same bytes
};
std::optional<KeptBackup> keepBackup(const BackupPlace& place, uint32_t address, std::span<const uint8_t> bytes,
                                     std::string& why);

// The command line that puts a backup back: "vktflash restore '/home/u/backups/X.bin'".
std::string restoreCommand(const QString& path);

// How long reading `bytes` takes at `baud` (10 bits a byte on the wire): "1 min 49 s".
std::string transferTimeText(int64_t bytes, int baud);

// The sentence a question before an erase adds when a backup comes first: "A backup of
// 0xB0000000-0xB03FFFFF (4 MB) is read first into the backups folder: about 18 min 12 s at 38400
// baud."
std::string backupNoteText(uint32_t address, int64_t bytes, int baud);

} // namespace vkt
