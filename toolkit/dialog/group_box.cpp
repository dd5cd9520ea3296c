// CGroupBox: the etched frame, the title and its gap in the frame's top line.
#include "toolkit/dialog/group_box.h"

#include "toolkit/draw/gdi_painter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>
#include <algorithm>

namespace {

constexpr int kGapLeft = 7;   // the title's gap starts this far in from the frame's left edge
constexpr int kTextInset = 8; // the text starts (and is cut) this far in from either edge

} // namespace

CGroupBox::CGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void CGroupBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    CGdiPainter gdi(painter);
    const int fontHeight = QFontMetrics(font()).height();
    const uint32_t format = DT_LEFT | DT_TOP | DT_SINGLELINE;

    GdiRect text{kTextInset, 0, width() - kTextInset, fontHeight};
    GdiRect gap{};
    if (!title().isEmpty() && !text.IsEmpty()) {
        GdiRect extent = text;
        gdi.DrawTextA(title(), &extent, format | DT_CALCRECT);
        gap = {kGapLeft, 0, std::min(extent.right, text.right) + 1, fontHeight};
    }

    // The frame, with the gap left as the dialog's background.
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(gap.ToQRect())));
    const COLORREF shadow = GetSysColor(this, COLOR_BTNSHADOW);
    const COLORREF highlight = GetSysColor(this, COLOR_BTNHIGHLIGHT);
    GdiRect frame{0, fontHeight / 2, width(), height()};
    gdi.Draw3dRect(frame, shadow, highlight);
    frame.DeflateRect(1);
    gdi.Draw3dRect(frame, highlight, shadow);
    painter.setClipping(false);

    if (gap.IsEmpty())
        return;
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    gdi.SetTextColor(RefFromColor(palette().color(group, QPalette::WindowText)));
    gdi.SetBkMode(TRANSPARENT);
    gdi.DrawTextA(title(), &text, format);
}
