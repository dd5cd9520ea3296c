// A proxy style with the Windows check-box and radio-button metrics.
#include "toolkit/dialog/dialog_style.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

namespace {

// Fixes the indicator size and label gap of check boxes and radio buttons, leaves other metrics to
// the base style, and shares one instance created on first use.
class TemplateStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return 13;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return 3;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

} // namespace

QStyle* TemplateButtonStyle() {
    static QPointer<QStyle> style;
    // The application owns the style, and QPointer becomes null when it is deleted, so a later
    // call creates a new one.
    if (!style) {
        // Building from the name gives the proxy its own base; passing the style pointer would
        // take ownership of the application's style.
        style = new TemplateStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}
