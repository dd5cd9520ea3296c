// CSliderScroll: maps QAbstractSlider actions and the ends of scrolls onto trackbar notifications.
#include "toolkit/dialog/slider_scroll.h"

#include <QEvent>
#include <QKeyEvent>
#include <QSlider>

namespace {

int CodeOf(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        return TB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub:
        return TB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd:
        return TB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub:
        return TB_PAGEUP;
    case QAbstractSlider::SliderToMinimum:
        return TB_TOP;
    case QAbstractSlider::SliderToMaximum:
        return TB_BOTTOM;
    case QAbstractSlider::SliderMove:
        return TB_THUMBTRACK;
    default:
        return -1;
    }
}

} // namespace

CSliderScroll::CSliderScroll(QSlider* slider) : QObject(slider), m_slider(slider) {
    connect(slider, &QAbstractSlider::actionTriggered, this, &CSliderScroll::OnAction);
    connect(slider, &QAbstractSlider::sliderReleased, this, &CSliderScroll::EndScroll);
    slider->installEventFilter(this);
}

void CSliderScroll::OnAction(int action) {
    const int code = CodeOf(action);
    if (code < 0)
        return;
    m_bScrolling = true;
    // While the action runs, the new position is the slider position; the value follows after.
    emit scrolled(code, m_slider->sliderPosition());
}

void CSliderScroll::EndScroll() {
    m_bScrolling = false;
    emit scrolled(TB_ENDTRACK, m_slider->sliderPosition());
}

bool CSliderScroll::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_slider)
        return false;
    switch (event->type()) {
    case QEvent::KeyRelease:
        if (m_bScrolling && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            EndScroll();
        break;
    case QEvent::MouseButtonRelease:
        // A released thumb ends its scroll through sliderReleased; a page click ends here.
        if (m_bScrolling && !m_slider->isSliderDown())
            EndScroll();
        break;
    case QEvent::Wheel: {
        // Let the slider take the step first (delivered here, so not again), then end its scroll.
        const bool before = m_bScrolling;
        m_bScrolling = false;
        static_cast<QObject*>(m_slider)->event(event);
        if (m_bScrolling)
            EndScroll();
        else
            m_bScrolling = before;
        return true;
    }
    default:
        break;
    }
    return false;
}
