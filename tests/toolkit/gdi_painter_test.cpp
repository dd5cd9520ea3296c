// CGdiPainter's pixel rules and the system colours over a palette.
#include "toolkit/draw/gdi_painter.h"
#include "toolkit/draw/sys_colors.h"

#include <QImage>
#include <QPainter>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Draws small shapes into an in-memory image and compares the result pixel by pixel, and checks
// the colour conversions and palette lookups behind it. Paint prepares the background and runs a
// drawing callback; Rows turns the pixels into characters so that expected output reads as a
// picture. Tests with a second or inverted colour pass it to Rows as the ink. Text depends on the
// font, so those tests compare extents and look for colours, not exact shapes.
constexpr COLORREF kBack = RGB(10, 20, 30);
// The three channels differ, so a drawing call that swapped red and blue would show up as '?'.
constexpr COLORREF kInk = RGB(200, 100, 50);

// Paints into a 12 x 10 image filled with kBack and returns it.
QImage Paint(const std::function<void(CGdiPainter&)>& draw) {
    // This format keeps eight bits per channel and no alpha, so colours read back exactly as
    // painted.
    QImage image(12, 10, QImage::Format_RGB32);
    image.fill(ColorFromRef(kBack));
    QPainter painter(&image);
    CGdiPainter dc(painter);
    draw(dc);
    return image;
}

