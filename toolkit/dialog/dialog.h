// CDialog: a modal dialog made from a template, with the Windows dialog keys and system menu.
#pragma once

#include "toolkit/dialog/dialog_template.h"

#include <QDialog>

class CSystemMenu;

class CDialog : public QDialog {
    Q_OBJECT
public:
    explicit CDialog(const DialogTemplate& tpl, QWidget* parent = nullptr);

    // Creates the controls (once) and runs the modal loop; returns the code EndDialog gave.
    int DoModal();
    // Creates the controls from the template and runs OnInitDialog; the dialog is not shown.
    // Later calls do nothing.
    void Create();
    bool IsCreated() const { return m_bCreated; }

    QWidget* GetDlgItem(int id) const;
    // The system menu, or null when the template has none (exists after Create).
    CSystemMenu* GetSystemMenu() const { return m_pSystemMenu; }
    const DialogTemplate& Template() const { return m_template; }

    // Moves values between the fields and the members (take in: fields -> members); returns false when
    // a take-in check failed. The base exchanges nothing.
    virtual bool ExchangeFields(bool takeIn);
    bool UpdateData(bool takeIn = true) { return ExchangeFields(takeIn); }

    void EndDialog(int result) { done(result); }

    // The accept key (Enter) with no push button focused: a default push button is clicked; without
    // one, OnOK runs. The cancel key (Escape) and the close box run OnCancel.
    virtual void OnOK();     // takes in all fields and closes with IDOK when that succeeds
    virtual void OnCancel(); // closes with IDCANCEL
    // A system-menu command; the base gives the window's default handling.
    virtual void OnSysCommand(unsigned id);

protected:
    // Runs once the controls exist; returns true to give the focus to the first enabled control in
    // tab order. The base writes out all fields.
    virtual bool OnInitDialog();
    // The widget of a Custom template row. The base has none.
    virtual QWidget* CreateCustomControl(const ControlTemplate& row);

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FocusFirstTabStop();

    const DialogTemplate& m_template;
    CSystemMenu* m_pSystemMenu = nullptr;
    bool m_bCreated = false;
};
