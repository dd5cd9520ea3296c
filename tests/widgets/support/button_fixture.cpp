// Shared helpers for the colour button tests.
#include "button_fixture.h"

#include <QApplication>
#include <QPainter>
#include <QTest>

// Gives the button tests a repeatable setting: known colours, a probe that records calls,
// off-screen rendering and pixel searches. Prepare and the window fixture share one palette, so
// palette colours match in both kinds of test. Render paints a request into an image, and the box
// helpers scan that image by exact colour. Tests that need a real window call ShowAndSettle after
// SetUp and use Settle to let queued events run.
QPalette FixedPalette() {
    QPalette pal;
    const auto set = [&](QPalette::ColorRole role, COLORREF c) { pal.setColor(role, ColorFromRef(c)); };
    set(QPalette::Button, fixed::kFace);
    set(QPalette::ButtonText, fixed::kText);
    set(QPalette::Light, fixed::kHighlight);
    set(QPalette::Midlight, fixed::kLight);
    set(QPalette::Dark, fixed::kShadow);
    set(QPalette::Shadow, fixed::kDarkShadow);
    set(QPalette::Window, fixed::kWindow);
    return pal;
}

ProbeButton::ProbeButton(QWidget* parent) : CColorButton(parent) {}

void ProbeButton::DrawItem(QPainter& painter, const DrawItemRequest& request) {
    // Counts the request before the base class paints, whether it comes from a test or from the
    // widget itself.
    ++paints;
    CColorButton::DrawItem(painter, request);
}

void ProbeButton::PlaySoundRecord(int index) {
    // Records the index even when nothing is played; the base class is reached only with
    // playForReal set.
    soundsPlayed.push_back(index);
    if (playForReal) {
        CColorButton::PlaySoundRecord(index);
    }
}

void Prepare(CColorButton& button, int width, int height) {
    button.setPalette(FixedPalette());
    QFont font = button.font();
    // Smoothed glyph edges would blend text and fill, and searches for the exact text colour would
    // miss those pixels.
    font.setStyleStrategy(QFont::NoAntialias);
    button.setFont(font);
    button.resize(width, height);
    button.SetSlotColor(CColorButton::SLOT_HOT_BACK, fixed::kHotBack, FALSE);
    button.SetSlotColor(CColorButton::SLOT_HOT_TEXT, fixed::kHotText, FALSE);
    button.SetSlotColor(CColorButton::SLOT_NORMAL_BACK, fixed::kNormalBack, FALSE);
    button.SetSlotColor(CColorButton::SLOT_NORMAL_TEXT, fixed::kNormalText, FALSE);
    button.SetSlotColor(CColorButton::SLOT_FOCUS_BACK, fixed::kFocusBack, FALSE);
    button.SetSlotColor(CColorButton::SLOT_FOCUS_TEXT, fixed::kFocusText, FALSE);
}

QImage Render(CColorButton& button, uint32_t itemState, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(ColorFromRef(fixed::kBackdrop));
    QPainter painter(&image);
    DrawItemRequest request;
    request.rcItem = {0, 0, width, height};
    request.itemState = itemState;
    button.DrawItem(painter, request);
    return image;
}

COLORREF PixelAt(const QImage& image, int x, int y) {
    return RefFromColor(image.pixelColor(x, y));
}

COLORREF Inverted(COLORREF c) {
    // Flips the 24 colour bits: blue, stored as 0xFF0000, becomes 0x00FFFF, which is yellow.
    return c ^ 0xFFFFFF;
}

namespace {
template <typename Pred> QRect Box(const QImage& image, Pred pred) {
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (pred(PixelAt(image, x, y))) {
                // Uniting with a null rectangle gives the other one, so the first hit sets the
                // box. Hits at (2, 3) and (5, 4) give a box 4 wide and 2 high.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}
} // namespace

QRect BoxOf(const QImage& image, COLORREF color) {
    return Box(image, [color](COLORREF c) { return c == color; });
}

QRect BoxNot(const QImage& image, COLORREF color) {
    return Box(image, [color](COLORREF c) { return c != color; });
}

void WindowFixture::SetUp() {
    window = std::make_unique<QWidget>();
    window->setPalette(FixedPalette());
    window->resize(300, 200);
}

void WindowFixture::TearDown() {
    window.reset();
}

void WindowFixture::ShowAndSettle() {
    window->show();
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Park the pointer in a corner, so that the test's first move is a move wherever the last test left it.
    QCursor::setPos(window->mapToGlobal(QPoint(1, window->height() - 2)));
    Settle();
}

void WindowFixture::Settle() {
    // Handling one event can queue others, so a single pass might leave paints pending.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QTest::qWait(5);
    }
}
