// CColorButton: construction, colour slots, check state, attaching, button style and the setters.
#include "widgets/color_button.h"

#include <QLayout>
#include <QSoundEffect>
#include <QVariant>
#include <algorithm>
#include <cstring>

// Holds the settings of an owner-drawn push button and lets it take the place of an ordinary one.
// Setters store a value and request a repaint, some only when asked to. Attaching runs from
// SubclassDlgItem() through the SubclassWindow() overloads to PreSubclassWindow(), which turns the
// template's style into check mode, default status and an owner-draw style. Default status is held
// both by Qt and in m_bDefault; m_bQtDefault remembers Qt's last known answer, so
// SyncDefaultFromQt() can tell when Qt has changed it.
CColorButton::CColorButton(QWidget* parent) : QPushButton(parent) {
    setMouseTracking(true); // mouse moves arrive without a button held, for hover tracking
    // The colours are copied from the palette at this moment; a later palette change reaches the
    // slots only through another ResetColors().
    ResetColors(FALSE);
    ReleaseImages(FALSE);
    SetLinkTarget(nullptr);
    // Connected first, so the button's click handling runs before any handler its owner connects.
    connect(this, &QAbstractButton::clicked, this, &CColorButton::OnClicked);
}

CColorButton::~CColorButton() {
    m_bmpBack = QImage();
    ReleaseImages(TRUE);
    m_hHoverCursor.reset();
    // SetMenu() made the menu a child of this button. Deleting it here takes it off the child
    // list, so QWidget's destructor does not delete it again.
    delete m_popupMenu.data();
    for (auto& player : m_soundPlayers)
        player.reset();
}

// update() only schedules a paint, and Qt merges several requests into one, so a run of setter
// calls does not paint each time.
void CColorButton::Repaint() {
    update();
}

int CColorButton::SetSlotColor(uint8_t slot, COLORREF color, BOOL repaint) {
    if (slot >= SLOT_COUNT)
        return BTN_BAD_SLOT;
    m_colors[slot] = color;
    if (repaint)
        Repaint();
    return BTN_OK;
}

// A null color is allowed and makes the call a plain check of the slot number.
int CColorButton::GetSlotColor(uint8_t slot, COLORREF* color) const {
    if (slot >= SLOT_COUNT)
        return BTN_BAD_SLOT;
    if (color)
        *color = m_colors[slot];
    return BTN_OK;
}

int CColorButton::ResetColors(BOOL repaint) {
    // Even slots are backgrounds and odd ones texts: slot 2 gets the face colour, slot 3 the
    // button text colour. A new slot has to keep this pairing.
    for (uint8_t slot = 0; slot < SLOT_COUNT; ++slot)
        m_colors[slot] = GetSysColor(this, slot % 2 == 0 ? COLOR_BTNFACE : COLOR_BTNTEXT);
    if (repaint)
        Repaint();
    return BTN_OK;
}

int CColorButton::SetPressOffsetStyle(uint8_t style, BOOL repaint) {
    switch (style) {
    case PRESS_DIAGONAL:
        m_ptPressOffset = QPoint(1, 1);
        break;
    case PRESS_DOWN:
        m_ptPressOffset = QPoint(0, 2);
        break;
    // An unknown style returns before the repaint and leaves the offset as it was.
    default:
        return BTN_BAD_PRESS_STYLE;
    }
    if (repaint)
        Repaint();
    return BTN_OK;
}

int CColorButton::SetCheckState(int state, BOOL repaint) {
    // Outside check mode the state is ignored, yet the call still returns BTN_OK. Any non-zero
    // state is stored as 1.
    if (m_bCheckMode) {
        m_nCheckState = state != 0 ? 1 : 0;
        if (repaint)
            Repaint();
    }
    return BTN_OK;
}

int CColorButton::GetCheckState() const {
    return m_nCheckState;
}

void CColorButton::EndHover() {
    if (m_bFlat && m_bHover) {
        m_bHover = FALSE;
        Repaint();
    }
}

void CColorButton::EnsureToolTip() {
    // The record is set up once, inactive; later calls must not reset the active flag that
    // ActivateTooltip() has set.
    if (m_tipCtrl.hasWindow)
        return;
    m_tipCtrl.hasWindow = true;
    m_tipCtrl.active = false;
    m_tipCtrl.maxTipWidth = 400;
}

