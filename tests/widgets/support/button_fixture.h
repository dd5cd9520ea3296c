// Shared helpers for the colour button tests: a fixed palette, a probe subclass and pixel readers.
#pragma once

#include "widgets/color_button.h"

#include <QImage>
#include <QPalette>
#include <QWidget>
#include <gtest/gtest.h>

// The fixed system colours every test paints with.
namespace fixed {
constexpr COLORREF kFace = RGB(212, 208, 200);
constexpr COLORREF kText = RGB(16, 16, 16);
constexpr COLORREF kHighlight = RGB(250, 250, 250);
constexpr COLORREF kLight = RGB(224, 224, 224);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kDarkShadow = RGB(64, 64, 64);
constexpr COLORREF kWindow = RGB(236, 233, 216);
// Distinct slot colours, so a pixel tells which slot filled it.
constexpr COLORREF kHotBack = RGB(255, 0, 0);
constexpr COLORREF kHotText = RGB(128, 0, 0);
constexpr COLORREF kNormalBack = RGB(0, 255, 0);
constexpr COLORREF kNormalText = RGB(0, 128, 0);
constexpr COLORREF kFocusBack = RGB(0, 0, 255);
constexpr COLORREF kFocusText = RGB(0, 0, 128);
constexpr COLORREF kBackdrop = RGB(255, 0, 255); // the image before painting
} // namespace fixed

QPalette FixedPalette();

// Exposes the fields and counts paints.
class ProbeButton : public CColorButton {
public:
    explicit ProbeButton(QWidget* parent = nullptr);

    using CColorButton::m_bCheckMode;
    using CColorButton::m_bDefault;
    using CColorButton::m_bFlat;
    using CColorButton::m_bHover;
    using CColorButton::m_bmpBack;
    using CColorButton::m_nCheckState;
    using CColorButton::m_ptPressOffset;

    void DrawItem(QPainter& painter, const DrawItemRequest& request) override;
    void PlaySoundRecord(int index) override;

    int paints = 0;
    std::vector<int> soundsPlayed;
    bool playForReal = false;
};

// Gives the button the fixed palette, a non-antialiased font and the distinct slot colours.
void Prepare(CColorButton& button, int width = 60, int height = 30);

// Renders one paint request into a fresh image filled with the backdrop colour.
QImage Render(CColorButton& button, uint32_t itemState, int width = 60, int height = 30);
COLORREF PixelAt(const QImage& image, int x, int y);
COLORREF Inverted(COLORREF color);

// The bounding box of pixels of one colour (null when there is none).
QRect BoxOf(const QImage& image, COLORREF color);
// The bounding box of pixels differing from a colour.
QRect BoxNot(const QImage& image, COLORREF color);

// A shown top-level window with the fixed palette; tests place buttons in it.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Shows the window, waits until it is exposed and active, and lets pending paints run.
    void ShowAndSettle();
    // Runs pending events (paints among them).
    static void Settle();

    std::unique_ptr<QWidget> window;
};
