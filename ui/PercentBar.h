#pragma once
// The main window's progress bar: a chunk shaded from sky blue to navy over the button colour,
// with the percentage in the middle. The text is drawn in two colours, white where it lies on
// the chunk and dark where it lies on the empty part, so it can be read at every position.

#include <QProgressBar>

namespace vkt {

class PercentBar : public QProgressBar {
    Q_OBJECT
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vkt