void CColorButton::ReleaseImages(BOOL /*destroy*/) {
    // Qt's images are shared values: clearing the records drops this button's references, so
    // destroying and clearing are one step.
    m_icons = {};
    m_bitmaps = {};
}

int CColorButton::SetLinkTarget(const char* link) {
    // Zeroing first clears the old link and ends the new one: at most LINK_SIZE - 1 bytes are
    // copied, so a longer link is cut. Null leaves it empty.
    m_szLink.fill(0);
    if (link)
        std::memcpy(m_szLink.data(), link, std::min(std::strlen(link), size_t(LINK_SIZE - 1)));
    return BTN_OK;
}

// Attaching ------------------------------------------------------------------------------------------------

BOOL CColorButton::SubclassWindow(QPushButton* templateControl) {
    if (!templateControl)
        return FALSE;
    // A "windowStyle" property that converts to a number decides first, then Qt's default flag,
    // then checkable; a template that is both default and checkable therefore becomes a default
    // push button.
    uint32_t style = BS_PUSHBUTTON;
    const QVariant explicitStyle = templateControl->property("windowStyle");
    if (explicitStyle.isValid() && explicitStyle.canConvert<uint>())
        style = explicitStyle.toUInt();
    else if (templateControl->isDefault())
        style = BS_DEFPUSHBUTTON;
    else if (templateControl->isCheckable())
        style = BS_AUTOCHECKBOX;
    return SubclassWindow(templateControl, style);
}

BOOL CColorButton::SubclassWindow(QPushButton* templateControl, uint32_t windowStyle) {
    if (!templateControl || templateControl == this)
        return FALSE;
    QWidget* parent = templateControl->parentWidget();
    // Asked relative to the parent, because in a dialog that is not shown yet isVisible() is false
    // for every child and the button would end up hidden.
    const bool visible = parent ? templateControl->isVisibleTo(parent) : templateControl->isVisible();
    const bool hadFocus = templateControl->hasFocus();

    m_bAttaching = true;
    // Reparenting hides a widget, so it is done only when needed; setVisible() below restores the
    // template's visibility.
    if (parentWidget() != parent)
        setParent(parent);
    setGeometry(templateControl->geometry());
    setText(templateControl->text());
    setObjectName(templateControl->objectName());
    if (!templateControl->accessibleName().isEmpty())
        setAccessibleName(templateControl->accessibleName());
    setAccessibleDescription(templateControl->accessibleDescription());
    // Only a font or palette set on the template itself is copied. Copying an inherited one would
    // fix it on the button, which would then stop following its parent.
    if (templateControl->testAttribute(Qt::WA_SetFont))
        setFont(templateControl->font());
    if (templateControl->testAttribute(Qt::WA_SetPalette))
        setPalette(templateControl->palette());
    setFocusPolicy(templateControl->focusPolicy());
    setSizePolicy(templateControl->sizePolicy());
    // This attribute tells a template disabled by itself from one whose parent is disabled. In the
    // second case the button must come back when the parent is enabled.
    setEnabled(!templateControl->testAttribute(Qt::WA_ForceDisabled));
    if (!templateControl->toolTip().isEmpty())
        SetTooltipText(templateControl->toolTip());
    if (parent) {
        if (parent->layout())
            parent->layout()->replaceWidget(templateControl, this);
        // The button goes next to the template in stacking and tab order, and holds that place
        // once the template is gone. Both need the new parent set above, and the tab order also
        // needs a common window.
        stackUnder(templateControl);
        if (templateControl->window() == window())
            QWidget::setTabOrder(templateControl, this);
    }
    m_bAttaching = false;

    PreSubclassWindow(windowStyle);

    templateControl->hide();
    // The template lives on until the event loop deletes it. Without its name, a findChild() for
    // the control's id finds the new button and not the old one.
    templateControl->setObjectName(QString());
    templateControl->deleteLater();
    setVisible(visible);
    // Focus is passed on last, when the button has its final visibility, and only if the template
    // held it.
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    return TRUE;
}

BOOL CColorButton::SubclassDlgItem(int nID, QWidget* parent) {
    if (!parent)
        return FALSE;
    // Controls are found by their id as object name, so id 102 looks for "102". After attaching,
    // the button carries that name itself, and a second call finds this and returns FALSE.
    auto* control = parent->findChild<QPushButton*>(QString::number(nID));
    if (!control || control == this)
        return FALSE;
    return SubclassWindow(control);
}

