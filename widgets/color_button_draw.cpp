// CColorButton's painting: DrawItem and its drawing steps, image placement and the parent's background.
#include "widgets/color_button.h"

#include <QPaintEvent>
#include <QRegion>

DrawItemRequest CColorButton::BuildDrawItemRequest() const {
    DrawItemRequest request;
    request.rcItem = GdiRect::FromQRect(rect());
    if (isDown())
        request.itemState |= ODS_SELECTED;
    if (hasFocus())
        request.itemState |= ODS_FOCUS;
    if (!isEnabled())
        request.itemState |= ODS_DISABLED;
    return request;
}

void CColorButton::paintEvent(QPaintEvent*) {
    // A default-button change made through Qt is picked up here, so DrawFace sees the current
    // m_bDefault; the paint already under way shows it, hence no redraw.
    SyncDefaultFromQt(FALSE);
    QPainter painter(this);
    DrawItem(painter, BuildDrawItemRequest());
}

// Turns the request's state bits into m_bPressed, m_bFocused and m_bDisabled before any drawing,
// because the steps below read those members as well as their arguments.
void CColorButton::DrawItem(QPainter& painter, const DrawItemRequest& request) {
    CGdiPainter dc(painter);
    dc.Painter().setFont(font());

    const uint32_t state = request.itemState;
    // A checked button looks pressed even with the mouse up, and an ordinary one stays pressed
    // while its menu is open.
    if (m_bCheckMode)
        m_bPressed = (state & ODS_SELECTED) || m_nCheckState != 0;
    else
        m_bPressed = (state & ODS_SELECTED) || (m_popupMenu && m_bMenuOpen);
    m_bFocused = (state & ODS_FOCUS) ? TRUE : FALSE;
    m_bDisabled = (state & ODS_DISABLED) ? TRUE : FALSE;

    // DrawFace may shrink work by its outline, and the frame and focus rectangle follow the
    // shrunken one. Images and caption are placed in the full item rectangle.
    GdiRect work = request.rcItem;
    dc.SetBkMode(TRANSPARENT);
    if (m_bTransparent)
        CopyParentBackground(dc);
    else
        DrawFace(dc, work);
    DrawFrame(dc, work);

    const QString title = text();
    const BOOL hasTitle = title.isEmpty() ? FALSE : TRUE;
    GdiRect caption = request.rcItem;
    // Record 0 decides whether an image is drawn at all; a normal image in record 1 alone stays
    // invisible. The drawing step also takes the image's room out of caption, so images must come
    // before the text.
    if (!m_icons[0].hIcon.isNull())
        DrawIconImage(dc, hasTitle, request.rcItem, caption, m_bPressed, m_bDisabled);
    if (!m_bitmaps[0].hBitmap.isNull()) {
        dc.SetBkColor(RGB(255, 255, 255));
        DrawBitmapImage(dc, hasTitle, request.rcItem, caption, m_bPressed, m_bDisabled);
    }
    if (hasTitle)
        DrawCaption(dc, title, request.rcItem, caption, m_bPressed, m_bDisabled);

    // For a focused 3-D button of 100 x 30 that is not transparent, work is (1, 1, 99, 29) after
    // the outline and the focus rectangle (4, 4, 96, 26).
    if (m_bFocused && (!m_bFlat || m_bFlatFocus)) {
        GdiRect focus = work;
        focus.DeflateRect(3);
        dc.DrawFocusRect(focus);
    }
}

int CColorButton::DrawFace(CGdiPainter& dc, GdiRect& rect) {
    // The black outline takes one pixel on each side, and the caller's rectangle shrinks with it
    // so that the 3-D edges land inside.
    if (!m_bFlat && (m_bFocused || m_bDefault)) {
        dc.FrameRect(rect, RGB(0, 0, 0));
        rect.DeflateRect(1);
    }
    // Hot wins over focus, and focus over normal. Pressed counts as hot, so a checked button keeps
    // the hot colour.
    const bool hot = m_bHover || m_bPressed;
    const COLORREF fill = hot          ? m_colors[SLOT_HOT_BACK]
                          : m_bFocused ? m_colors[SLOT_FOCUS_BACK]
                                       : m_colors[SLOT_NORMAL_BACK];
    dc.FillRect(rect, fill);
    return 0;
}

