// CGdiPainter: GDI pixel rules over QPainter.
#include "toolkit/draw/gdi_painter.h"

#include <algorithm>
#include <cstdlib>

// Draws by GDI's integer pixel rules on a borrowed QPainter, with lines and frames made of filled
// pixels rather than pen strokes. The pen colour, current position, text colours and background
// mode live in this object, not in the painter: SelectPen and MoveTo prepare LineTo, and the text
// setters prepare DrawTextA. The constructor saves the painter's state and the destructor restores
// it, so the painter must outlive this object and any save made in between must be balanced.
// Methods that need another composition mode, clip or pen nest their own save and restore.
CGdiPainter::CGdiPainter(QPainter& painter) : m_painter(painter) {
    m_painter.save();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

CGdiPainter::~CGdiPainter() {
    m_painter.restore();
}

void CGdiPainter::FillRect(const GdiRect& rect, COLORREF color) {
    if (rect.IsEmpty())
        return;
    m_painter.fillRect(rect.ToQRect(), ColorFromRef(color));
}

// Four one-pixel strips just inside the edges; a rectangle one pixel high or wide becomes a solid
// line.
void CGdiPainter::FrameRect(const GdiRect& rect, COLORREF color) {
    if (rect.IsEmpty())
        return;
    FillRect({rect.left, rect.top, rect.right, rect.top + 1}, color);
    FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
    FillRect({rect.left, rect.top, rect.left + 1, rect.bottom}, color);
    FillRect({rect.right - 1, rect.top, rect.right, rect.bottom}, color);
}

// The top and left strips stop one pixel short, which settles the shared corners. In a 4 by 3
// rectangle at 0,0 the top strip covers x 0 to 2 and the left one y 0 to 1, so the top-right and
// bottom-left corners take bottomRight.
void CGdiPainter::Draw3dRect(const GdiRect& rect, COLORREF topLeft, COLORREF bottomRight) {
    const int x = rect.left, y = rect.top, cx = rect.Width(), cy = rect.Height();
    if (cx <= 0 || cy <= 0)
        return;
    FillRect({x, y, x + cx - 1, y + 1}, topLeft);
    FillRect({x, y, x + 1, y + cy - 1}, topLeft);
    FillRect({x + cx - 1, y, x + cx, y + cy}, bottomRight);
    FillRect({x, y + cy - 1, x + cx, y + cy}, bottomRight);
}

COLORREF CGdiPainter::SelectPen(COLORREF color) {
    const COLORREF old = m_pen;
    m_pen = color;
    return old;
}

QPoint CGdiPainter::MoveTo(int x, int y) {
    const QPoint old = m_pos;
    m_pos = QPoint(x, y);
    return old;
}

void CGdiPainter::Pixel(int x, int y, COLORREF color) {
    m_painter.fillRect(QRect(x, y, 1, 1), ColorFromRef(color));
}

void CGdiPainter::LineTo(int x, int y) {
    const int x0 = m_pos.x(), y0 = m_pos.y();
    // Updated before the early returns, so that the next LineTo starts at this end point, whose
    // pixel is left for it to paint.
    m_pos = QPoint(x, y);
    // Going left from x 5 to 2 fills 3 to 5, keeping the start and leaving out the end. Equal
    // points paint nothing.
    if (y0 == y) { // horizontal: one run, end excluded
        if (x > x0)
            FillRect({x0, y, x, y + 1}, m_pen);
        else if (x < x0)
            FillRect({x + 1, y, x0 + 1, y + 1}, m_pen);
        return;
    }
    if (x0 == x) {
        // y and y0 differ by now, so the second branch is an upward line.
        if (y > y0)
            FillRect({x, y0, x + 1, y}, m_pen);
        else
            FillRect({x, y + 1, x + 1, y0 + 1}, m_pen);
        return;
    }
    // Any other direction: Bresenham, the last point left out.
    const int dx = std::abs(x - x0), dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1, sy = y0 < y ? 1 : -1;
    // err combines the error of both axes, and one pass may step in x, in y or in both. From 0,0
    // to 3,1 it starts at 3 - 1 = 2, paints 0,0, then 1,0, then 2,1, and stops on reaching 3,1.
    int err = dx + dy, cx = x0, cy = y0;
    while (cx != x || cy != y) {
        Pixel(cx, cy, m_pen);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
}

void CGdiPainter::DrawFocusRect(const GdiRect& rect) {
    if (rect.IsEmpty())
        return;
    m_painter.save();
    // Difference with white turns a channel value v into 255 - v, so drawing the same rectangle a
    // second time restores the pixels.
    m_painter.setCompositionMode(QPainter::CompositionMode_Difference);
    // Testing x + y in painter coordinates, not offsets within a strip, keeps the dots in step
    // from one strip to the next.
    const auto strip = [this](int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                if (((x + y) & 1) == 0)
                    m_painter.fillRect(QRect(x, y, 1, 1), Qt::white);
    };
    // Four strips as PatBlt would paint them: where they overlap, the inversions cancel.
    strip(rect.left, rect.top, rect.right, rect.top + 1);
    strip(rect.left, rect.bottom - 1, rect.right, rect.bottom);
    // The side strips leave out the first and last rows, which are already done; inverting the
    // corners again would erase their dots.
    strip(rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1);
    strip(rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1);
    m_painter.restore();
}

COLORREF CGdiPainter::SetTextColor(COLORREF color) {
    const COLORREF old = m_textColor;
    m_textColor = color;
    return old;
}

COLORREF CGdiPainter::SetBkColor(COLORREF color) {
    const COLORREF old = m_bkColor;
    m_bkColor = color;
    return old;
}

// An unknown mode changes nothing, yet the current one is still returned.
int CGdiPainter::SetBkMode(int mode) {
    const int old = m_bkMode;
    if (mode == TRANSPARENT || mode == OPAQUE)
        m_bkMode = mode;
    return old;
}

namespace {
// Centre wins over right when both are set. Vertical alignment counts only together with
// DT_SINGLELINE, which also switches word wrapping off.
int QtTextFlags(uint32_t format) {
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
        flags |= Qt::TextWordWrap;
    // Without DT_NOPREFIX an & marks the next character as a mnemonic instead of being printed.
    if (!(format & DT_NOPREFIX))
        flags |= Qt::TextShowMnemonic;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    return flags;
}
} // namespace

int CGdiPainter::DrawTextA(const QString& text, GdiRect* rect, uint32_t format) {
    if (!rect)
        return 0;
    const int flags = QtTextFlags(format);
    // Measuring only: nothing is drawn, left and top stay, and right and bottom move to fit the
    // text.
    if (format & DT_CALCRECT) {
        // Wrap to the rectangle's width (at least one pixel, so every word goes on a line of its own);
        // otherwise only line breaks in the text end a line.
        constexpr int unbounded = 1 << 20;
        const int wrapWidth = (flags & Qt::TextWordWrap) ? std::max(rect->Width(), 1) : unbounded;
        // Alignment is dropped because only the size is wanted, not a place within the very large
        // box.
        const int measureFlags =
            flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom);
        const QRect extent = m_painter.boundingRect(QRect(0, 0, wrapWidth, unbounded), measureFlags, text);
        rect->right = rect->left + extent.width();
        rect->bottom = rect->top + extent.height();
        return extent.height();
    }
    const QRect box = rect->ToQRect();
    if (m_bkMode == OPAQUE) {
        // The background covers the text's extent, not the whole box. It is cut to the box unless
        // DT_NOCLIP is set, when it may run on to the right and downwards.
        const QRect used =
            m_painter.boundingRect(box, flags, text)
                .intersected((flags & Qt::TextDontClip) ? QRect(box.topLeft(), QSize(1 << 20, 1 << 20))
                                                        : box);
        m_painter.fillRect(used, ColorFromRef(m_bkColor));
    }
    m_painter.save();
    m_painter.setPen(ColorFromRef(m_textColor));
    QRect drawn;
    m_painter.drawText(box, flags, text, &drawn);
    m_painter.restore();
    return drawn.height();
}

void CGdiPainter::BitBlt(int x, int y, int w, int h, const QImage& source, int sx, int sy, RasterOp op) {
    if (w <= 0 || h <= 0 || source.isNull())
        return;
    m_painter.save();
    switch (op) {
    case RasterOp::SRCCOPY:
        m_painter.setCompositionMode(QPainter::CompositionMode_Source);
        break;
    case RasterOp::SRCAND:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        break;
    case RasterOp::SRCPAINT:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        break;
    }
    // Raster operations work on opaque pixels: give the source no alpha channel to blend with.
    const QImage opaque = source.hasAlphaChannel() || source.depth() < 32
                              ? source.convertToFormat(QImage::Format_RGB32)
                              : source;
    // Both rectangles are w by h, so the pixels are copied one to one without scaling.
    m_painter.drawImage(QRect(x, y, w, h), opaque, QRect(sx, sy, w, h));
    m_painter.restore();
}

void CGdiPainter::DrawState(const QImage& image, int x, int y, int cx, int cy) {
    if (image.isNull() || cx <= 0 || cy <= 0)
        return;
    m_painter.save();
    // The image is not scaled: cx and cy only cut it off. Intersecting keeps a clip that the
    // caller has already set.
    m_painter.setClipRect(QRect(x, y, cx, cy), Qt::IntersectClip);
    m_painter.drawImage(QPoint(x, y), image);
    m_painter.restore();
}

void CGdiPainter::DrawStateDisabled(const QImage& image, int x, int y, int cx, int cy, COLORREF highlight,
                                    COLORREF shadow) {
    if (image.isNull() || cx <= 0 || cy <= 0)
        return;
    // The image over white, reduced to one bit: every pixel that is not white is ink.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The inner scope ends this painter before the pixels of flat are read below.
        QPainter p(&flat);
        p.drawImage(0, 0, image);
    }
    QImage ink(image.size(), QImage::Format_ARGB32);
    ink.fill(Qt::transparent);
    // Each call overwrites every pixel of the one ink buffer, so nothing of the previous colour is
    // left and no clearing is needed.
    const auto silhouette = [&](COLORREF color) {
        const QRgb c = qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
        for (int j = 0; j < flat.height(); ++j) {
            const QRgb* src = reinterpret_cast<const QRgb*>(flat.constScanLine(j));
            QRgb* dst = reinterpret_cast<QRgb*>(ink.scanLine(j));
            for (int i = 0; i < flat.width(); ++i)
                dst[i] = (src[i] & 0xFFFFFF) == 0xFFFFFF ? 0 : (0xFF000000 | (c & 0xFFFFFF));
        }
        return ink;
    };
    m_painter.save();
    m_painter.setClipRect(QRect(x, y, cx, cy), Qt::IntersectClip);
    // The highlight goes first, one pixel right and down; the shadow then covers most of it and
    // leaves a light rim along the lower right edges, which gives the engraved look.
    m_painter.drawImage(QPoint(x + 1, y + 1), silhouette(highlight));
    m_painter.drawImage(QPoint(x, y), silhouette(shadow));
    m_painter.restore();
}