void CColorButton::PreSubclassWindow(uint32_t windowStyle) {
    const uint32_t buttonStyle = windowStyle & 0xFF;
    const uint32_t type = windowStyle & BS_TYPEMASK;
    // On Windows BS_AUTOCHECKBOX is 3, which has this bit, while BS_PUSHBUTTON (0) and
    // BS_DEFPUSHBUTTON (1) do not.
    if (buttonStyle & 0x02)
        m_bCheckMode = TRUE;
    if (type == BS_DEFPUSHBUTTON) {
        m_bDefault = TRUE;
        setDefault(true);
    }
    // The owner-draw type replaces the original one, so check mode and default status must have
    // been taken from windowStyle before this.
    m_nButtonStyle = (windowStyle & ~BS_TYPEMASK) | BS_OWNERDRAW;
    m_bQtDefault = isDefault();
    Repaint();
}

// Button messages ------------------------------------------------------------------------------------------

void CColorButton::SetButtonStyle(uint32_t style, BOOL redraw) {
    const uint32_t type = style & BS_TYPEMASK;
    // Only the two push button types touch the default status; any other type leaves it as it is.
    if (type == BS_DEFPUSHBUTTON)
        m_bDefault = TRUE;
    else if (type == BS_PUSHBUTTON)
        m_bDefault = FALSE;
    // The control stays owner-drawn whatever type is asked for.
    m_nButtonStyle = (style & ~BS_TYPEMASK) | BS_OWNERDRAW;
    if (type == BS_DEFPUSHBUTTON && !isDefault())
        setDefault(true);
    else if (type == BS_PUSHBUTTON && isDefault())
        setDefault(false);
    // Recorded after setDefault(), so the next SyncDefaultFromQt() does not take this change for
    // one made by Qt.
    m_bQtDefault = isDefault();
    if (redraw)
        Repaint();
}

uint32_t CColorButton::GetButtonStyle() const {
    return m_nButtonStyle;
}

