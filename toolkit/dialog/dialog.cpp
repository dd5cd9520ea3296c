// CDialog: template build, initialisation, Enter/Escape/close handling and system commands.
#include "toolkit/dialog/dialog.h"

#include "toolkit/dialog/dialog_items.h"
#include "toolkit/dialog/message_box.h"
#include "toolkit/dialog/system_menu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QWindow>
#include <algorithm>

// Runs a modal dialog whose controls come from a template. DoModal calls Create, which builds the
// widgets, adds a system menu when the style asks for one and lets OnInitDialog fill the fields;
// then the modal loop starts. Enter clicks a button or runs OnOK, while Escape and the close box
// run OnCancel. EndDialog sets the code that DoModal returns. The template is held by reference,
// so it must outlive the dialog.
CDialog::CDialog(const DialogTemplate& tpl, QWidget* parent) : QDialog(parent), m_template(tpl) {}

int CDialog::DoModal() {
    Create();
    return exec();
}

void CDialog::Create() {
    if (m_bCreated)
        return;
    // Set before the build, so a nested Create call from CreateCustomControl or OnInitDialog
    // returns at once instead of building the controls twice.
    m_bCreated = true;
    BuildDialog(this, m_template, [this](const ControlTemplate& row) { return CreateCustomControl(row); });
    const bool hasDefault =
        std::any_of(m_template.controls.begin(), m_template.controls.end(),
                    [](const ControlTemplate& row) { return row.kind == ControlKind::DefPushButton; });
    if (!hasDefault) {
        // Without a default button Qt would make the first push button the default when the dialog
        // is shown; a hidden stand-in keeps that place, so only the focused button looks default.
        auto* none = new QPushButton(this);
        // It has no object name, so GetDlgItem cannot find it, and keyPressEvent looks for the
        // default in the template rows, so Enter does not click it.
        none->setFocusPolicy(Qt::NoFocus);
        none->setDefault(true);
        none->hide();
    }
    if (m_template.style & DS_SYSMENU) {
        m_pSystemMenu = new CSystemMenu(this, m_template.style & DS_MINIMIZEBOX, false);
        connect(m_pSystemMenu, &CSystemMenu::command, this, [this](unsigned id) { OnSysCommand(id); });
    }
    if (OnInitDialog())
        FocusFirstTabStop();
}

QWidget* CDialog::GetDlgItem(int id) const {
    return ::GetDlgItem(this, id);
}

bool CDialog::ExchangeFields(bool) {
    return true;
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

QWidget* CDialog::CreateCustomControl(const ControlTemplate&) {
    return nullptr;
}

void CDialog::OnOK() {
    if (UpdateData(true))
        EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnSysCommand(unsigned id) {
    // The low four bits are dropped before the comparison: 0xF012 is handled as 0xF010.
    switch (id & 0xFFF0u) {
    case SC_CLOSE:
        // This goes through closeEvent, so the menu command ends in OnCancel just like the close
        // box.
        close();
        break;
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_MAXIMIZE:
        showMaximized();
        break;
    case SC_RESTORE:
        showNormal();
        break;
    case SC_MOVE:
        if (QWindow* window = windowHandle())
            window->startSystemMove();
        break;
    case SC_SIZE:
        if (QWindow* window = windowHandle())
            window->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
        break;
    default:
        break;
    }
}

void CDialog::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag are let through because Enter on the keypad carries the latter;
    // with Ctrl, Alt or Meta the key gets Qt's handling.
    if (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        OnCancel();
        return;
    case Qt::Key_Enter:
    case Qt::Key_Return: {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        // The first default row that is visible and enabled wins; a hidden or disabled one is
        // passed over.
        for (const ControlTemplate& row : m_template.controls) {
            if (row.kind != ControlKind::DefPushButton)
                continue;
            auto* button = qobject_cast<QPushButton*>(GetDlgItem(row.id));
            if (button && button->isVisible() && button->isEnabled()) {
                button->click();
                return;
            }
        }
        OnOK();
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

void CDialog::closeEvent(QCloseEvent* event) {
    // A hidden dialog just accepts the event, so OnCancel does not run again for it.
    if (!isVisible()) {
        event->accept();
        return;
    }
    OnCancel();
    // An override of OnCancel may keep the dialog open; its visibility afterwards decides whether
    // the close goes ahead.
    if (isVisible())
        event->ignore();
    else
        event->accept();
}

void CDialog::FocusFirstTabStop() {
    for (const ControlTemplate& row : m_template.controls) {
        // Static rows share one ID and get no object name, so there is nothing to look up for
        // them.
        QWidget* w = row.id == IDC_STATIC ? nullptr : GetDlgItem(row.id);
        if (w && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
