// CSliderScroll: a QSlider's user actions as the Windows trackbar's scroll notifications.
#pragma once

#include <QObject>

class QEvent;
class QSlider;

// Trackbar notification codes (the low word of WM_HSCROLL's wParam).
enum : int {
    TB_LINEUP = 0,
    TB_LINEDOWN = 1,
    TB_PAGEUP = 2,
    TB_PAGEDOWN = 3,
    TB_THUMBPOSITION = 4,
    TB_THUMBTRACK = 5,
    TB_TOP = 6,
    TB_BOTTOM = 7,
    TB_ENDTRACK = 8,
};

// Watches one slider and reports every scroll the user makes, as a trackbar would:
// - each user action (arrow, page, Home/End key, a page click on the groove and its repeats, every
//   move of the dragged thumb, a wheel step) is one notification with its code;
// - the end of a scroll is one TB_ENDTRACK: when the thumb is released, when the mouse button that
//   paged is released, when the key that scrolled is released, and right after a wheel step.
// The position reported is the slider's position at that moment. Moving the slider from code
// (setValue) reports nothing.
class CSliderScroll : public QObject {
    Q_OBJECT
public:
    // Owned by the slider.
    explicit CSliderScroll(QSlider* slider);

signals:
    void scrolled(int code, int position);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnAction(int action);
    void EndScroll();

    QSlider* const m_slider;
    bool m_bScrolling = false; // an action came since the last end of scroll
};