int CColorButton::DrawFrame(CGdiPainter& dc, const GdiRect& rect) {
    const COLORREF highlight = GetSysColor(this, COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(this, COLOR_BTNSHADOW);
    // A flat button at rest has no frame. Hovering raises it, with the highlight at top left;
    // pressing swaps the two colours so that it looks sunken.
    if (m_bFlat) {
        if (m_bPressed) {
            if (m_bBorder)
                dc.Draw3dRect(rect, shadow, highlight);
        } else if (m_bHover && m_bBorder) {
            dc.Draw3dRect(rect, highlight, shadow);
        }
        return 0;
    }
    if (m_bPressed) {
        dc.FrameRect(rect, shadow);
        return 0;
    }
    // right and bottom lie one past the last pixel, and GDI's LineTo leaves out its end point,
    // which is why the lines run to right or top - 1. The dark edges come after the light ones to
    // win the shared corners: in a 100 x 30 rectangle at the origin, pixels (0, 29) and (99, 0)
    // are first highlight, then dark shadow.
    const int left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    const COLORREF oldPen = dc.SelectPen(highlight);
    dc.MoveTo(left, bottom - 1);
    dc.LineTo(left, top);
    dc.LineTo(right, top);
    dc.SelectPen(GetSysColor(this, COLOR_3DLIGHT));
    dc.MoveTo(left + 1, bottom - 1);
    dc.LineTo(left + 1, top + 1);
    dc.LineTo(right, top + 1);
    dc.SelectPen(GetSysColor(this, COLOR_3DDKSHADOW));
    dc.MoveTo(left, bottom - 1);
    dc.LineTo(right - 1, bottom - 1);
    dc.LineTo(right - 1, top - 1);
    dc.SelectPen(shadow);
    dc.MoveTo(left + 1, bottom - 2);
    dc.LineTo(right - 2, bottom - 2);
    dc.LineTo(right - 2, top);
    dc.SelectPen(oldPen);
    return 0;
}

void CColorButton::DrawCaption(CGdiPainter& dc, const QString& text, const GdiRect&, GdiRect& caption, BOOL,
                               BOOL) {
    // In check mode pressed can be a lasting state, so the text keeps its place.
    if (m_bPressed && !m_bCheckMode)
        caption.OffsetRect(m_ptPressOffset.x(), m_ptPressOffset.y());
    // DT_CALCRECT overwrites caption with the measured text rectangle, so the available room is
    // saved first. Text of 40 x 16 in a room of 100 x 30 then moves by (30, 7); text 5 pixels too
    // wide moves by -2.
    const GdiRect bounds = caption;
    dc.DrawTextA(text, &caption, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    // Integer division truncates toward zero, also for a text larger than its bounds.
    caption.OffsetRect((bounds.Width() - caption.Width()) / 2, (bounds.Height() - caption.Height()) / 2);
    dc.SetBkMode(TRANSPARENT);
    // The disabled look is embossed: a highlight copy one pixel down and right, then the shadow
    // copy over it at the true position. The colour slots are not used.
    if (m_bDisabled) {
        caption.OffsetRect(1, 1);
        dc.SetTextColor(GetSysColor(this, COLOR_BTNHIGHLIGHT));
        dc.DrawTextA(text, &caption, DT_WORDBREAK | DT_CENTER);
        caption.OffsetRect(-1, -1);
        dc.SetTextColor(GetSysColor(this, COLOR_BTNSHADOW));
        dc.DrawTextA(text, &caption, DT_WORDBREAK | DT_CENTER);
        return;
    }
    uint8_t textSlot = SLOT_NORMAL_TEXT, backSlot = SLOT_NORMAL_BACK;
    // Same precedence as in DrawFace, so text and face colours come from the same pair of slots.
    if (m_bHover || m_bPressed) {
        textSlot = SLOT_HOT_TEXT;
        backSlot = SLOT_HOT_BACK;
    } else if (m_bFocused) {
        textSlot = SLOT_FOCUS_TEXT;
        backSlot = SLOT_FOCUS_BACK;
    }
    dc.SetTextColor(m_colors[textSlot]);
    dc.SetBkColor(m_colors[backSlot]);
    dc.DrawTextA(text, &caption, DT_WORDBREAK | DT_CENTER);
}

// Images
// -----------------------------------------------------------------------------------------------------

int CColorButton::ChooseRecord(bool hasRecord1) const {
    if (m_bCheckMode)
        return m_bPressed ? 0 : (hasRecord1 ? 1 : 0);
    return (m_bPressed || m_bHover) ? 0 : (hasRecord1 ? 1 : 0);
}

void CColorButton::PlaceImage(BOOL hasTitle, const GdiRect& item, GdiRect& caption, BOOL pressed,
                              uint32_t width, uint32_t height, GdiRect& image) const {
    const int w = int(width), h = int(height);
    const int mx = m_ptImageMargin.x(), my = m_ptImageMargin.y();
    image = item;
    switch (m_nImageAlign) {
    case ALIGN_IMAGE_LEFT:
        // With a 16 x 16 image, margin 3 and a 100 x 30 item, the image goes to (3, 7) and the
        // caption starts at 19; without a title the image is centred at (42, 7).
        if (hasTitle) {
            image.left += mx;
            caption.left += w + mx;
        } else {
            image.left += (item.Width() - w) / 2;
        }
        image.top += (item.Height() - h) / 2;
        break;
    case ALIGN_IMAGE_ABOVE:
        image.left += (item.Width() - w) / 2;
        if (hasTitle) {
            image.top = my;
            caption.top += h;
        } else {
            image.top += (item.Height() - h) / 2;
        }
        break;
    case ALIGN_IMAGE_RIGHT: {
        const GdiRect client = GdiRect::FromQRect(rect());
        if (hasTitle) {
            // The right edge must be computed before caption.left is overwritten. With a client
            // width of 100, margin 3 and width 16, the caption spans 3 to 81 and the image starts
            // at 81.
            caption.right -= caption.left + mx + w;
            caption.left = mx;
            image.left = client.right - mx - w;
            image.top += (item.Height() - h) / 2;
        } else {
            image.left += (item.Width() - w) / 2;
        }
        break;
    }
    default:
        break;
    }
    if (pressed && !m_bCheckMode)
        image.OffsetRect(m_ptPressOffset.x(), m_ptPressOffset.y());
}

void CColorButton::DrawIconImage(CGdiPainter& dc, BOOL hasTitle, const GdiRect& item, GdiRect& caption,
                                 BOOL pressed, BOOL disabled) {
    const IconRecord& record = m_icons[ChooseRecord(!m_icons[1].hIcon.isNull())];
    GdiRect image;
    PlaceImage(hasTitle, item, caption, pressed, record.dwWidth, record.dwHeight, image);
    const QSize size(int(record.dwWidth), int(record.dwHeight));
    // The ratio of 1.0 keeps a high-density screen from yielding more pixels than the record's
    // size.
    const QImage pixels = record.hIcon.pixmap(size, 1.0).toImage();
    if (disabled)
        dc.DrawStateDisabled(pixels, image.left, image.top, image.Width(), image.Height(),
                             GetSysColor(this, COLOR_BTNHIGHLIGHT), GetSysColor(this, COLOR_BTNSHADOW));
    else
        dc.DrawState(pixels, image.left, image.top, image.Width(), image.Height());
}

void CColorButton::DrawBitmapImage(CGdiPainter& dc, BOOL hasTitle, const GdiRect& item, GdiRect& caption,
                                   BOOL pressed, BOOL disabled) {
    const BitmapRecord& record = m_bitmaps[ChooseRecord(!m_bitmaps[1].hBitmap.isNull())];
    GdiRect image;
    PlaceImage(hasTitle, item, caption, pressed, record.dwWidth, record.dwHeight, image);
    const int w = int(record.dwWidth), h = int(record.dwHeight);
    if (disabled && m_bGrayDisabledBitmap) {
        // The image composed over white first, then drawn in the disabled look.
        QImage work(w, h, QImage::Format_RGB32);
        work.fill(Qt::white);
        {
            // The inner scope ends the painter before work is read as an image.
            QPainter workPainter(&work);
            CGdiPainter workDc(workPainter);
            const COLORREF oldBk = workDc.SetBkColor(RGB(255, 255, 255));
            workDc.BitBlt(0, 0, w, h, record.hMask, 0, 0, RasterOp::SRCAND);
            workDc.BitBlt(0, 0, w, h, record.hBitmap, 0, 0, RasterOp::SRCPAINT);
            workDc.SetBkColor(oldBk);
        }
        dc.DrawStateDisabled(work, image.left, image.top, w, h, GetSysColor(this, COLOR_BTNHIGHLIGHT),
                             GetSysColor(this, COLOR_BTNSHADOW));
        return;
    }
    // The order matters: AND with the mask blackens the opaque area and keeps the background
    // elsewhere, then OR adds the bitmap, whose black parts change nothing. An opaque pixel over
    // 0x40 goes to 0 and then to the bitmap's value; a transparent one stays 0x40. In reverse
    // order the mask would erase the image.
    dc.BitBlt(image.left, image.top, w, h, record.hMask, 0, 0, RasterOp::SRCAND);
    dc.BitBlt(image.left, image.top, w, h, record.hBitmap, 0, 0, RasterOp::SRCPAINT);
}

void CColorButton::CopyParentBackground(CGdiPainter& dc) {
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QRect client = rect();
    const QRect inParent = geometry();
    // The snapshot is reused until m_bmpBack is emptied, as changeEvent does on a palette change.
    // An empty client area is skipped because a null image cannot be painted on.
    if (m_bmpBack.isNull() && !client.isEmpty()) {
        // What shows behind the button: the parent's own painting and the siblings stacked below it.
        m_bmpBack = QImage(client.size(), QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it needs a base colour first.
        m_bmpBack.fill(parent->palette().color(parent->backgroundRole()));
        QPainter snapshot(&m_bmpBack);
        // Leaving out DrawChildren keeps this button from being rendered inside its own paint.
        parent->render(&snapshot, QPoint(0, 0), QRegion(inParent), QWidget::DrawWindowBackground);
        // Qt keeps child widgets in stacking order, bottom first, so stopping at this button
        // leaves out what lies above it.
        for (QObject* child : parent->children()) {
            if (child == this)
                break;
            auto* sibling = qobject_cast<QWidget*>(child);
            if (!sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            const QRect overlap = sibling->geometry().intersected(inParent);
            if (overlap.isEmpty())
                continue;
            // The target is relative to this button, the source region to the sibling. With the
            // button at (50, 20) sized 100 x 30 and a sibling at (40, 10) sized 60 x 20, the 50 x
            // 10 overlap is taken from (10, 10) in the sibling and drawn at (0, 0).
            sibling->render(&snapshot, overlap.topLeft() - inParent.topLeft(),
                            QRegion(overlap.translated(-sibling->pos())),
                            QWidget::DrawWindowBackground | QWidget::DrawChildren);
        }
    }
    dc.BitBlt(0, 0, client.width(), client.height(), m_bmpBack, 0, 0, RasterOp::SRCCOPY);
}
