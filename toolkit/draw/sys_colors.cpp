// System colours over a QPalette.
#include "toolkit/draw/sys_colors.h"

#include <QApplication>
#include <QWidget>

// Turns a Windows colour index into a palette role and that role's colour into a COLORREF; the
// widget overload only picks the palette, the widget's own or the application's, and passes it on.
QPalette::ColorRole SysColorRole(int index) {
    switch (index) {
    case COLOR_BTNFACE:
        return QPalette::Button;
    case COLOR_BTNTEXT:
        return QPalette::ButtonText;
    case COLOR_BTNHIGHLIGHT:
        return QPalette::Light;
    case COLOR_3DLIGHT:
        return QPalette::Midlight;
    case COLOR_BTNSHADOW:
        return QPalette::Dark;
    case COLOR_3DDKSHADOW:
        return QPalette::Shadow;
    default:
        return QPalette::NoRole;
    }
}

COLORREF GetSysColor(const QPalette& palette, int index) {
    const QPalette::ColorRole role = SysColorRole(index);
    // A black palette entry gives 0 as well, so a caller cannot recognise an unknown index by the
    // result.
    if (role == QPalette::NoRole)
        return 0;
    // System colours do not follow a widget's enabled or active state.
    return RefFromColor(palette.color(QPalette::Active, role));
}

COLORREF GetSysColor(const QWidget* widget, int index) {
    return GetSysColor(widget ? widget->palette() : QApplication::palette(), index);
}
