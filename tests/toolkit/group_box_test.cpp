// Group boxes of a template: the etched frame whose top line runs through the title's middle, and the
// title's gap in that line, read back from the painted pixels.
#include "toolkit/dialog/dialog_template.h"
#include "toolkit/dialog/fonts.h"
#include "toolkit/draw/sys_colors.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr COLORREF kFace = RGB(212, 208, 200);
constexpr COLORREF kShadow = RGB(128, 0, 0);
constexpr COLORREF kHighlight = RGB(0, 128, 0);
constexpr COLORREF kText = RGB(0, 0, 255);

// One group box at 10,10 80x40 dialog units, painted on a dialog with distinct system colours.
class GroupBoxPaint : public ::testing::Test {
protected:
    void Build(const char* title, const char* face, int pointSize, bool enabled = true) {
        rows[0] = {IDC_STATIC, ControlKind::GroupBox, title, 10, 10, 80, 40, enabled ? 0u : CS_DISABLED};
        tpl = {1, "组", 100, 60, face, pointSize, DS_SYSMENU, rows};
        dialog = std::make_unique<QDialog>();
        BuildDialog(dialog.get(), tpl);
        QPalette palette = dialog->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, ColorFromRef(kFace));
            palette.setColor(group, QPalette::Dark, ColorFromRef(kShadow));
            palette.setColor(group, QPalette::Light, ColorFromRef(kHighlight));
            palette.setColor(group, QPalette::WindowText, ColorFromRef(kText));
        }
        dialog->setPalette(palette);
        box = dialog->findChild<QGroupBox*>();
        ASSERT_NE(box, nullptr);
        fontHeight = QFontMetrics(dialog->font()).height();
        rect = MapDialogRect(DialogBaseUnits(dialog->font()), QRect(10, 10, 80, 40));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        image = dialog->grab().toImage();
    }
    COLORREF At(int x, int y) const { return RefFromColor(image.pixelColor(x, y)); }
    int LineRow() const { return rect.top() + fontHeight / 2; }

    ControlTemplate rows[1];
    DialogTemplate tpl;
    std::unique_ptr<QDialog> dialog;
    QGroupBox* box = nullptr;
    int fontHeight = 0;
    QRect rect; // the template rectangle in pixels
    QImage image;
};

TEST_F(GroupBoxPaint, FrameTopLineRunsAtHalfTheFontHeightBelowTheTemplateTop) {
    struct {
        const char* face;
        int pointSize;
    } const fonts[] = {{"宋体", 9}, {"宋体", 14}, {"System", 10}};
    for (const auto& f : fonts) {
        Build("", f.face, f.pointSize);
        SCOPED_TRACE(testing::Message() << f.face << ' ' << f.pointSize << " pt, height " << fontHeight);
        EXPECT_EQ(box->geometry(), rect); // the widget covers the template rectangle itself
        const int top = LineRow(), left = rect.left(), right = rect.right(), bottom = rect.bottom();
        // Nothing above the line.
        for (int y = rect.top(); y < top; ++y) {
            for (int x = left; x <= right; ++x) {
                ASSERT_EQ(At(x, y), kFace) << x << ',' << y;
            }
        }
        // The etched edge: shadow then highlight at top and left, shadow inside highlight at bottom and
        // right, the far corners in the outer bottom-right colour.
        for (int x = left; x < right; ++x) {
            ASSERT_EQ(At(x, top), kShadow) << x;
            ASSERT_EQ(At(x, bottom), kHighlight) << x;
        }
        for (int x = left + 1; x < right - 1; ++x) {
            ASSERT_EQ(At(x, top + 1), kHighlight) << x;
            ASSERT_EQ(At(x, bottom - 1), kShadow) << x;
        }
        for (int y = top; y < bottom; ++y) {
            ASSERT_EQ(At(left, y), kShadow) << y;
            ASSERT_EQ(At(right, y), kHighlight) << y;
        }
        for (int y = top + 1; y < bottom - 1; ++y) {
            ASSERT_EQ(At(left + 1, y), kHighlight) << y;
            ASSERT_EQ(At(right - 1, y), kShadow) << y;
        }
        EXPECT_EQ(At(right, top), kHighlight);
        EXPECT_EQ(At(right - 1, top + 1), kShadow);
        // The inner rectangle is the dialog's own background.
        for (int y = top + 2; y < bottom - 1; ++y) {
            for (int x = left + 2; x < right - 1; ++x) {
                ASSERT_EQ(At(x, y), kFace) << x << ',' << y;
            }
        }
    }
}

