// The main window's progress bar: its percentage must stand out from what lies under it, on
// the filled part and on the empty part alike.

#include "support/AppFixture.h"
#include "ui/flasher.h"

#include <QImage>
#include <QProgressBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace vkt;
using namespace vkt::test;

namespace {

double luminance(QRgb c)
{
    const auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// The usual contrast ratio of two colours, from 1 (alike) to 21 (black on white).
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct TextContrast {
    double onFilled = 0;   // the strongest contrast of a text pixel on the filled part
    double onEmpty = 0;    // ... on the empty part
    int filledPixels = 0;
    int emptyPixels = 0;
};

// The text's pixels are those that change when the text is switched off; each is measured
// against the bar drawn without text at the same place.
TextContrast measure(QProgressBar* bar, int percent)
{
    bar->setRange(0, 1000);
    bar->setValue(percent * 10);
    bar->setTextVisible(true);
    const QImage with = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    bar->setTextVisible(false);
    const QImage without = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    bar->setTextVisible(true);
    const int edge = bar->width() * percent / 100;
    TextContrast m;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
            if (a == b)
                continue;
            const double c = contrast(a, b);
            if (x < edge) {
                m.onFilled = std::max(m.onFilled, c);
                ++m.filledPixels;
            } else {
                m.onEmpty = std::max(m.onEmpty, c);
                ++m.emptyPixels;
            }
        }
    return m;
}

class ProgressText : public AppFixture {};

} // namespace

TEST_F(ProgressText, PercentageStandsOutOnTheFilledAndTheEmptyPart)
{
    TForm1& f = start();
    f.showProgress();
    // Text-heavy positions: wholly on the empty part, across the edge, wholly on the chunk.
    for (int percent : {0, 25, 49, 50, 51, 75, 100}) {
        SCOPED_TRACE(percent);
        const TextContrast m = measure(f.Progress, percent);
        EXPECT_GT(m.filledPixels + m.emptyPixels, 20) << "the percentage is drawn";
        if (m.emptyPixels > 5) {
            EXPECT_GE(m.onEmpty, 4.5);
        }
        if (m.filledPixels > 5) {
            EXPECT_GE(m.onFilled, 4.5);
        }
    }
    // The two ends show what the test measures: all text on one part.
    EXPECT_EQ(measure(f.Progress, 0).filledPixels, 0);
    EXPECT_EQ(measure(f.Progress, 100).emptyPixels, 0);
    EXPECT_EQ(f.Progress->text(), "100%");
}
