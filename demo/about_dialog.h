// CAboutDialog: the About box (dialog 100).
#pragma once

#include "toolkit/dialog/dialog.h"

class CAboutDialog : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
};
