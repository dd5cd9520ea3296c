// CSliderScroll: which trackbar notifications each user gesture on a slider gives, and none from code.
#include "slider_scroll.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

using Note = std::pair<int, int>; // code, position

class SliderScroll : public ::testing::Test {
protected:
    void SetUp() override {
        slider.setRange(0, 255);
        slider.setGeometry(0, 0, 200, 24);
        slider.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
        slider.setFocus(Qt::OtherFocusReason);
        QObject::connect(scroll, &CSliderScroll::scrolled,
                         [this](int code, int pos) { notes.emplace_back(code, pos); });
    }
    QPoint HandleCentre() const {
        QStyleOptionSlider opt;
        opt.initFrom(&slider);
        opt.orientation = Qt::Horizontal;
        opt.minimum = slider.minimum();
        opt.maximum = slider.maximum();
        opt.sliderPosition = opt.sliderValue = slider.value();
        opt.subControls = QStyle::SC_All;
        return slider.style()
            ->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &slider)
            .center();
    }

    QSlider slider{Qt::Horizontal};
    CSliderScroll* scroll = new CSliderScroll(&slider);
    std::vector<Note> notes;
};

TEST_F(SliderScroll, KeysGiveTheirCodeThenTheEndOnRelease) {
    slider.setValue(100);
    struct {
        Qt::Key key;
        std::vector<Note> expected;
    } const cases[] = {
        {Qt::Key_Right, {{TB_LINEDOWN, 101}, {TB_ENDTRACK, 101}}},
        {Qt::Key_Left, {{TB_LINEUP, 100}, {TB_ENDTRACK, 100}}},
        {Qt::Key_PageUp, {{TB_PAGEDOWN, 110}, {TB_ENDTRACK, 110}}}, // Qt's PageUp raises the value
        {Qt::Key_PageDown, {{TB_PAGEUP, 100}, {TB_ENDTRACK, 100}}},
        {Qt::Key_End, {{TB_BOTTOM, 255}, {TB_ENDTRACK, 255}}},
        {Qt::Key_Home, {{TB_TOP, 0}, {TB_ENDTRACK, 0}}},
    };
    for (const auto& c : cases) {
        notes.clear();
        QTest::keyClick(&slider, c.key);
        EXPECT_EQ(notes, c.expected) << c.key;
    }
}

TEST_F(SliderScroll, HeldKeyEndsOnceWhenReleased) {
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(&slider, &first);
    QApplication::sendEvent(&slider, &repeatUp);
    QApplication::sendEvent(&slider, &repeat);
    QApplication::sendEvent(&slider, &up);
    EXPECT_EQ(notes, (std::vector<Note>{{TB_LINEDOWN, 1}, {TB_LINEDOWN, 2}, {TB_ENDTRACK, 2}}));

    notes.clear(); // a key that scrolled nothing ends nothing
    QTest::keyClick(&slider, Qt::Key_A);
    EXPECT_TRUE(notes.empty());
}

TEST_F(SliderScroll, DragTracksEveryMoveAndEndsOnRelease) {
    QPoint at = HandleCentre();
    QTest::mousePress(&slider, Qt::LeftButton, {}, at);
    for (int i = 0; i < 3; ++i) {
        at.rx() += 10;
        QTest::mouseMove(&slider, at);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at);
    ASSERT_EQ(notes.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(notes[i].first, TB_THUMBTRACK);
    EXPECT_LT(notes[0].second, notes[2].second);
    EXPECT_EQ(notes[3], Note(TB_ENDTRACK, notes[2].second));
    EXPECT_EQ(slider.value(), notes[2].second);
}

TEST_F(SliderScroll, GrooveClickPagesAndWheelStepsEachEndAtOnce) {
    const QPoint right(slider.width() - 2, slider.height() / 2);
    QTest::mousePress(&slider, Qt::LeftButton, {}, right);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, right);
    EXPECT_EQ(notes, (std::vector<Note>{{TB_PAGEDOWN, 10}, {TB_ENDTRACK, 10}}));

    notes.clear();
    const QPointF centre(slider.width() / 2.0, slider.height() / 2.0);
    QWheelEvent wheel(centre, slider.mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &wheel);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], Note(TB_THUMBTRACK, slider.value()));
    EXPECT_EQ(notes[1], Note(TB_ENDTRACK, slider.value()));
    EXPECT_GT(slider.value(), 10);
}

TEST_F(SliderScroll, MovingFromCodeReportsNothing) {
    slider.setValue(77);
    slider.setRange(0, 50); // clamps the value
    slider.setValue(20);
    EXPECT_TRUE(notes.empty());
}

} // namespace
