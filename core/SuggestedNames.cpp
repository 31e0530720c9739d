/*
 * Builds file names from a model name, a date or an input path; an empty part is left out together
 * with its hyphen.
 */
#include "core/SuggestedNames.h"

#include <QFileInfo>

namespace vkt {

QString flashDumpName(const QString& modelName, const QDate& date)
{
    const QString day = date.toString(Qt::ISODate);
    if (modelName.isEmpty())
        return QStringLiteral("flash-%1.bin").arg(day);
    return QStringLiteral("flash-%1-%2.bin").arg(modelName, day);
}

QString mergedName(const QString& modelName)
{
    if (modelName.isEmpty())
        return QStringLiteral("merged.bin");
    return QStringLiteral("merged-%1.bin").arg(modelName);
}

QString derivedName(const QString& input, const QString& tag)
{
    // Cuts at the last dot, so "fw.v2.bin" keeps "fw.v2"; ".bin" leaves nothing and gives the tag
    // alone.
    const QString base = QFileInfo(input).completeBaseName();
    return (base.isEmpty() ? tag : base + QLatin1Char('-') + tag) + QStringLiteral(".bin");
}

} // namespace vkt
