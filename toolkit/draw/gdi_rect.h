// GdiRect: a GDI-style rectangle whose right and bottom edges lie outside it.
#pragma once

#include <QRect>

struct GdiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return right <= left || bottom <= top; }
    constexpr void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Moves every edge inwards by dx horizontally and dy vertically (outwards for negative values).
    constexpr void DeflateRect(int dx, int dy) {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
    }
    constexpr void DeflateRect(int d) { DeflateRect(d, d); }
    constexpr bool operator==(const GdiRect&) const = default;

    // The same pixels as a QRect (an inverted rectangle becomes an empty one).
    QRect ToQRect() const { return QRect(left, top, Width() > 0 ? Width() : 0, Height() > 0 ? Height() : 0); }
    static GdiRect FromQRect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }
};
