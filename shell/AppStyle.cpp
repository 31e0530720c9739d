#include "shell/AppStyle.h"

#include <QStringList>

namespace vkt {

QFont dialogFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    // Pixels, not points: the layouts are in pixels and must not grow with the screen's DPI setting.
    f.setPixelSize(11);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

} // namespace vkt
