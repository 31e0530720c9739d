/*
 * Creates labels that are sized to their text, and changes that text later without losing their
 * alignment. A right-aligned label keeps its right edge when its text changes; other labels keep
 * their left edge.
 */
#include "ui/LabelWidgets.h"

#include <QLabel>

namespace vkt {
namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

} // namespace

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    QLabel* label = makeLabel(parent, name, text, Qt::AlignLeft);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QLabel* placeRightAlignedLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    QLabel* label = makeLabel(parent, name, text, Qt::AlignRight);
    label->move(left, top);
    label->adjustSize();
    return label;
}

void setLabelText(QLabel* label, const QString& text)
{
    // Read before the text changes. QRect's right() is left + width - 1, hence the + 1 below: a
    // label at 100, 50 wide, has right 149 and moves to 120 when it shrinks to 30.
    const int right = label->geometry().right();
    label->setText(text);
    label->adjustSize();
    if (label->alignment() & Qt::AlignRight)
        label->move(right - label->width() + 1, label->y());
}

void setElidedName(QLabel* label, const QString& name, int width, const QString& whole)
{
    setLabelText(label, label->fontMetrics().elidedText(name, Qt::ElideMiddle, width));
    label->setToolTip(whole);
}

} // namespace vkt
