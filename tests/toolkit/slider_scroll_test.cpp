// CSliderScroll: which trackbar notifications each user gesture on a slider gives, and none from code.
#include "toolkit/dialog/dialog_template.h"
#include "toolkit/dialog/slider_scroll.h"

#include <QApplication>
#include <QDialog>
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

// Sends key, mouse and wheel events to a QSlider and records each scrolled signal of its
// CSliderScroll in notes as a code and a position, so a test can compare the whole sequence. This
// fixture uses a plain slider with Qt's own key directions and page of 10, while TemplateSlider
// takes one from BuildDialog that behaves like a trackbar. Both wait until the window is exposed
// and give the slider the focus before a test sends anything.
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
    // Asks the style where it puts the handle for the current value, so a press lands on the
    // handle and not on the groove, whatever style is active. The answer holds only until the
    // value changes.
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
    // Declared after slider, because members are built in that order and this one takes its
    // address.
    CSliderScroll* scroll = new CSliderScroll(&slider);
    std::vector<Note> notes;
};

TEST_F(SliderScroll, KeysGiveTheirCodeThenTheEndOnRelease) {
    slider.setValue(100);
    // Each case starts where the one before it ended: 100, 101, 100, 110, 100, 255 and at last 0.
    // Changing their order changes the expected positions.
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
    // The last argument marks an auto-repeat. A held key can deliver such a release before each
    // repeated press, and it must not count as letting go: only the unmarked release gives
    // TB_ENDTRACK.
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
    // Three moves and one end: the press on the handle reports nothing by itself. The ASSERT
    // guards the indexing below.
    ASSERT_EQ(notes.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(notes[i].first, TB_THUMBTRACK);
    }
    EXPECT_LT(notes[0].second, notes[2].second);
    // The end repeats the last tracked position.
    EXPECT_EQ(notes[3], Note(TB_ENDTRACK, notes[2].second));
    EXPECT_EQ(slider.value(), notes[2].second);
}

TEST_F(SliderScroll, GrooveClickPagesAndWheelStepsEachEndAtOnce) {
    // Just inside the right edge. At value 0 the handle is at the left, so the press hits the
    // groove and pages once, from 0 to 10.
    const QPoint right(slider.width() - 2, slider.height() / 2);
    QTest::mousePress(&slider, Qt::LeftButton, {}, right);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, right);
    EXPECT_EQ(notes, (std::vector<Note>{{TB_PAGEDOWN, 10}, {TB_ENDTRACK, 10}}));

    notes.clear();
    const QPointF centre(slider.width() / 2.0, slider.height() / 2.0);
    // An angle of 120 is one notch of a common wheel, turned away from the user. How far it moves
    // the slider depends on the system's scroll setting, so the test only asks for a value above
    // 10.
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
    // The value goes from 77 to 50 here and then to 20. Both are real changes, so a helper that
    // listened to value changes alone would report them.
    slider.setRange(0, 50); // clamps the value
    slider.setValue(20);
    EXPECT_TRUE(notes.empty());
}

const ControlTemplate kSliderRows[] = {{7, ControlKind::Slider, "", 4, 4, 100, 12}};
const DialogTemplate kSliderTemplate{1, "", 110, 20, "宋体", 9, DS_SYSMENU, kSliderRows};

// The slider a dialog template makes: the trackbar's keys and page size.
class TemplateSlider : public ::testing::Test {
protected:
    void SetUp() override {
        BuildDialog(&dialog, kSliderTemplate);
        // The object name is the first number of the row in kSliderRows, written as text.
        slider = dialog.findChild<QSlider*>(QStringLiteral("7"));
        ASSERT_NE(slider, nullptr);
        slider->setRange(0, 255);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        slider->setFocus(Qt::OtherFocusReason);
        QObject::connect(new CSliderScroll(slider), &CSliderScroll::scrolled,
                         [this](int code, int pos) { notes.emplace_back(code, pos); });
    }

    QDialog dialog;
    QSlider* slider = nullptr;
    std::vector<Note> notes;
};

TEST_F(TemplateSlider, KeysMoveAsTheTrackbarDoes) {
    // The page is 51, a fifth of 255, so 100 goes to 49 or 151, and 30 and 230 stop at the ends of
    // the range. Up at 0 and Down at 255 still notify although the value stays the same.
    struct {
        Qt::Key key;
        int from;
        Note note; // the key's notification; its end of scroll follows at the same position
    } const cases[] = {
        {Qt::Key_Up, 100, {TB_LINEUP, 99}},      {Qt::Key_Left, 100, {TB_LINEUP, 99}},
        {Qt::Key_Down, 100, {TB_LINEDOWN, 101}}, {Qt::Key_Right, 100, {TB_LINEDOWN, 101}},
        {Qt::Key_PageUp, 100, {TB_PAGEUP, 49}},  {Qt::Key_PageDown, 100, {TB_PAGEDOWN, 151}},
        {Qt::Key_PageUp, 30, {TB_PAGEUP, 0}},    {Qt::Key_PageDown, 230, {TB_PAGEDOWN, 255}},
        {Qt::Key_Up, 0, {TB_LINEUP, 0}},         {Qt::Key_Down, 255, {TB_LINEDOWN, 255}},
        {Qt::Key_Home, 100, {TB_TOP, 0}},        {Qt::Key_End, 100, {TB_BOTTOM, 255}},
    };
    for (const auto& c : cases) {
        // Placed before the notes are cleared, so only the key's own notifications are compared.
        slider->setValue(c.from);
        notes.clear();
        QTest::keyClick(slider, c.key);
        EXPECT_EQ(notes, (std::vector<Note>{c.note, {TB_ENDTRACK, c.note.second}}))
            << c.key << " from " << c.from;
        EXPECT_EQ(slider->value(), c.note.second) << c.key << " from " << c.from;
    }
}

TEST_F(TemplateSlider, PageIsAFifthOfTheRangeAndFollowsIt) {
    EXPECT_EQ(slider->pageStep(), 51);
    EXPECT_EQ(slider->singleStep(), 1);
    // The division drops the remainder and the page is at least 1: 4 / 5 gives 0 and becomes 1, 9
    // / 5 gives 1, and 10 / 5 gives 2. The width of the range counts, not its maximum, so -50..50
    // gives 20.
    struct {
        int min, max, page;
    } const cases[] = {{0, 100, 20}, {0, 4, 1}, {0, 9, 1}, {0, 10, 2}, {-50, 50, 20}, {5, 5, 1}};
    for (const auto& c : cases) {
        slider->setRange(c.min, c.max);
        EXPECT_EQ(slider->pageStep(), c.page) << c.min << ".." << c.max;
    }

    // A click on the groove pages by the same amount.
    slider->setRange(0, 255);
    // The last case left the range at 5..5. Starting from 0 puts the handle at the left, clear of
    // the click.
    slider->setValue(0);
    notes.clear();
    const QPoint right(slider->width() - 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, right);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, right);
    EXPECT_EQ(notes, (std::vector<Note>{{TB_PAGEDOWN, 51}, {TB_ENDTRACK, 51}}));
}

} // namespace
