// CColorButton: an owner-drawn push button with six colour slots, flat or 3-D borders, hover, default-button
// and check-box behaviour, and optional images, cursor, tooltip, pop-up menu, link and sounds.
#pragma once

#include "toolkit/draw/button_styles.h"
#include "toolkit/draw/gdi_painter.h"
#include "toolkit/draw/gdi_rect.h"
#include "toolkit/draw/owner_draw.h"
#include "toolkit/draw/sys_colors.h"
#include "toolkit/draw/win_types.h"

#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QSoundEffect;

// Sent (not posted) to the menu notification window just before the attached menu opens. Its type is the
// message number given to SetMenuNotify; GetMenu() is the pop-up about to open, GetLParam() the record's
// value.
class CMenuNotifyEvent : public QEvent {
public:
    CMenuNotifyEvent(QEvent::Type type, QMenu* menu, uint32_t lParam)
        : QEvent(type), m_pMenu(menu), m_lParam(lParam) {}
    QMenu* GetMenu() const { return m_pMenu; }
    uint32_t GetLParam() const { return m_lParam; }

private:
    QMenu* m_pMenu;
    uint32_t m_lParam;
};

class CColorButton : public QPushButton {
    Q_OBJECT

public:
    // Status codes of the operations.
    enum : int { BTN_OK = 0, BTN_BAD_SLOT = 3, BTN_BAD_PRESS_STYLE = 6 };
    // Colour slots.
    enum : uint8_t {
        SLOT_HOT_BACK = 0,
        SLOT_HOT_TEXT = 1,
        SLOT_NORMAL_BACK = 2,
        SLOT_NORMAL_TEXT = 3,
        SLOT_FOCUS_BACK = 4,
        SLOT_FOCUS_TEXT = 5,
        SLOT_COUNT = 6,
    };
    // Press offset styles: (1, 1) and (0, 2).
    enum : uint8_t { PRESS_DIAGONAL = 0, PRESS_DOWN = 1 };
    // Image alignments; any other value leaves the image at the item rectangle's top-left corner.
    enum : uint8_t { ALIGN_IMAGE_LEFT = 0, ALIGN_IMAGE_ABOVE = 1, ALIGN_IMAGE_RIGHT = 2 };
    // Size of the link buffer, terminating zero included.
    static constexpr int LINK_SIZE = 260;

    // An icon: record 0 is the hot image, record 1 the normal one. A null icon is an empty record.
    struct IconRecord {
        QIcon hIcon;
        uint32_t dwWidth = 0;
        uint32_t dwHeight = 0;
    };
    // A bitmap with its mask: the mask is white where the image is transparent and black where it is
    // opaque, the bitmap black where it is transparent. A null bitmap is an empty record.
    struct BitmapRecord {
        QImage hBitmap;
        uint32_t dwWidth = 0;
        uint32_t dwHeight = 0;
        QImage hMask;
    };
    // The window told just before the menu opens (no window: nothing is sent).
    struct MenuNotifyRecord {
        QPointer<QObject> hWnd;
        int nMessage = 0;
        uint32_t lParam = 0;
    };
    // A sound: a null name means no sound. QSoundEffect needs no module or play flags.
    struct SoundRecord {
        QString pszSound;
    };
    // The tooltip control's state: created by EnsureToolTip, active once a tooltip text is set.
    struct ToolTipControl {
        bool hasWindow = false;
        bool active = false;
        int maxTipWidth = 0;
    };

    explicit CColorButton(QWidget* parent = nullptr);
    ~CColorButton() override;

    // Attaching to a template control: this button takes the control's place (parent, geometry, text,
    // object name, accessible texts, font, tooltip, enabled and visible state, tab order) and the control is
    // deleted later. The button style is the control's dynamic property "windowStyle" when it has one,
    // else BS_DEFPUSHBUTTON for a default button, BS_AUTOCHECKBOX for a checkable one and BS_PUSHBUTTON
    // otherwise. Connect to this button's clicked() after attaching. FALSE for a null control.
    BOOL SubclassWindow(QPushButton* templateControl);
    BOOL SubclassWindow(QPushButton* templateControl, uint32_t windowStyle);
    // The same for the parent's QPushButton whose object name is the decimal ID; FALSE when there is none.
    BOOL SubclassDlgItem(int nID, QWidget* parent);

