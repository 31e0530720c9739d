/*
 * Paints the tool bar icons as vector shapes through a QIconEngine, so no image is stored and a
 * new size is drawn afresh. toolIcon wraps a DrawnIcon in a QIcon; Qt then calls paint, or pixmap,
 * which paints onto a transparent pixmap. Both end in drawIcon, which takes its colours from the
 * enabled state and its shape from the ToolIcon value.
 */
#include "ui/ToolIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vkt {
namespace {

const char* nameOf(ToolIcon which)
{
    switch (which) {
    case ToolIcon::Cut: return "edit-cut";
    case ToolIcon::Copy: return "edit-copy";
    case ToolIcon::Paste: return "edit-paste";
    case ToolIcon::Find: return "edit-find";
    case ToolIcon::FindNext: return "go-down-search";
    case ToolIcon::GoTo: return "go-jump";
    }
    return "";
}

// Drawn on a 20 x 20 grid, scaled to the size asked for.
void drawIcon(QPainter& p, ToolIcon which, bool enabled)
{
    const QColor ink = enabled ? QColor(0x20, 0x30, 0x50) : QColor(0xA0, 0xA0, 0xA0);
    const QColor paper = enabled ? QColor(Qt::white) : QColor(0xF0, 0xF0, 0xF0);
    const QColor accent = enabled ? QColor(0x2E, 0x6E, 0xC8) : QColor(0xB8, 0xB8, 0xB8);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen line(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // The handle starts at 0.7 of the radius on both axes, which is about on the rim (0.7 * 1.41 =
    // 0.99). For Find it ends at 8 + 5.5 * 1.6 = 16.8, still inside the grid.
    const auto magnifier = [&](QPointF centre, double radius) {
        p.setPen(QPen(ink, 1.8));
        p.setBrush(paper);
        p.drawEllipse(centre, radius, radius);
        p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + QPointF(radius * 0.7, radius * 0.7), centre + QPointF(radius * 1.6, radius * 1.6));
    };
    switch (which) {
    case ToolIcon::Cut:
        p.setPen(line);
        p.drawLine(QPointF(6, 2), QPointF(13, 13));
        p.drawLine(QPointF(14, 2), QPointF(7, 13));
        p.setPen(QPen(accent, 1.8));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(5.5, 15.5), 2.8, 2.8);
        p.drawEllipse(QPointF(14.5, 15.5), 2.8, 2.8);
        break;
    case ToolIcon::Copy:
        p.setPen(line);
        p.setBrush(paper);
        p.drawRect(QRectF(2.5, 2.5, 10, 12));
        // Filled with paper and drawn second, this sheet covers the corner of the one behind it.
        p.drawRect(QRectF(7.5, 6.5, 10, 12));
        p.setPen(QPen(accent, 1));
        for (double y : {10.0, 12.5, 15.0})
            p.drawLine(QPointF(9.5, y), QPointF(15.5, y));
        break;
    case ToolIcon::Paste:
        p.setPen(line);
        p.setBrush(QColor(0xC8, 0x9A, 0x5A));
        p.drawRoundedRect(QRectF(2.5, 3.5, 15, 15), 1.5, 1.5);
        p.setBrush(paper);
        p.drawRect(QRectF(5.5, 6.5, 9, 10));
        p.setBrush(accent);
        p.drawRoundedRect(QRectF(6.5, 1.5, 7, 3.5), 1, 1);
        break;
    case ToolIcon::Find:
        magnifier(QPointF(8, 8), 5.5);
        break;
    case ToolIcon::FindNext:
        magnifier(QPointF(7, 7), 4.5);
        // Drawn after the magnifier, the arrow covers the end of the handle.
        p.setPen(Qt::NoPen);
        p.setBrush(accent);
        p.drawPolygon(QPolygonF({QPointF(12, 11), QPointF(19, 11), QPointF(15.5, 17)}));
        break;
    case ToolIcon::GoTo:
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(3, 4), QPointF(3, 16));
        p.setPen(QPen(accent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(6, 10), QPointF(17, 10));
        p.drawPolyline(QPolygonF({QPointF(13, 6), QPointF(17, 10), QPointF(13, 14)}));
        break;
    }
}

class DrawnIcon : public QIconEngine {
public:
    explicit DrawnIcon(ToolIcon which) : which_(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        painter->save();
        painter->translate(rect.topLeft());
        // Pen widths scale too: at 30 pixels the factor is 1.5 and the 1.4 pen draws 2.1 wide. A
        // rect that is not square stretches the picture.
        painter->scale(rect.width() / 20.0, rect.height() / 20.0);
        // Only Disabled is greyed; Active and Selected look like Normal, and the on/off state is
        // ignored.
        drawIcon(*painter, which_, mode != QIcon::Disabled);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined contents, and the fill must come before a painter is opened
        // on it.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new DrawnIcon(which_); }
    QString iconName() override { return QString::fromLatin1(nameOf(which_)); }

private:
    ToolIcon which_;
};

} // namespace

QIcon toolIcon(ToolIcon which)
{
    // QIcon takes ownership of the engine and deletes it.
    return QIcon(new DrawnIcon(which));
}

} // namespace vkt