// The image as rows of '#' (ink), '.' (background) and '?' (anything else).
std::vector<std::string> Rows(const QImage& image, COLORREF ink = kInk) {
    std::vector<std::string> rows;
    for (int y = 0; y < image.height(); ++y) {
        std::string row;
        for (int x = 0; x < image.width(); ++x) {
            const COLORREF c = RefFromColor(image.pixelColor(x, y));
            // Ink is tested before background. A '?' is not always an error: in the two-colour
            // test it marks the pixels of the other colour.
            row += c == ink ? '#' : c == kBack ? '.' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(ColorRef, RedInTheLowByte) {
    // Red 0x12 stays in the low byte, green 0x34 moves up 8 bits and blue 0x56 moves up 16, which
    // gives 0x563412.
    EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(GetRValue(0x563412), 0x12);
    EXPECT_EQ(GetGValue(0x563412), 0x34);
    EXPECT_EQ(GetBValue(0x563412), 0x56);
    EXPECT_EQ(RefFromColor(QColor(0x12, 0x34, 0x56)), 0x563412u);
    EXPECT_EQ(ColorFromRef(0x563412), QColor(0x12, 0x34, 0x56));
}

TEST(SysColors, EachIndexReadsItsPaletteRole) {
    QPalette pal;
    const struct {
        int index;
        QPalette::ColorRole role;
    } rows[] = {{COLOR_BTNFACE, QPalette::Button},     {COLOR_BTNTEXT, QPalette::ButtonText},
                {COLOR_BTNHIGHLIGHT, QPalette::Light}, {COLOR_3DLIGHT, QPalette::Midlight},
                {COLOR_BTNSHADOW, QPalette::Dark},     {COLOR_3DDKSHADOW, QPalette::Shadow}};
    int n = 1;
    for (const auto& row : rows) {
        // The roles get (1,2,3), (11,12,13) and so on up to (51,52,53), so reading a wrong role or
        // swapping channels cannot go unnoticed.
        pal.setColor(row.role, QColor(n, n + 1, n + 2)), n += 10;
    }
    // The counter restarts so that the second loop recomputes the same colours in the same order.
    n = 1;
    for (const auto& row : rows) {
        EXPECT_EQ(GetSysColor(pal, row.index), RGB(n, n + 1, n + 2)) << row.index;
        n += 10;
    }
    // An index without a palette role gives 0, which is black.
    EXPECT_EQ(GetSysColor(pal, 99), 0u);
}

TEST(SysColors, IndependentOfTheDisabledGroup) {
    QPalette pal;
    pal.setColor(QPalette::Active, QPalette::Button, QColor(1, 2, 3));
    pal.setColor(QPalette::Disabled, QPalette::Button, QColor(9, 9, 9));
    // A plain lookup by role would now read the disabled colour (9,9,9); the expected (1,2,3)
    // shows that the active group is used.
    pal.setCurrentColorGroup(QPalette::Disabled);
    EXPECT_EQ(GetSysColor(pal, COLOR_BTNFACE), RGB(1, 2, 3));
}

TEST(GdiPainter, FillRectExcludesRightAndBottom) {
    const auto rows = Rows(Paint([](CGdiPainter& dc) {
        // Right 4 and bottom 3 are excluded, so columns 1 to 3 of rows 1 and 2 are painted.
        dc.FillRect({1, 1, 4, 3}, kInk);
        dc.FillRect({6, 6, 6, 9}, kInk); // empty
        dc.FillRect({9, 9, 8, 8}, kInk); // inverted
    }));
    EXPECT_EQ(rows[0], "............");
    EXPECT_EQ(rows[1], ".###........");
    EXPECT_EQ(rows[2], ".###........");
    EXPECT_EQ(rows[3], "............");
    for (int y = 4; y < 10; ++y) {
        EXPECT_EQ(rows[y], "............");
    }
}

TEST(GdiPainter, FrameRectIsOnePixelInside) {
    // The outline lies on columns 1 and 5 and rows 1 and 4, the outermost pixels still inside the
    // rectangle.
    const auto rows = Rows(Paint([](CGdiPainter& dc) { dc.FrameRect({1, 1, 6, 5}, kInk); }));
    EXPECT_EQ(rows[1], ".#####......");
    EXPECT_EQ(rows[2], ".#...#......");
    EXPECT_EQ(rows[3], ".#...#......");
    EXPECT_EQ(rows[4], ".#####......");
    EXPECT_EQ(rows[5], "............");
}

TEST(GdiPainter, Draw3dRectGivesTheFarCornersToBottomRight) {
    constexpr COLORREF kOther = RGB(1, 1, 1);
    // The first colour takes the top and left edges. The corners at (5,1) and (1,4), where the
    // edges meet, go to the second colour.
    const QImage image = Paint([](CGdiPainter& dc) { dc.Draw3dRect({1, 1, 6, 5}, kInk, kOther); });
    const auto ink = Rows(image);
    const auto other = Rows(image, kOther);
    EXPECT_EQ(ink[1], ".####?......");
    EXPECT_EQ(ink[2], ".#...?......");
    EXPECT_EQ(ink[4], ".?????......");
    EXPECT_EQ(other[1], ".????#......");
    EXPECT_EQ(other[4], ".#####......");
}

TEST(GdiPainter, LineToLeavesTheEndPointUnpainted) {
    const auto rows = Rows(Paint([](CGdiPainter& dc) {
        dc.SelectPen(kInk);
        dc.MoveTo(1, 1);
        // Paints columns 1 to 4 and moves the current position to (5,1). The next line begins
        // there, so a joined path has no gap and no pixel painted twice.
        dc.LineTo(5, 1); // right
        dc.LineTo(5, 4); // down, starts on the unpainted end point
        dc.MoveTo(9, 8);
        // Going left, the start at 9 is painted and the end at 6 is not, which leaves columns 7 to
        // 9.
        dc.LineTo(6, 8); // left
        dc.MoveTo(10, 8);
        dc.LineTo(10, 5); // up
        dc.MoveTo(1, 5);
        // Paints (1,5), (2,6) and (3,7); the end point (4,8) stays background.
        dc.LineTo(4, 8); // diagonal
    }));
    EXPECT_EQ(rows[1], ".#####......");
    EXPECT_EQ(rows[2], ".....#......");
    EXPECT_EQ(rows[3], ".....#......");
    EXPECT_EQ(rows[4], "............");
    EXPECT_EQ(rows[5], ".#..........");
    EXPECT_EQ(rows[6], "..#.......#.");
    EXPECT_EQ(rows[7], "...#......#.");
    EXPECT_EQ(rows[8], ".......####.");
}

TEST(GdiPainter, SelectPenReturnsThePreviousPen) {
    QImage image(1, 1, QImage::Format_RGB32);
    QPainter painter(&image);
    CGdiPainter dc(painter);
    // A new painter starts with a black pen.
    EXPECT_EQ(dc.SelectPen(kInk), RGB(0, 0, 0));
    EXPECT_EQ(dc.SelectPen(kBack), kInk);
}

TEST(GdiPainter, FocusRectInvertsEveryOtherPixelAndTwiceIsNothing) {
    // Flipping all 24 bits turns (10,20,30) into (245,235,225), which cannot be confused with the
    // background.
    const COLORREF inverted = kBack ^ 0xFFFFFF;
    const auto rows = Rows(Paint([](CGdiPainter& dc) { dc.DrawFocusRect({2, 2, 9, 7}); }), inverted);
    EXPECT_EQ(rows[1], "............");
    EXPECT_EQ(rows[2], "..#.#.#.#...");
    EXPECT_EQ(rows[3], "............");
    // In this picture the flipped pixels have an even x + y. Rows 3 and 5 stay clear because the
    // edge columns 2 and 8 give odd sums there.
    EXPECT_EQ(rows[4], "..#.....#...");
    EXPECT_EQ(rows[5], "............");
    EXPECT_EQ(rows[6], "..#.#.#.#...");
    const auto twice = Rows(Paint([](CGdiPainter& dc) {
        dc.DrawFocusRect({2, 2, 9, 7});
        // Inverting the same pixels again restores them, so a focus rectangle is erased by drawing
        // it a second time.
        dc.DrawFocusRect({2, 2, 9, 7});
    }));
    for (const auto& row : twice) {
        EXPECT_EQ(row, "............");
    }
}

TEST(GdiPainter, CalcRectKeepsLeftTopAndWrapsToTheWidth) {
    QImage image(200, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    CGdiPainter dc(painter);
    GdiRect one{5, 7, 500, 500};
    const int lineHeight = dc.DrawTextA("one", &one, DT_CALCRECT | DT_CENTER);
    EXPECT_EQ(one.left, 5);
    EXPECT_EQ(one.top, 7);
    EXPECT_EQ(one.Height(), lineHeight);
    EXPECT_GT(one.Width(), 0);
    // The width holds one word plus two pixels, too little for a second word. The height of 1 is
    // just a starting value that the calculation replaces.
    GdiRect wrapped{5, 7, 5 + one.Width() + 2, 8};
    dc.DrawTextA("one one one", &wrapped, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    EXPECT_EQ(wrapped.left, 5);
    EXPECT_EQ(wrapped.top, 7);
    // With one word to a line, three words need three lines.
    EXPECT_EQ(wrapped.Height(), 3 * lineHeight);
    EXPECT_LE(wrapped.Width(), one.Width() + 2);
    // A word wider than the bounds keeps its line and makes the extent wider than them.
    GdiRect narrow{0, 0, 3, 3};
    dc.DrawTextA("one", &narrow, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(narrow.Width(), one.Width());
}

TEST(GdiPainter, TransparentTextLeavesTheBackground) {
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(ColorFromRef(kBack));
    {
        // The inner block destroys the painter, so painting has ended before the pixels are read.
        QPainter painter(&image);
        QFont font = painter.font();
        // Smoothed glyphs could consist of blended shades alone, with no pixel exactly equal to
        // the text colour.
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        CGdiPainter dc(painter);
        dc.SetBkMode(TRANSPARENT);
        // Green is set but must not appear, since transparent mode leaves the area behind the
        // glyphs alone.
        dc.SetBkColor(RGB(0, 255, 0));
        dc.SetTextColor(kInk);
        GdiRect r{0, 0, 60, 30};
        dc.DrawTextA("Hi", &r, DT_CENTER);
    }
    bool ink = false, green = false;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 60; ++x) {
            const COLORREF c = RefFromColor(image.pixelColor(x, y));
            ink |= c == kInk;
            green |= c == RGB(0, 255, 0);
        }
    }
    EXPECT_TRUE(ink);
    EXPECT_FALSE(green);
}

TEST(GdiPainter, BitBltAndThenOrComposesMaskAndBitmap) {
    // Mask: white (transparent) left half, black (opaque) right half; bitmap black where transparent.
    QImage mask(4, 1, QImage::Format_RGB32), bitmap(4, 1, QImage::Format_RGB32);
    mask.fill(Qt::black);
    bitmap.fill(ColorFromRef(kInk));
    for (int x = 0; x < 2; ++x) {
        mask.setPixelColor(x, 0, Qt::white);
        bitmap.setPixelColor(x, 0, Qt::black);
    }
    const auto rows = Rows(Paint([&](CGdiPainter& dc) {
        // AND keeps the background under white and clears it to black under the opaque half. OR
        // then puts the ink on the cleared pixels, and black source pixels change nothing. In the
        // opposite order the mask would wipe out the ink. Drawn at x 3, columns 3 and 4 stay
        // background and 5 and 6 become ink.
        dc.BitBlt(3, 2, 4, 1, mask, 0, 0, RasterOp::SRCAND);
        dc.BitBlt(3, 2, 4, 1, bitmap, 0, 0, RasterOp::SRCPAINT);
    }));
    EXPECT_EQ(rows[2], ".....##.....");
}

} // namespace