TEST_F(GroupBoxPaint, TitleSitsInAGapOfTheTopLineOnTheDialogBackground) {
    Build("输出口", "宋体", 9);
    const int top = LineRow(), left = rect.left();
    const int textWidth = QFontMetrics(dialog->font()).horizontalAdvance(QStringLiteral("输出口"));
    const int gapLeft = left + 7, gapRight = left + 8 + textWidth + 1; // one pixel of air either side
    ASSERT_LT(gapRight, rect.right() - 2);

    for (int y : {top, top + 1}) {
        for (int x = gapLeft; x < gapRight; ++x) {
            ASSERT_NE(At(x, y), kShadow) << x << ',' << y;
            ASSERT_NE(At(x, y), kHighlight) << x << ',' << y;
        }
        EXPECT_EQ(At(gapLeft, y), kFace) << y;
        EXPECT_EQ(At(gapRight - 1, y), kFace) << y;
    }
    EXPECT_EQ(At(gapLeft - 1, top), kShadow);
    EXPECT_EQ(At(gapRight, top), kShadow);
    EXPECT_EQ(At(gapLeft - 1, top + 1), kHighlight);
    EXPECT_EQ(At(gapRight, top + 1), kHighlight);

    // The text is drawn from the template's top, one pixel into the gap, and nowhere else.
    int inked = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const COLORREF c = At(x, y);
            if (c == kFace || c == kShadow || c == kHighlight) {
                continue;
            }
            ++inked;
            ASSERT_GE(x, left + 8) << x << ',' << y;
            ASSERT_LT(x, left + 8 + textWidth) << x << ',' << y;
            ASSERT_LE(y, rect.top() + fontHeight) << x << ',' << y; // a glyph may overhang by a pixel
        }
    }
    EXPECT_GT(inked, 20);
    // The line runs through the text: ink above it and below it.
    int above = 0, below = 0;
    for (int x = gapLeft; x < gapRight; ++x) {
        for (int y = rect.top(); y < top; ++y) {
            above += At(x, y) != kFace;
        }
        for (int y = top + 2; y <= rect.top() + fontHeight; ++y) {
            below += At(x, y) != kFace;
        }
    }
    EXPECT_GT(above, 10);
    EXPECT_GT(below, 10);
}

TEST_F(GroupBoxPaint, DisabledTitleTakesTheDisabledTextColour) {
    Build("组框", "宋体", 9, false);
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 0, 0));
    dialog->setPalette(palette);
    image = dialog->grab().toImage();
    // The text is smoothed: its most inked pixel shows which colour it was drawn in (red, not blue).
    QColor inkiest = ColorFromRef(kFace);
    for (int y = rect.top(); y < rect.top() + fontHeight; ++y) {
        for (int x = rect.left() + 8; x < rect.right(); ++x) {
            if (At(x, y) != kShadow && At(x, y) != kHighlight &&
                image.pixelColor(x, y).green() < inkiest.green()) {
                inkiest = image.pixelColor(x, y);
            }
        }
    }
    EXPECT_LT(inkiest.green(), 100);
    EXPECT_GT(inkiest.red(), 200);
    EXPECT_LT(inkiest.blue(), 100);
    EXPECT_EQ(At(rect.left() + 2, LineRow()), kShadow); // the frame looks the same
}

TEST_F(GroupBoxPaint, LongTitleIsCutSevenPixelsShortOfTheRightEdge) {
    Build("一个比框宽得多的很长很长的标题文字", "宋体", 9);
    const int top = LineRow();
    for (int x = rect.right() - 6; x < rect.right(); ++x) {
        EXPECT_EQ(At(x, top), kShadow) << x;
    }
    EXPECT_NE(At(rect.right() - 7, top), kShadow); // the gap's pixel of air after the cut text
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.right() - 7; x <= rect.right(); ++x) {
            const COLORREF c = At(x, y);
            ASSERT_TRUE(c == kFace || c == kShadow || c == kHighlight) << x << ',' << y;
        }
    }
}

} // namespace
