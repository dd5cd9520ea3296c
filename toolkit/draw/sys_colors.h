// COLORREF values (red in the low byte) and the system colours read from a widget's palette.
#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

class QWidget;

using COLORREF = uint32_t; // 0x00BBGGRR

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) {
    return uint8_t(c & 0xFF);
}
constexpr uint8_t GetGValue(COLORREF c) {
    return uint8_t((c >> 8) & 0xFF);
}
constexpr uint8_t GetBValue(COLORREF c) {
    return uint8_t((c >> 16) & 0xFF);
}

// The opaque QColor of a COLORREF and back (alpha is dropped).
inline QColor ColorFromRef(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF RefFromColor(const QColor& c) {
    return RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

// System colour indexes, numbered as on Windows.
enum : int {
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
};

// The palette role standing in for a system colour index; QPalette::NoRole for an unknown index.
QPalette::ColorRole SysColorRole(int index);

// A system colour from the palette's active group: face Button, text ButtonText, highlight Light,
// 3-D light Midlight, shadow Dark, dark shadow Shadow. An unknown index gives 0 (black).
COLORREF GetSysColor(const QPalette& palette, int index);
// The same over the widget's palette (the application palette when widget is null).
COLORREF GetSysColor(const QWidget* widget, int index);
