// CGalleryWindow: every state of the colour button in one window.
#include "gallery_window.h"

#include "gallery_images.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

// Shows the colour button in many states at once by forcing them, without waiting for a mouse or
// keyboard. Force() stores extra ODS_ bits and a hot flag; each paint adds the bits to the request
// built by the base class and sets the hover flag before DrawItem() uses them. The window's
// constructor fills one grid from top to bottom, with row as its cursor: the state table first,
// then images, transparency, a menu and a pair of output buttons. Style and flatness are set on
// the real button, since a forced hot state shows only on a flat one.
void CGalleryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawItemRequest request = BuildDrawItemRequest();
    request.itemState |= m_forcedState;
    // Set again at each paint, because EndHover() may have cleared the flag since the last one. A
    // 3-D button is left alone, so the hot column differs from the normal one only in the flat
    // rows.
    if (m_forceHot && m_bFlat)
        m_bHover = TRUE;
    DrawItem(painter, request);
}

namespace {

constexpr int kCellW = 96, kCellH = 30;

// The state bits and hot are only painted, through Force(); the other three flags go through the
// button's own setters and change the widget itself.
struct StateColumn {
    const char* title;
    uint32_t state;
    bool hot;
    bool isDefault;
    bool disabled;
    bool checked;
};

const StateColumn kColumns[] = {
    {"normal", 0, false, false, false, false},
    {"hot", 0, true, false, false, false},
    {"pressed", ODS_SELECTED, false, false, false, false},
    {"focused", ODS_FOCUS, false, false, false, false},
    {"default", 0, false, true, false, false},
    {"disabled", 0, false, false, true, false},
    {"check box, checked", 0, false, false, false, true},
};

// Gives the hot, normal and focus states a background and text colour each. No repaint is asked
// for, as the buttons are not on screen yet.
void Colourise(CColorButton* button) {
    button->SetSlotColor(CColorButton::SLOT_HOT_BACK, RGB(255, 214, 140), FALSE);
    button->SetSlotColor(CColorButton::SLOT_HOT_TEXT, RGB(128, 0, 0), FALSE);
    button->SetSlotColor(CColorButton::SLOT_NORMAL_BACK, RGB(190, 230, 190), FALSE);
    button->SetSlotColor(CColorButton::SLOT_NORMAL_TEXT, RGB(0, 64, 0), FALSE);
    button->SetSlotColor(CColorButton::SLOT_FOCUS_BACK, RGB(190, 210, 255), FALSE);
    button->SetSlotColor(CColorButton::SLOT_FOCUS_TEXT, RGB(0, 0, 128), FALSE);
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

CGalleryButton* MakeButton(const QString& text, QWidget* parent) {
    auto* button = new CGalleryButton(parent);
    button->setText(text);
    button->setFixedSize(kCellW, kCellH);
    button->setFocusPolicy(Qt::NoFocus); // the gallery's states are painted, not live
    return button;
}

} // namespace

CGalleryWindow::CGalleryWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle("CColorButton gallery");
    auto* grid = new QGridLayout(this);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);

    // Row 0 holds the headings and column 0 the row titles, so kColumns[c] belongs in grid column
    // c + 1.
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        grid->addWidget(Heading(kColumns[c].title, this), 0, c + 1, Qt::AlignHCenter);

    const struct {
        const char* title;
        bool flat;
        bool coloured;
    } rows[] = {{"flat", true, false},
                {"flat, colour slots", true, true},
                {"3-D", false, false},
                {"3-D, colour slots", false, true}};
    int row = 1;
    for (const auto& r : rows) {
        grid->addWidget(Heading(r.title, this), row, 0);
        for (int c = 0; c < int(std::size(kColumns)); ++c) {
            const StateColumn& col = kColumns[c];
            auto* button = MakeButton(col.checked ? "Check" : "Button", this);
            button->SetFlat(r.flat ? TRUE : FALSE);
            if (r.coloured)
                Colourise(button);
            if (col.isDefault)
                button->SetButtonStyle(BS_DEFPUSHBUTTON, FALSE);
            if (col.disabled)
                button->setEnabled(false);
            if (col.checked) {
                // Attaching with a check box style is what switches check mode on, so a throw-away
                // button serves as the template; SubclassWindow() copies its text and settings and
                // deletes it later. SetCheck() has to follow, because SetCheckState() ignores the
                // state while check mode is off.
                button->SubclassWindow(MakeButton("Check", this), BS_AUTOCHECKBOX);
                button->SetCheck(BST_CHECKED);
            }
            button->Force(col.state, col.hot);
            grid->addWidget(button, row, c + 1);
        }
        ++row;
    }

    // Images and extras.
    grid->addWidget(Heading("images and extras", this), row++, 0, 1, 4);
    const QIcon hotIcon = RoundIcon(QColor(230, 80, 40));
    const QIcon normalIcon = RoundIcon(QColor(60, 120, 220));
    const QImage bitmap = DiamondBitmap(QColor(40, 160, 60));
    // Both pictures use the default size of 16, so the mask covers the bitmap exactly.
    const QImage mask = DiamondMask();
    const struct {
        const char* title;
        uint8_t align;
        bool icon;
        bool caption;
        bool disabled;
        bool grayBitmap;
        bool hot;
    } extras[] = {
        {"icon left", CColorButton::ALIGN_IMAGE_LEFT, true, true, false, true, false},
        {"icon above", CColorButton::ALIGN_IMAGE_ABOVE, true, true, false, true, false},
        {"icon right", CColorButton::ALIGN_IMAGE_RIGHT, true, true, false, true, false},
        {"icon, hot", CColorButton::ALIGN_IMAGE_LEFT, true, true, false, true, true},
        {"icon only", CColorButton::ALIGN_IMAGE_LEFT, true, false, false, true, false},
        {"icon, disabled", CColorButton::ALIGN_IMAGE_LEFT, true, true, true, true, false},
        {"bitmap left", CColorButton::ALIGN_IMAGE_LEFT, false, true, false, true, false},
        {"bitmap, disabled", CColorButton::ALIGN_IMAGE_LEFT, false, true, true, true, false},
        {"bitmap, disabled, colour", CColorButton::ALIGN_IMAGE_LEFT, false, true, true, false, false},
    };
    int column = 0;
    for (const auto& e : extras) {
        auto* cell = new QWidget(this);
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(new QLabel(e.title, cell), 0, Qt::AlignHCenter);
        auto* button = MakeButton(e.caption ? "Image" : "", cell);
        // An image above the caption needs more height than the usual cell of 30.
        button->setFixedSize(kCellW, e.align == CColorButton::ALIGN_IMAGE_ABOVE ? 44 : kCellH);
        button->SetFlat(FALSE);
        button->SetImageAlign(e.align);
        if (e.icon)
            button->SetIcons(hotIcon, normalIcon);
        else
            button->SetBitmaps(bitmap, mask);
        button->SetGrayDisabledBitmap(e.grayBitmap ? TRUE : FALSE);
        if (e.disabled)
            button->setEnabled(false);
        // The button was made 3-D above, and paintEvent() forces hover only on a flat one, so it
        // is switched back first.
        if (e.hot) {
            button->SetFlat(TRUE);
            button->Force(0, true);
        }
        v->addWidget(button);
        // Seven cells fit in a row: the ninth entry has column 8 and lands in row + 1, grid column
        // 2.
        grid->addWidget(cell, row + column / 7, 1 + column % 7);
        ++column;
    }
    // Rounds up to whole rows: nine cells give 15 / 7 = 2.
    row += (column + 6) / 7;

    // Transparency: flat buttons over a striped panel, one hot.
    auto* panel = new CStripedPanel(this);
    // The panel has no layout, so its size is worked out by hand: 2 * 96 + 30 = 222 wide. The
    // buttons start at 10 and 116, the second ends at 212, and 10 pixels of stripes stay visible
    // on every side and between them.
    panel->setFixedSize(2 * kCellW + 30, kCellH + 20);
    for (int i = 0; i < 2; ++i) {
        auto* button = new CGalleryButton(panel);
        button->setText(i == 0 ? "Transparent" : "Hot");
        button->setGeometry(10 + i * (kCellW + 10), 10, kCellW, kCellH);
        button->setFocusPolicy(Qt::NoFocus);
        button->SetTransparent(TRUE);
        button->Force(0, i == 1);
    }
    grid->addWidget(Heading("transparent", this), row, 0);
    grid->addWidget(panel, row, 1, 1, 3, Qt::AlignLeft);

    // An attached menu, drawn pressed as while open, with the pop-up it shows below it.
    auto* menuCell = new QWidget(this);
    auto* mv = new QVBoxLayout(menuCell);
    mv->setContentsMargins(0, 0, 0, 0);
    mv->setSpacing(0);
    auto* menuButton = MakeButton("Menu \xE2\x96\xBE", menuCell);
    menuButton->SetFlat(FALSE);
    auto* menu = new QMenu;
    menu->addAction("Open")->setData(101);
    menu->addAction("Save")->setData(102);
    menu->addSeparator();
    menu->addAction("Close")->setData(103);
    // SetMenu() makes the menu a child of the button, which deletes it, so it needs no parent of
    // its own here.
    menuButton->SetMenu(menu, this, FALSE);
    menuButton->ForceMenuOpen();
    mv->addWidget(menuButton);
    menu->ensurePolished();
    // The menu is not shown as a window, so it is styled and sized to its actions before its
    // picture is taken.
    menu->adjustSize();
    auto* shownMenu = new QLabel(menuCell);
    // A real pop-up is a window of its own and would be absent from a picture of the gallery; a
    // label with its image is part of the layout.
    shownMenu->setPixmap(menu->grab());
    mv->addWidget(shownMenu);
    grid->addWidget(Heading("menu", this), row, 4, Qt::AlignRight | Qt::AlignTop);
    // Spanning two rows lets the tall menu picture reach down beside the output row instead of
    // stretching this one.
    grid->addWidget(menuCell, row, 5, 2, 1, Qt::AlignTop);

    // The demonstration program's look: an output off and on.
    ++row;
    grid->addWidget(Heading("output off / on", this), row, 0);
    for (int i = 0; i < 2; ++i) {
        auto* button = MakeButton(i == 0 ? "1 OFF" : "1 ON", this);
        if (i == 1) {
            // Normal and hot get the same green, so this button's background colour slot does not
            // change when the pointer, which is live here, moves over it.
            button->SetSlotColor(CColorButton::SLOT_NORMAL_BACK, RGB(0, 200, 0), FALSE);
            button->SetSlotColor(CColorButton::SLOT_HOT_BACK, RGB(0, 200, 0), FALSE);
        }
        grid->addWidget(button, row, 1 + i);
    }
}
