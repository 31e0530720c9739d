#include "ui/AppStyle.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>
#include <QStringList>
#include <QWidget>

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

namespace {

class CheckGapStyle : public QProxyStyle {
public:
    explicit CheckGapStyle(int pixels) : QProxyStyle(QApplication::style()->name()), pixels_(pixels) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_CheckBoxLabelSpacing)
            return pixels_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

private:
    int pixels_;
};

} // namespace

void narrowCheckGap(QWidget* checkBox, int pixels)
{
    // The box owns its style, which goes with it.
    auto* style = new CheckGapStyle(pixels);
    style->setParent(checkBox);
    checkBox->setStyle(style);
}

} // namespace vkt
