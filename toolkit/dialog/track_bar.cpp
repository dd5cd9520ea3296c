// CTrackBar: the trackbar's key directions and its page of a fifth of the range.
#include "toolkit/dialog/track_bar.h"

#include <QKeyEvent>
#include <algorithm>

CTrackBar::CTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    setRange(0, 100); // from QSlider's 0 to 99: sets the page too
    setSingleStep(1);
}

void CTrackBar::keyPressEvent(QKeyEvent* event) {
    // Qt raises a horizontal slider with Up and PageUp; the trackbar lowers it. Left, Right, Home and
    // End already agree.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

void CTrackBar::sliderChange(SliderChange change) {
    if (change == SliderRangeChange) {
        const long long range = static_cast<long long>(maximum()) - minimum();
        setPageStep(static_cast<int>(std::max<long long>(range / 5, 1)));
    }
    QSlider::sliderChange(change);
}
