// Builds Qt widgets from a dialog template laid out in dialog units.
#include "toolkit/dialog/dialog_template.h"

#include "toolkit/dialog/dialog_style.h"
#include "toolkit/dialog/fonts.h"
#include "toolkit/dialog/group_box.h"
#include "toolkit/dialog/track_bar.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <vector>

namespace {

// MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    // The product is taken in 64 bits so it cannot overflow an int. Half the divisor is then added
    // away from zero: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11. The divisor must be
    // positive.
    const long long p = static_cast<long long>(a) * b;
    const long long q = (p >= 0 ? p + c / 2 : p - c / 2) / c;
    return static_cast<int>(q);
}

QStringList ItemsOf(const ControlTemplate& row) {
    // Splitting an empty string would yield one empty item, so it is caught here and gives an
    // empty list.
    if (!row.text || !*row.text)
        return {};
    return QString::fromUtf8(row.text).split(QLatin1Char('\n'));
}

QComboBox* MakeCombo(const ControlTemplate& row, bool editable) {
    auto* combo = new QComboBox;
    combo->setEditable(editable);
    if (editable) {
        // As in a Windows drop-down combo, typed text neither adds nor selects an item: no
        // completion, and no match of the text against the items when editing ends.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        QObject::disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
    }
    QStringList items = ItemsOf(row);
    if (row.style & CS_SORT)
        items.sort(Qt::CaseInsensitive);
    combo->addItems(items);
    // Adding items to an empty combo selects the first one; this clears it, so the combo starts
    // with no selection.
    combo->setCurrentIndex(-1);
    combo->setProperty("sorted", bool(row.style & CS_SORT));
    return combo;
}

// Returns a widget without a parent; BuildDialog gives it the dialog as parent, plus its ID, place
// and enabled state.
QWidget* MakeControl(const ControlTemplate& row, const CustomControlFactory& custom) {
    const QString text = QString::fromUtf8(row.text ? row.text : "");
    switch (row.kind) {
    case ControlKind::PushButton:
        return new QPushButton(text);
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text);
        button->setDefault(true);
        return button;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(text);
        // setStyle does not take ownership, so all the buttons can share the one style.
        radio->setStyle(TemplateButtonStyle());
        return radio;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(text);
        box->setStyle(TemplateButtonStyle());
        return box;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text);
        edit->setReadOnly(row.style & CS_READONLY);
        return edit;
    }
    case ControlKind::DropDownList:
        return MakeCombo(row, false);
    case ControlKind::DropDownCombo:
        return MakeCombo(row, true);
    case ControlKind::Slider:
        return new CTrackBar;
    case ControlKind::Label: {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
        // Keeps Qt from reading markup into the template text.
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case ControlKind::GroupBox:
        return new CGroupBox(text);
    case ControlKind::Icon: {
        auto* label = new QLabel;
        // Here the row's text is the icon's path, so it is not shown as text.
        label->setPixmap(QIcon(text).pixmap(32, 32));
        return label;
    }
    case ControlKind::Custom: {
        QWidget* widget = custom ? custom(row) : nullptr;
        Q_ASSERT_X(widget, "BuildDialog", "a Custom row needs a widget from the factory");
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        return widget;
    }
    }
    return nullptr;
}

bool TakesTab(const ControlTemplate& row, const QWidget* widget) {
    if (row.kind == ControlKind::Label || row.kind == ControlKind::GroupBox || row.kind == ControlKind::Icon)
        return false;
    return widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

QSize DialogBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    // The 52 letters are divided by 26 to get twice the average width, which is then halved with
    // rounding: an advance of 338 gives 13, and (13 + 1) / 2 = 7.
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((width / 26 + 1) / 2, metrics.height());
}

QRect MapDialogRect(const QSize& base, const QRect& du) {
    // With a base of 7 x 16, a size of 50 x 14 units becomes 88 x 28 pixels: 50 * 7 / 4 = 87.5
    // rounds up to 88, and 14 * 16 / 8 = 28.
    return QRect(MulDiv(du.x(), base.width(), 4), MulDiv(du.y(), base.height(), 8),
                 MulDiv(du.width(), base.width(), 4), MulDiv(du.height(), base.height(), 8));
}