    // Colour slots and looks.
    int SetSlotColor(uint8_t slot, COLORREF color, BOOL repaint = TRUE);
    // Writes the slot's colour to *color; a bad slot or a null pointer writes nothing.
    int GetSlotColor(uint8_t slot, COLORREF* color) const;
    int ResetColors(BOOL repaint = TRUE);
    int SetPressOffsetStyle(uint8_t style, BOOL repaint = TRUE);
    int SetCheckState(int state, BOOL repaint = TRUE);
    int GetCheckState() const;
    void EndHover();
    void EnsureToolTip();
    // Clears both icon and both bitmap records; with destroy set the images they hold are released first.
    void ReleaseImages(BOOL destroy);
    // Keeps at most LINK_SIZE - 1 bytes of the text; null empties the link.
    int SetLinkTarget(const char* link);

    // Button messages as calls.
    void SetButtonStyle(uint32_t style, BOOL redraw = TRUE); // BM_SETSTYLE: default-button bookkeeping
    uint32_t GetButtonStyle() const;                         // the style as kept (type BS_OWNERDRAW)
    uint32_t GetDlgCode() const;                             // WM_GETDLGCODE
    int SetCheck(int state);                                 // BM_SETCHECK; returns 0
    int GetCheck() const;                                    // BM_GETCHECK

    // Flags that construction sets; each stores its value and repaints.
    void SetFlat(BOOL flat);
    void SetDrawBorder(BOOL border);
    void SetFlatFocus(BOOL flatFocus);
    void SetTrackAlways(BOOL trackAlways);
    void SetTransparent(BOOL transparent);
    void SetImageMargin(QPoint margin);
    void SetImageAlign(uint8_t align);
    void SetTipStyle(uint32_t style);
    void SetGrayDisabledBitmap(BOOL gray);

    // Images. Icons: each record takes its size from size when valid, else from the icon's first available
    // size (32 x 32 when it has none). Bitmaps: a null mask makes the whole bitmap opaque. Either call
    // replaces only its own two records and repaints.
    void SetIcons(const QIcon& hotIcon, const QIcon& normalIcon = QIcon(), QSize size = QSize());
    void SetBitmaps(const QImage& hotBitmap, const QImage& hotMask, const QImage& normalBitmap = QImage(),
                    const QImage& normalMask = QImage());
    // The cursor shown over the button; std::nullopt removes it.
    void SetHoverCursor(const std::optional<QCursor>& cursor);
    // Sets the tooltip text and activates (or deactivates) the tooltip.
    void SetTooltipText(const QString& text, BOOL activate = TRUE);
    void ActivateTooltip(BOOL activate = TRUE);
    // Attaches a pop-up menu shown on click (the button takes ownership; null removes the menu). A chosen
    // action's command identifier is its data() as an unsigned number; it is posted to target as a
    // CCommandEvent.
    void SetMenu(QMenu* menu, QObject* target, BOOL repaint = TRUE);
    // Names the window sent a CMenuNotifyEvent of type message just before the menu opens (null: none).
    void SetMenuNotify(QObject* window, int message, uint32_t lParam);
    // Sound record 0 (pointer enters) or, with playOnClick, record 1 (click); a null name removes it. The
    // name is a local file or a URL; the flags (play flags on Windows) have no meaning here and are ignored.
    void SetSound(const QString& sound, BOOL playOnClick = FALSE, uint32_t flags = 0);

    // State, for owners and tests.
    BOOL IsHover() const { return m_bHover; }
    BOOL IsDefault() const { return m_bDefault; }
    BOOL IsCheckMode() const { return m_bCheckMode; }
    BOOL IsFlat() const { return m_bFlat; }
    BOOL IsMenuOpen() const { return m_bMenuOpen; }
    QPoint GetPressOffset() const { return m_ptPressOffset; }
    const char* GetLinkTarget() const { return m_szLink.data(); }
    const ToolTipControl& GetToolTipControl() const { return m_tipCtrl; }

