// Dialog templates: a table of controls in dialog units, and the builder that makes Qt widgets of it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <functional>
#include <span>

class QWidget;

// ID of controls that need none (labels, group boxes).
constexpr int IDC_STATIC = -1;

enum class ControlKind {
    PushButton,    // QPushButton
    DefPushButton, // QPushButton, the dialog's default button
    RadioButton,   // QRadioButton; consecutive radios from a CS_GROUP row form one exclusive group
    CheckBox,      // QCheckBox (automatic check box)
    Edit,          // QLineEdit (CS_READONLY: read-only)
    DropDownList,  // QComboBox, not editable; items in `text`, '\n'-separated (CS_SORT: sorted)
    DropDownCombo, // QComboBox, editable, typed text adds or selects no item; items as above
    Slider,        // CTrackBar (a horizontal QSlider without tick marks), range 0 to 100
    Label,         // QLabel, left-aligned, wrapping at words
    GroupBox,      // childless CGroupBox (a QGroupBox), kept behind the controls it frames
    Icon,          // QLabel showing the icon named by `text` (a Qt resource path) at 32 x 32 pixels
    Custom,        // a widget the dialog supplies (see BuildDialog); `text` set when it is a button
};

// Control styles.
enum : unsigned {
    CS_DISABLED = 1u << 0,  // disabled in the template
    CS_NOTABSTOP = 1u << 1, // not reached with Tab (still focusable by click)
    CS_GROUP = 1u << 2,     // starts a group of radio buttons
    CS_SORT = 1u << 3,      // a sorted list
    CS_READONLY = 1u << 4,  // read-only edit
};

// Dialog styles.
enum : unsigned {
    DS_SYSMENU = 1u << 0,     // title bar with a system menu and close box
    DS_MINIMIZEBOX = 1u << 1, // minimise box
    DS_APPWINDOW = 1u << 2,   // shown in the task bar
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text; // UTF-8
    int x, y, cx, cy; // dialog units
    unsigned style = 0;
    unsigned windowStyle = 0; // Windows style bits of a button row (BS_...), kept as widget property
                              // "windowStyle" when not 0
};

struct DialogTemplate {
    int id;
    const char* title; // UTF-8
    int cx, cy;        // dialog units
    const char* fontFace;
    int pointSize;
    unsigned style;
    std::span<const ControlTemplate> controls; // in tab order
};

// Dialog base units of a font, as Windows computes them: x = average width of A-Z and a-z (rounded),
// y = the font's height.
QSize DialogBaseUnits(const QFont& font);

// Pixels of a rectangle given in dialog units: each of x, y, width, height mapped on its own
// (x * baseX / 4, y * baseY / 8, rounded).
QRect MapDialogRect(const QSize& baseUnits, const QRect& dialogUnits);

// Supplies the widget of a Custom row (may be a member of the dialog); must not return null.
using CustomControlFactory = std::function<QWidget*(const ControlTemplate&)>;

// Makes the template's controls as children of `dialog`: font, title, fixed size, window flags; every
// control at its place, with objectName and accessible description = its decimal ID, its text, its
// styles, the tab order of the table. Radio groups get a QButtonGroup each (objectName "group<firstID>").
void BuildDialog(QWidget* dialog, const DialogTemplate& tpl, const CustomControlFactory& custom = {});

// The template row of a control, or null.
const ControlTemplate* FindControlTemplate(const DialogTemplate& tpl, int id);
