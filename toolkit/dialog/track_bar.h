// CTrackBar: a template's slider, with the keys and the page size of the Windows trackbar.
#pragma once

#include <QSlider>

// A horizontal QSlider without tick marks that moves as the trackbar does:
// - Up and Left step toward the minimum, Down and Right toward the maximum (one line, 1);
// - PageUp pages toward the minimum, PageDown toward the maximum;
// - Home and End go to the minimum and the maximum;
// - the page is a fifth of the range (at least 1), set again whenever the range changes, and also
//   serves a click on the groove.
// Each key gives one slider action, so CSliderScroll reports it as the trackbar's notification.
class CTrackBar : public QSlider {
    Q_OBJECT
public:
    explicit CTrackBar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void sliderChange(SliderChange change) override;
};
