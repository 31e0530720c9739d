#pragma once
// Labels that size themselves to their text, as the tool windows were laid out: a left-aligned
// label keeps its left edge, a right-aligned one keeps its right edge when its text changes (so a
// translated "File:" still ends where the value column begins).

#include <QString>

class QLabel;
class QWidget;

namespace vkt {

QLabel* placeLabel(QWidget* parent, const char* name, const QString& text, int left, int top);
QLabel* placeRightAlignedLabel(QWidget* parent, const char* name, const QString& text, int left, int top);

// Sets the text and refits the label to it, keeping the edge its alignment anchors.
void setLabelText(QLabel* label, const QString& text);

// A file's name in at most `width` pixels: a longer one loses its middle ("firmw…final.bin"), so
// both its start and its extension stay in view. The tool tip holds `whole` (the full path).
void setElidedName(QLabel* label, const QString& name, int width, const QString& whole);

} // namespace vkt
