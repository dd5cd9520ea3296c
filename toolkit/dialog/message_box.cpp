// Message box helper over QMessageBox with a hook for tests.
#include "toolkit/dialog/message_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Answers a message request through the installed hook or, without one, through a modal
// QMessageBox. The low four bits of the type choose the buttons and the next four the icon. Each
// button carries its numeric answer as its object name, which is read back after exec(). Scoped
// hooks share one static slot and must end in reverse order, as each puts back what it found.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

QMessageBox::Icon IconOf(unsigned type) {
    // For MB_YESNO | MB_ICONQUESTION, 0x24, the mask leaves 0x20.
    switch (type & 0xF0u) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned type) {
    if (Hook())
        return Hook()(MessageBoxRequest{parent, text, caption, type});

    QMessageBox box(IconOf(type), caption, text, QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    switch (type & 0x0Fu) {
    case MB_OKCANCEL:
        box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole)->setObjectName(QStringLiteral("1"));
        // Escape or closing the window then counts as this button and answers 2.
        box.setEscapeButton(box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
        box.buttons().last()->setObjectName(QStringLiteral("2"));
        break;
    case MB_YESNO:
        box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole)->setObjectName(QStringLiteral("6"));
        // No escape button is set, so QMessageBox picks the only NoRole button and Escape answers
        // 7.
        box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole)->setObjectName(QStringLiteral("7"));
        break;
    default:
        box.setEscapeButton(box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole));
        box.buttons().last()->setObjectName(QStringLiteral("1"));
        break;
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    if (!clicked) // closed without a button: the cancel answer where there is one
        return (type & 0x0Fu) == MB_OKCANCEL ? IDCANCEL : IDOK;
    return clicked->objectName().toInt();
}

// An empty hook brings real boxes back for the scope.
ScopedMessageBoxHook::ScopedMessageBoxHook(MessageBoxHook hook) : m_previous(std::move(Hook())) {
    Hook() = std::move(hook);
}

ScopedMessageBoxHook::~ScopedMessageBoxHook() {
    Hook() = std::move(m_previous);
}

QString AfxGetAppName() {
    // Only the last suffix goes: "a.b.exe" gives "a.b".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}
