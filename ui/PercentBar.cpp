/*
 * Paints the progress bar by hand: the background first, then the filled part, then the same
 * centred text twice under two clips that meet without overlapping.
 */
#include "ui/PercentBar.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace vkt {

void PercentBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect bar = rect();
    p.fillRect(bar, palette().color(QPalette::Button));

    // Before the first value (and after a reset) the bar is empty.
    const qint64 span = qint64(maximum()) - minimum();
    const qint64 done = std::clamp<qint64>(qint64(value()) - minimum(), 0, span);
    // The product is 64-bit, so a large range cannot overflow it. A bar 200 pixels wide at value
    // 250 of 0 to 1000 fills 200 * 250 / 1000 = 50 pixels.
    const int filled = span > 0 ? static_cast<int>(bar.width() * done / span) : 0;
    const QRect chunk(bar.left(), bar.top(), filled, bar.height());
    if (filled > 0) {
        QLinearGradient shade(chunk.topLeft(), chunk.topRight());
        shade.setColorAt(0, QColor(0x87, 0xCE, 0xEB));
        shade.setColorAt(1, QColor(0x00, 0x00, 0x80));
        p.fillRect(chunk, shade);
    }
    if (!isTextVisible())
        return;
    const QString percent = text();
    p.setClipRect(chunk);
    p.setPen(Qt::white);
    p.drawText(bar, Qt::AlignCenter, percent);
    // QRect::right() is left + width - 1, so the + 1 starts this clip exactly where the chunk
    // ends.
    p.setClipRect(QRect(chunk.right() + 1, bar.top(), bar.width() - filled, bar.height()));
    p.setPen(QColor(0x10, 0x10, 0x10));
    p.drawText(bar, Qt::AlignCenter, percent);
}

} // namespace vkt
