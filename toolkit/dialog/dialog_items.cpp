// Control lookup and the text, enable and check accessors over Qt widgets.
#include "toolkit/dialog/dialog_items.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

// Finds a dialog's controls by ID and reads or changes their text, enabled state and check state.
// The other functions all go through GetDlgItem, and those for text and checks then pick the
// widget type with qobject_cast. A missing control, or a type not handled, reads as empty or false
// and makes a setter do nothing.
QWidget* GetDlgItem(const QWidget* dialog, int id) {
    if (!dialog)
        return nullptr;
    return dialog->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QString GetDlgItemText(const QWidget* dialog, int id) {
    QWidget* w = GetDlgItem(dialog, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return box->title();
    return {};
}

void SetDlgItemText(QWidget* dialog, int id, const QString& text) {
    QWidget* w = GetDlgItem(dialog, id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        // Only an editable combo has a text to set; on a plain list this changes nothing, although
        // GetDlgItemText still reads its current item.
        if (combo->isEditable())
            combo->setEditText(text);
    } else if (auto* box = qobject_cast<QGroupBox*>(w))
        box->setTitle(text);
}

void EnableDlgItem(QWidget* dialog, int id, bool enable) {
    if (QWidget* w = GetDlgItem(dialog, id))
        w->setEnabled(enable);
}

bool IsDlgItemEnabled(const QWidget* dialog, int id) {
    const QWidget* w = GetDlgItem(dialog, id);
    // Also false while the dialog itself is disabled, since Qt counts a disabled parent.
    return w && w->isEnabled();
}

void CheckDlgButton(QWidget* dialog, int id, bool checked) {
    // In an exclusive radio group, checking one button unchecks the others, and the checked one
    // cannot be unchecked directly.
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id)))
        button->setChecked(checked);
}

bool IsDlgButtonChecked(const QWidget* dialog, int id) {
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, id));
    return button && button->isChecked();
}
