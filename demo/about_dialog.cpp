// CAboutDialog: closes on its OK button (1), Enter, Escape or the close box.
#include "about_dialog.h"

#include "demo_resources.h"

#include <QPushButton>

CAboutDialog::CAboutDialog(QWidget* parent) : CDialog(AboutDialogTemplate(), parent) {}

bool CAboutDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    setWindowIcon(LoadProgramIcon());
    if (auto* ok = qobject_cast<QPushButton*>(GetDlgItem(1)))
        connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    return true;
}
