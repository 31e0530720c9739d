#pragma once
// The look shared by all windows: the application title and the small dialog font that the
// fixed pixel layouts of the windows were laid out for.

#include <QFont>

class QWidget;

namespace vkt {

// An 8-point dialog font: Tahoma on Windows, a metric-compatible sans elsewhere.
QFont dialogFont();

// Narrows the gap between a check box's tick and its caption to `pixels`, for a long caption in
// a fixed place. Unlike a style sheet it leaves the box's font as its window set it.
void narrowCheckGap(QWidget* checkBox, int pixels);

} // namespace vkt