    // Paints the button for one request; usable without a window (into any painter).
    virtual void DrawItem(QPainter& painter, const DrawItemRequest& request);
    // The request paintEvent builds: the client rectangle, ODS_SELECTED while down, ODS_FOCUS with the
    // focus, ODS_DISABLED while disabled.
    DrawItemRequest BuildDrawItemRequest() const;

protected:
    // Drawing steps, called by DrawItem in this order (DrawFace or CopyParentBackground first).
    virtual int DrawFace(CGdiPainter& dc, GdiRect& rect);
    virtual int DrawFrame(CGdiPainter& dc, const GdiRect& rect);
    virtual void DrawIconImage(CGdiPainter& dc, BOOL hasTitle, const GdiRect& item, GdiRect& caption,
                               BOOL pressed, BOOL disabled);
    virtual void DrawBitmapImage(CGdiPainter& dc, BOOL hasTitle, const GdiRect& item, GdiRect& caption,
                                 BOOL pressed, BOOL disabled);
    virtual void DrawCaption(CGdiPainter& dc, const QString& text, const GdiRect& item, GdiRect& caption,
                             BOOL pressed, BOOL disabled);
    // Places an image of width x height; sets image's left and top (right and bottom stay the item's).
    void PlaceImage(BOOL hasTitle, const GdiRect& item, GdiRect& caption, BOOL pressed, uint32_t width,
                    uint32_t height, GdiRect& image) const;
    void CopyParentBackground(CGdiPainter& dc);
    // Applies the attach rules to a template's window style.
    virtual void PreSubclassWindow(uint32_t windowStyle);
    // Plays sound record index (0 hover, 1 click) if it names a sound; the result is ignored.
    virtual void PlaySoundRecord(int index);

    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

    // Fields, in declaration order.
    BOOL m_bGrayDisabledBitmap = TRUE;
    QPoint m_ptImageMargin{3, 3};
    QPoint m_ptPressOffset{1, 1};
    BOOL m_bFlat = TRUE;
    BOOL m_bHover = FALSE;
    BOOL m_bTransparent = FALSE;
    BOOL m_bPressed = FALSE;
    BOOL m_bFocused = FALSE;
    BOOL m_bDisabled = FALSE;
    BOOL m_bDefault = FALSE;
    BOOL m_bCheckMode = FALSE;
    uint8_t m_nImageAlign = ALIGN_IMAGE_LEFT;
    BOOL m_bBorder = TRUE;
    BOOL m_bFlatFocus = FALSE;
    std::array<COLORREF, SLOT_COUNT> m_colors{};
    QPointer<QObject> m_hMenuTarget;
    BOOL m_bMenuOpen = FALSE;
    QPointer<QMenu> m_popupMenu;
    std::optional<QCursor> m_hHoverCursor;
    ToolTipControl m_tipCtrl;
    QImage m_bmpBack; // the parent's pixels behind the button, taken at the first transparent paint
    BOOL m_bTrackAlways = TRUE;
    int m_nCheckState = 0;
    uint32_t m_dwTipStyle = 0; // kept as set: Qt's tooltip has no style bits to pass it to
    std::array<char, LINK_SIZE> m_szLink{};
    std::array<IconRecord, 2> m_icons;
    std::array<BitmapRecord, 2> m_bitmaps;
    MenuNotifyRecord m_menuNotify;
    std::array<SoundRecord, 2> m_sounds;

private:
    void OnClicked();
    void ShowMenu();
    void OpenLink();
    void OnHoverMove(const QMouseEvent* event);
    void OnDisabled();
    void SyncDefaultFromQt(BOOL redraw);
    void Repaint();
    int ChooseRecord(bool hasRecord1) const;

    uint32_t m_nButtonStyle = BS_OWNERDRAW;
    bool m_bQtDefault = false; // QPushButton::isDefault() as last seen
    bool m_bAttaching = false; // taking a template's place: enable changes are not the owner's
    std::array<std::unique_ptr<QSoundEffect>, 2> m_soundPlayers;
};
