#pragma once
// The look shared by all windows: the application title and the small dialog font that the
// fixed pixel layouts of the windows were laid out for.

#include <QFont>

namespace vkt {

// An 8-point dialog font: Tahoma on Windows, a metric-compatible sans elsewhere.
QFont dialogFont();

} // namespace vkt