uint32_t CColorButton::GetDlgCode() const {
    // The answer comes from m_bDefault, because the type bits in m_nButtonStyle say owner-draw and
    // no longer tell a default button.
    return DLGC_BUTTON | (m_bDefault ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
}

int CColorButton::SetCheck(int state) {
    // An indeterminate state counts as checked, since only 0 and 1 are stored.
    SetCheckState(state == BST_CHECKED || state == BST_INDETERMINATE ? 1 : 0, TRUE);
    return 0;
}

int CColorButton::GetCheck() const {
    return m_nCheckState;
}

void CColorButton::SyncDefaultFromQt(BOOL redraw) {
    // Qt moves the default status between a dialog's buttons (as the dialog manager does with
    // BM_SETSTYLE); follow each change it makes.
    if (isDefault() == m_bQtDefault)
        return;
    // Keeps the other style bits and swaps only the type, so SetButtonStyle() updates m_bDefault
    // and m_bQtDefault together.
    SetButtonStyle((m_nButtonStyle & ~BS_TYPEMASK) | (isDefault() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                   redraw);
}

// Construction-only flags ----------------------------------------------------------------------------------

void CColorButton::SetFlat(BOOL flat) {
    m_bFlat = flat ? TRUE : FALSE;
    if (!m_bFlat)
        m_bHover = FALSE; // hover belongs to flat buttons only
    Repaint();
}

void CColorButton::SetDrawBorder(BOOL border) {
    m_bBorder = border ? TRUE : FALSE;
    Repaint();
}

void CColorButton::SetFlatFocus(BOOL flatFocus) {
    m_bFlatFocus = flatFocus ? TRUE : FALSE;
    Repaint();
}

void CColorButton::SetTrackAlways(BOOL trackAlways) {
    m_bTrackAlways = trackAlways ? TRUE : FALSE;
    Repaint();
}

void CColorButton::SetTransparent(BOOL transparent) {
    m_bTransparent = transparent ? TRUE : FALSE;
    Repaint();
}

void CColorButton::SetImageMargin(QPoint margin) {
    m_ptImageMargin = margin;
    Repaint();
}

void CColorButton::SetImageAlign(uint8_t align) {
    m_nImageAlign = align;
    Repaint();
}

void CColorButton::SetTipStyle(uint32_t style) {
    m_dwTipStyle = style;
    Repaint();
}

void CColorButton::SetGrayDisabledBitmap(BOOL gray) {
    m_bGrayDisabledBitmap = gray ? TRUE : FALSE;
    Repaint();
}

// Images, cursor, tooltip, menu, sounds -------------------------------------------------------------------

namespace {
QSize IconSize(const QIcon& icon, QSize size) {
    // A valid size given by the caller wins. Otherwise the icon's first available size is used, or
    // 32 x 32 when it lists none.
    if (size.isValid())
        return size;
    const QList<QSize> sizes = icon.availableSizes();
    return sizes.isEmpty() ? QSize(32, 32) : sizes.first();
}
} // namespace

void CColorButton::SetIcons(const QIcon& hotIcon, const QIcon& normalIcon, QSize size) {
    const QIcon icons[2] = {hotIcon, normalIcon};
    // Index 0 is the hot icon and 1 the normal one. Both are replaced on each call, so passing a
    // null icon clears that entry.
    for (int i = 0; i < 2; ++i) {
        m_icons[i] = {};
        if (icons[i].isNull())
            continue;
        const QSize s = IconSize(icons[i], size);
        // Negative sizes become 0 before the conversion; -1 as uint32_t would be 4294967295.
        m_icons[i] = {icons[i], uint32_t(std::max(s.width(), 0)), uint32_t(std::max(s.height(), 0))};
    }
    Repaint();
}

void CColorButton::SetBitmaps(const QImage& hotBitmap, const QImage& hotMask, const QImage& normalBitmap,
                              const QImage& normalMask) {
    const QImage* bitmaps[2] = {&hotBitmap, &normalBitmap};
    const QImage* masks[2] = {&hotMask, &normalMask};
    for (int i = 0; i < 2; ++i) {
        m_bitmaps[i] = {};
        if (bitmaps[i]->isNull())
            continue;
        QImage mask = *masks[i];
        // Black in a mask marks pixels that belong to the bitmap, so a bitmap without a mask gets
        // an all-black one and is drawn as a full rectangle.
        if (mask.isNull()) {
            mask = QImage(bitmaps[i]->size(), QImage::Format_RGB32);
            mask.fill(Qt::black);
        }
        m_bitmaps[i] = {*bitmaps[i], uint32_t(bitmaps[i]->width()), uint32_t(bitmaps[i]->height()), mask};
    }
    Repaint();
}

void CColorButton::SetHoverCursor(const std::optional<QCursor>& cursor) {
    m_hHoverCursor = cursor;
    // The widget's cursor is Qt's WM_SETCURSOR answer: shown whenever the pointer is over the button.
    if (m_hHoverCursor)
        setCursor(*m_hHoverCursor);
    else
        unsetCursor();
}

void CColorButton::SetTooltipText(const QString& text, BOOL activate) {
    EnsureToolTip();
    setToolTip(text);
    // The text is stored even when activate is FALSE, so ActivateTooltip() can switch it on later.
    ActivateTooltip(activate);
}

void CColorButton::ActivateTooltip(BOOL activate) {
    EnsureToolTip();
    m_tipCtrl.active = activate != FALSE;
}

void CColorButton::SetMenu(QMenu* menu, QObject* target, BOOL repaint) {
    // The button owns its menu, so a replaced one is deleted, also when menu is null. Setting the
    // same menu again must not delete it, as it is used right below.
    if (m_popupMenu && m_popupMenu.data() != menu)
        delete m_popupMenu.data();
    m_popupMenu = menu;
    // The window flags are passed along because setParent() without them clears the pop-up flag
    // and would turn the menu into a child inside the button.
    if (menu)
        menu->setParent(this, menu->windowFlags());
    m_hMenuTarget = target;
    if (repaint)
        Repaint();
}

void CColorButton::SetMenuNotify(QObject* window, int message, uint32_t lParam) {
    m_menuNotify = {window, message, lParam};
}

void CColorButton::SetSound(const QString& sound, BOOL playOnClick, uint32_t /*flags*/) {
    // Entry 1 is the click sound and entry 0 the other one. Dropping the player of that entry
    // keeps it from playing the previous sound.
    const int index = playOnClick ? 1 : 0;
    m_sounds[index] = {sound};
    m_soundPlayers[index].reset();
}
