// Images the gallery gives its buttons.
#include "gallery_images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Paints the gallery's sample pictures in code: a round icon, a striped backdrop, and a diamond
// bitmap whose mask matches it pixel for pixel because both ask InDiamond().
QIcon RoundIcon(const QColor& color, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(color);
    p.setPen(QPen(color.darker(160), 1));
    // At size 16 this is a 15 x 15 ellipse starting at 0.5, so the 1-pixel outline stays within 0
    // to 16.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size * 0.25, size * 0.2, size * 0.25, size * 0.25));
    return QIcon(pixmap);
}

namespace {
// At size 16 the centre is 8: (8, 1) gives 7 and is inside, (8, 0) gives 8 and is outside.
bool InDiamond(int x, int y, int size) {
    const int c = size / 2;
    return std::abs(x - c) + std::abs(y - c) < c;
}
} // namespace

QImage DiamondBitmap(const QColor& color, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelColor(
                x, y, InDiamond(x, y, size) ? ((x + y) % 4 < 2 ? color : color.darker(140)) : Qt::black);
    return image;
}

QImage DiamondMask(int size) {
    QImage image(size, size, QImage::Format_RGB32);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixelColor(x, y, InDiamond(x, y, size) ? Qt::black : Qt::white);
    return image;
}

void CStripedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(250, 240, 200));
    p.setPen(QPen(QColor(220, 180, 90), 4));
    // Starting at -height() covers the upper left corner too: at height 50 the first line runs
    // from (-50, 50) to (0, 0).
    for (int x = -height(); x < width(); x += 12)
        p.drawLine(x, height(), x + height(), 0);
}
