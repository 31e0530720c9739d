/*
 * Packs the facts of a flash backup into its file name and reads them back from it. Dashes
 * separate the fields, so both directions admit only model and chip names without dashes, and a
 * change to the form on one side has to be made on the other.
 */
#include "core/BackupName.h"

#include <QRegularExpression>

namespace vkt {
namespace {

QString hex8(uint32_t value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

// Letters, digits and the few signs a chip's or model's name carries; nothing that splits the
// name's fields or leaves its folder.
bool plainToken(const std::string& token)
{
    if (token.empty())
        return false;
    for (const char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    return true;
}

} // namespace

QString backupFileName(const BackupName& name)
{
    // A name that is not plain gives way to a fixed word, so the result still parses.
    const QString model = plainToken(name.model) ? QString::fromStdString(name.model) : QStringLiteral("model");
    const QString chip = plainToken(name.chip) ? QString::fromStdString(name.chip) : QStringLiteral("chip");
    QString text = model + QLatin1Char('-') + chip + QLatin1Char('-') + hex8(name.address) + QLatin1Char('-') +
                   hex8(name.length) + QLatin1Char('-') + name.taken.toString(QStringLiteral("yyyyMMdd-HHmm"));
    // The first copy has no suffix, and parseBackupName reads a missing one as 1. The time stops
    // at minutes, so this number tells apart backups of the same minute.
    if (name.copy > 1)
        text += QLatin1Char('-') + QString::number(name.copy);
    return text + QStringLiteral(".bin");
}

std::optional<BackupName> parseBackupName(const QString& fileName)
{
    static const QRegularExpression form(QStringLiteral(
        "^([A-Za-z0-9_]+)-([A-Za-z0-9_]+)-([0-9A-Fa-f]{8})-([0-9A-Fa-f]{8})-([0-9]{8}-[0-9]{4})(?:-([1-9][0-9]{0,3}))?\\.bin$"));
    const QRegularExpressionMatch m = form.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    BackupName name;
    name.model = m.captured(1).toStdString();
    name.chip = m.captured(2).toStdString();
    name.address = m.captured(3).toUInt(nullptr, 16);
    name.length = m.captured(4).toUInt(nullptr, 16);
    name.taken = QDateTime::fromString(m.captured(5), QStringLiteral("yyyyMMdd-HHmm"));
    name.copy = m.captured(6).isEmpty() ? 1 : m.captured(6).toInt();
    // Digits that fit the pattern may still form no real date. The sum is made in 64 bits:
    // 0xFFFF0000 + 0x10000 is 0x100000000 and accepted, while in 32 bits a range past the end
    // would wrap to a small number and pass.
    if (!name.taken.isValid() || name.length == 0 || uint64_t{name.address} + name.length > 0x100000000ULL)
        return std::nullopt;
    return name;
}

QString backupsFolder(const QString& settingsFolder, const QString& userFolder)
{
#ifdef Q_OS_WIN
    (void)userFolder;
    return settingsFolder + QStringLiteral("/backups");
#else
    return (userFolder.isEmpty() ? settingsFolder : userFolder) + QStringLiteral("/backups");
#endif
}

QString backupTakenText(const QDateTime& taken)
{
    return taken.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace vkt
