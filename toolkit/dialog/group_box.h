// CGroupBox: a template's group box, painted as the Windows group box with its title in the frame's top line.
#pragma once

#include <QGroupBox>

// A childless group box that paints, over the dialog's background:
// - an etched frame (shadow over highlight) on the widget's rectangle, its top line moved down by half
//   the font height, so that it runs through the middle of the title;
// - the title from the widget's top, 8 pixels in from the left and cut 8 pixels short of the right,
//   in the window text colour (the disabled one when disabled), mnemonics shown as on a label;
// - a gap in the top line under the title, one pixel wider than the text on either side.
class CGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CGroupBox(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
