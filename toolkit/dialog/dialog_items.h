// Access to a dialog's controls by their ID, in the manner of the Windows dialog functions.
#pragma once

#include <QString>

class QWidget;

// The direct child of `dialog` whose objectName is `id`, or null.
QWidget* GetDlgItem(const QWidget* dialog, int id);

// The text of a label, edit, button, group box or combo box (its edit text, or current item).
QString GetDlgItemText(const QWidget* dialog, int id);
void SetDlgItemText(QWidget* dialog, int id, const QString& text);

// Enables or disables a control; no effect when the ID is unknown.
void EnableDlgItem(QWidget* dialog, int id, bool enable);
bool IsDlgItemEnabled(const QWidget* dialog, int id);

// Check state of a check box or radio button.
void CheckDlgButton(QWidget* dialog, int id, bool checked);
bool IsDlgButtonChecked(const QWidget* dialog, int id);
