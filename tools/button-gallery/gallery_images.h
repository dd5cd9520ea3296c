// Images the gallery gives its buttons: a round icon, a masked bitmap and a striped backdrop.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QWidget>

QIcon RoundIcon(const QColor& color, int size = 16);
// A bitmap of a diamond (black outside it) and its mask (white outside, black inside).
QImage DiamondBitmap(const QColor& color, int size = 16);
QImage DiamondMask(int size = 16);

// A widget painting diagonal stripes, to show what a transparent button lets through.
class CStripedPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};
