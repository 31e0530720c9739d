/*
 * Reads a range of the flash into memory and keeps it as a file before an operation that waits for
 * it. TakeBackup reads through ReadFlash and passes the bytes to keepBackup, which reuses the
 * newest backup of the same range when it holds the same bytes and writes a new file otherwise. An
 * empty result means there is no backup, and the waiting operation must not go ahead. The
 * remaining functions word the sizes, times and restore command shown to the user.
 */
#include "link/Backup.h"

#include "core/OutputFile.h"
#include "link/FlashRange.h"
#include "link/ForwardingHost.h"
#include "link/ReadFlash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vkt {
namespace {

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// A unit is used only when it divides the size evenly: 0x180000 bytes give "1536 KiB", not a
// rounded number of MB.
std::string sizeText(int64_t bytes)
{
    if (bytes >= 0x100000 && bytes % 0x100000 == 0)
        return std::to_string(bytes / 0x100000) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// The newest backup in `folder` of the same model, chip and range as `name`.
std::optional<QString> newestOfRange(const QString& folder, const BackupName& name)
{
    std::optional<BackupName> newest;
    QString newestFile;
    for (const QString& file : QDir(folder).entryList(QDir::Files)) {
        const std::optional<BackupName> other = parseBackupName(file);
        if (!other || other->model != name.model || other->chip != name.chip || other->address != name.address ||
            other->length != name.length)
            continue;
        // Times compare first; the copy number decides between backups of the same minute.
        if (!newest || std::pair(other->taken, other->copy) > std::pair(newest->taken, newest->copy)) {
            newest = other;
            newestFile = file;
        }
    }
    if (!newest)
        return std::nullopt;
    return folder + QLatin1Char('/') + newestFile;
}

bool holdsExactly(const QString& path, std::span<const uint8_t> bytes)
{
    QFile file(path);
    // Comparing sizes first avoids reading a file that cannot match.
    if (!file.open(QIODevice::ReadOnly) || file.size() != static_cast<qint64>(bytes.size()))
        return false;
    const QByteArray content = file.readAll();
    return content.size() == static_cast<qsizetype>(bytes.size()) &&
           std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const uint8_t*>(content.constData()));
}

// The read's lines reach the log; its box becomes a line as well, since the backup's own box
// says what its failure means.
class BackupReadHost : public ForwardingHost {
public:
    using ForwardingHost::ForwardingHost;

    void messageBox(const std::string&, const std::string& text) override { host_.log(text); }
    void iconBox(const std::string&, const std::string& text, BoxMark) override { host_.log(text); }
};

} // namespace

std::optional<KeptBackup> keepBackup(const BackupPlace& place, uint32_t address, std::span<const uint8_t> bytes,
                                     std::string& why)
{
    BackupName name;
    name.model = place.model;
    name.chip = place.chip;
    name.address = address;
    name.length = static_cast<uint32_t>(bytes.size());
    const QDateTime now = place.clock();
    // Seconds are dropped, so backups made within one minute carry equal times and differ by copy
    // alone.
    name.taken = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute()));
    if (!QDir().mkpath(place.folder)) {
        why = "Cannot make the backups folder " + native(place.folder);
        return std::nullopt;
    }
    // Only the newest backup counts: if the flash held A, then B, then A again, the third backup
    // is a new file.
    if (const std::optional<QString> newest = newestOfRange(place.folder, name); newest && holdsExactly(*newest, bytes))
        return KeptBackup{*newest, true};
    // A second backup of the range within the same minute gets a number of its own.
    QString path;
    do {
        path = place.folder + QLatin1Char('/') + backupFileName(name);
        ++name.copy;
    } while (QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    OutputFile out(path);
    if (!out.open() || !out.write(bytes) || !out.commit()) {
        why = "Cannot save the backup " + native(path) + ": " + out.errorString().toStdString();
        out.discard();
        return std::nullopt;
    }
    return KeptBackup{path, false};
}

std::optional<TakenBackup> TakeBackup(LinkSession& s, const BackupPlace& place, uint32_t address, uint32_t length,
                                      const std::string& whatWaits)
{
    const std::string range = flashRangeText(address, length);
    // Logs the failure, shows it in a box and yields the empty result, so a caller can return it
    // directly.
    const auto failed = [&](const std::string& why) -> std::optional<TakenBackup> {
        const std::string line = "Backup of " + range + " failed" + (why.empty() ? "" : ": " + why) + "; " + whatWaits +
                                 " did not happen.";
        s.host.log(line);
        s.host.iconBox(std::string(ApplicationTitle), line, BoxMark::Error);
        return std::nullopt;
    };
    s.host.log("Backup of " + range + "...");
    TakenBackup taken;
    taken.bytes.reserve(length);
    ReadOptions o;
    o.address = static_cast<int32_t>(address);
    o.length = static_cast<int32_t>(length);
    o.delay = place.delay;
    BackupReadHost readHost(s.host);
    // Shares the caller's line, check and msg; only the host differs, so the read's boxes turn
    // into log lines.
    LinkSession reading{s.line, readHost, s.check, s.msg};
    const ReadResult read = ReadFlash(reading, o, [&taken](std::span<const uint8_t> bytes) {
        taken.bytes.insert(taken.bytes.end(), bytes.begin(), bytes.end());
        return true;
    });
    // A stopped read ends without the failure box.
    if (read == ReadResult::Stopped)
        return std::nullopt;
    // The byte count is checked as well, so a short read is never kept as a whole backup.
    if (read != ReadResult::Complete || taken.bytes.size() != length)
        return failed("the flash could not be read");
    // Without keep, the bytes are handed back in memory alone and path stays unset.
    if (!place.keep)
        return taken;
    std::string why;
    const std::optional<KeptBackup> kept = keepBackup(place, address, taken.bytes, why);
    if (!kept)
        return failed(why);
    taken.path = kept->path;
    s.host.log((kept->earlier ? "Backup is the same as the earlier " : "Backup saved as ") + native(kept->path) +
               "; to put it back: " + restoreCommand(kept->path));
    return taken;
}

std::string restoreCommand(const QString& path)
{
    std::string quoted;
    for (const char c : native(path)) {
#ifdef Q_OS_WIN
        quoted += c;
#else
        // Inside single quotes a shell takes everything literally except the quote itself, so each
        // one closes the string, adds an escaped quote and reopens it: it's becomes it'\''s.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
#endif
    }
#ifdef Q_OS_WIN
    return "vktflash restore \"" + quoted + "\"";
#else
    return "vktflash restore '" + quoted + "'";
#endif
}

std::string transferTimeText(int64_t bytes, int baud)
{
    // Counts ten bits a byte and rounds up: 0x100000 bytes at 115200 baud take 92 seconds, shown
    // as "1 min 32 s". A baud of 0 or less gives 0 instead of a division by zero.
    const int64_t seconds = baud > 0 ? (bytes * 10 + baud - 1) / baud : 0;
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
}

std::string backupNoteText(uint32_t address, int64_t bytes, int baud)
{
    return "A backup of " + flashRangeText(address, bytes) + " (" + sizeText(bytes) +
           ") is read first into the backups folder: about " + transferTimeText(bytes, baud) + " at " +
           std::to_string(baud) + " baud.";
}

} // namespace vkt
