// CGdiPainter: the few GDI drawing calls the owner-drawn controls use, with GDI's pixel rules, over QPainter.
#pragma once

#include "toolkit/draw/gdi_rect.h"
#include "toolkit/draw/sys_colors.h"

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>
#include <cstdint>

// DrawTextA format bits, numbered as on Windows.
enum : uint32_t {
    DT_TOP = 0x0000,
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOCLIP = 0x0100,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
};

// Background modes.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };

// The raster operations BitBlt offers here.
enum class RasterOp { SRCCOPY, SRCAND, SRCPAINT };

// Wraps a QPainter for the duration of one paint. Rectangles exclude their right and bottom edges; a line
// leaves its end point unpainted; nothing is antialiased. The painter's state is restored on destruction.
class CGdiPainter {
public:
    explicit CGdiPainter(QPainter& painter);
    ~CGdiPainter();
    CGdiPainter(const CGdiPainter&) = delete;
    CGdiPainter& operator=(const CGdiPainter&) = delete;

    QPainter& Painter() { return m_painter; }

    // Fills the rectangle with a solid colour; an empty rectangle paints nothing.
    void FillRect(const GdiRect& rect, COLORREF color);
    // A 1-pixel frame along the inside of the rectangle.
    void FrameRect(const GdiRect& rect, COLORREF color);
    // Top and left edges in topLeft, bottom and right edges in bottomRight (which owns the two far corners).
    void Draw3dRect(const GdiRect& rect, COLORREF topLeft, COLORREF bottomRight);

    // The solid 1-pixel pen's colour; returns the previous one (black at the start).
    COLORREF SelectPen(COLORREF color);
    QPoint MoveTo(int x, int y);
    // Draws from the current position to (x, y) with the selected pen, (x, y) itself not painted.
    void LineTo(int x, int y);

    // Inverts every other pixel along the inside of the rectangle (those whose x + y is even).
    void DrawFocusRect(const GdiRect& rect);

    COLORREF SetTextColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);
    int SetBkMode(int mode);
    // Draws or, with DT_CALCRECT, measures text in the painter's font. Measuring keeps the rectangle's left
    // and top and sets its right and bottom to the text's extent (wrapped to its width with DT_WORDBREAK).
    // Returns the height of the text.
    int DrawTextA(const QString& text, GdiRect* rect, uint32_t format);

    // Copies w x h pixels of source from (sx, sy) to (x, y) with a raster operation.
    void BitBlt(int x, int y, int w, int h, const QImage& source, int sx, int sy, RasterOp op);
    // Draws image at (x, y), clipped to cx x cy.
    void DrawState(const QImage& image, int x, int y, int cx, int cy);
    // DrawStateA's disabled look: the image's non-white pixels as a silhouette, once at (x + 1, y + 1) in
    // highlight and once at (x, y) in shadow, clipped to cx x cy.
    void DrawStateDisabled(const QImage& image, int x, int y, int cx, int cy, COLORREF highlight,
                           COLORREF shadow);

private:
    void Pixel(int x, int y, COLORREF color);

    QPainter& m_painter;
    COLORREF m_pen = RGB(0, 0, 0);
    QPoint m_pos;
    COLORREF m_textColor = RGB(0, 0, 0);
    COLORREF m_bkColor = RGB(255, 255, 255);
    int m_bkMode = OPAQUE;
};