void BuildDialog(QWidget* dialog, const DialogTemplate& tpl, const CustomControlFactory& custom) {
    const QFont font = DialogFont(tpl.fontFace, tpl.pointSize);
    // The base units below come from this same font, which the controls inherit, so their places
    // scale with their text.
    dialog->setFont(font);
    const QSize base = DialogBaseUnits(font);

    Qt::WindowFlags flags = (tpl.style & DS_APPWINDOW) ? Qt::Window : Qt::Dialog;
    // CustomizeWindowHint turns off the default title-bar hints, so the buttons depend on the
    // style bits tested below.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;
    if (tpl.style & DS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tpl.style & DS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    dialog->setWindowFlags(flags);
    dialog->setWindowTitle(QString::fromUtf8(tpl.title));
    dialog->setFixedSize(MapDialogRect(base, QRect(0, 0, tpl.cx, tpl.cy)).size());

    std::vector<QWidget*> tabChain;
    std::vector<QWidget*> groupBoxes;
    QButtonGroup* radioGroup = nullptr;
    for (const ControlTemplate& row : tpl.controls) {
        QWidget* widget = MakeControl(row, custom);
        // Must come before the size hint is asked for below, as the widget takes over the dialog's
        // font here.
        widget->setParent(dialog);
        if (row.id != IDC_STATIC) {
            widget->setObjectName(QString::number(row.id));
            widget->setAccessibleDescription(QString::number(row.id));
        }
        if (row.windowStyle)
            widget->setProperty("windowStyle", row.windowStyle);
        QRect rect = MapDialogRect(base, QRect(row.x, row.y, row.cx, row.cy));
        // A row with a dropped height of 120 pixels and a size hint of 24 ends up 24 high.
        if (qobject_cast<QComboBox*>(widget)) // the template's height includes the dropped list
            rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
        widget->setGeometry(rect);
        widget->setEnabled(!(row.style & CS_DISABLED));

        if (row.kind == ControlKind::RadioButton) {
            // A radio row opens a new group when it has CS_GROUP or follows a row of another kind.
            // For radios A and B, a label, then radio C, A and B share a group and C gets its own.
            if ((row.style & CS_GROUP) || !radioGroup) {
                radioGroup = new QButtonGroup(dialog);
                radioGroup->setObjectName(QStringLiteral("group%1").arg(row.id));
            }
            // The control ID doubles as the button's ID in the group, so the group's checked ID
            // names the control.
            radioGroup->addButton(static_cast<QRadioButton*>(widget), row.id);
        } else {
            radioGroup = nullptr;
        }

        if (row.kind == ControlKind::GroupBox)
            groupBoxes.push_back(widget);
        if (TakesTab(row, widget)) {
            // ClickFocus lacks the Tab bit, so CDialog::FocusFirstTabStop passes over this control
            // as well.
            if (row.style & CS_NOTABSTOP)
                widget->setFocusPolicy(Qt::ClickFocus);
            else
                tabChain.push_back(widget);
        }
        // Shows the child only; while the dialog is hidden, this marks the control to appear
        // together with it.
        widget->show();
    }
    // Done after all rows exist, so a frame listed after its controls still ends up behind them.
    for (QWidget* box : groupBoxes)
        box->lower();
    // Links neighbours in pairs, so A, B, C becomes A to B, then B to C. Starting at 1 makes an
    // empty or single-entry chain do nothing. Both widgets must already be in the same window.
    for (std::size_t i = 1; i < tabChain.size(); ++i)
        QWidget::setTabOrder(tabChain[i - 1], tabChain[i]);
}

const ControlTemplate* FindControlTemplate(const DialogTemplate& tpl, int id) {
    // The first match wins, so asking for IDC_STATIC returns the first static row.
    for (const ControlTemplate& row : tpl.controls)
        if (row.id == id)
            return &row;
    return nullptr;
}
