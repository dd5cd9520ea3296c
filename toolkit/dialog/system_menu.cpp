// System menu stand-in over QMenu: context menu and Alt+Space of a window.
#include "toolkit/dialog/system_menu.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

// Builds a popup menu of window commands for one window and turns each choice into a command
// signal; nothing here moves, resizes or closes the window itself. Both ways in, a context-menu
// event caught by the event filter and the Alt+Space shortcut, end in Popup, which refreshes the
// entries before showing them. AppendItem stores the identifier in the entry's data, and FindItem
// looks it up there when UpdateStates enables or disables entries.
CSystemMenu::CSystemMenu(QWidget* window, bool minimizeBox, bool resizable)
    : QObject(window), m_window(window), m_menu(new QMenu(window)), m_minimizeBox(minimizeBox),
      m_resizable(resizable) {
    m_menu->setObjectName(QStringLiteral("systemMenu"));
    AppendItem(SC_RESTORE, QStringLiteral("还原(&R)"));
    AppendItem(SC_MOVE, QStringLiteral("移动(&M)"));
    AppendItem(SC_SIZE, QStringLiteral("大小(&S)"));
    AppendItem(SC_MINIMIZE, QStringLiteral("最小化(&N)"));
    AppendItem(SC_MAXIMIZE, QStringLiteral("最大化(&X)"));
    AppendSeparator();
    AppendItem(SC_CLOSE, QStringLiteral("关闭(&C)\tAlt+F4"));
    // Covers a caller that shows Menu() directly instead of going through Popup.
    connect(m_menu, &QMenu::aboutToShow, this, &CSystemMenu::UpdateStates);

    window->installEventFilter(this);
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window);
    connect(shortcut, &QShortcut::activated, this, [this] { Popup(m_window->mapToGlobal(QPoint(0, 0))); });
}

void CSystemMenu::AppendSeparator() {
    m_menu->addSeparator();
}

void CSystemMenu::AppendItem(unsigned id, const QString& text) {
    QAction* action = m_menu->addAction(text);
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { emit command(id); });
}

// Separators are skipped because their empty data reads as 0 and would match an id of 0. With
// duplicate ids the first entry wins.
QAction* CSystemMenu::FindItem(unsigned id) const {
    for (QAction* action : m_menu->actions())
        if (!action->isSeparator() && action->data().toUInt() == id)
            return action;
    return nullptr;
}

void CSystemMenu::Popup(const QPoint& globalPos) {
    UpdateStates();
    m_menu->popup(globalPos);
}

bool CSystemMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::ContextMenu) {
        Popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Ends the event here, so the window's own context-menu handling does not run as well.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CSystemMenu::UpdateStates() {
    const bool minimized = m_window->isMinimized();
    const bool maximized = m_window->isMaximized();
    const auto enable = [this](unsigned id, bool on) {
        if (QAction* action = FindItem(id))
            action->setEnabled(on);
    };
    // A maximised resizable window thus offers Restore but not Move, Size or Maximize; Close is
    // not touched here.
    enable(SC_RESTORE, minimized || maximized);
    enable(SC_MOVE, !minimized && !maximized);
    enable(SC_SIZE, m_resizable && !minimized && !maximized);
    enable(SC_MINIMIZE, m_minimizeBox && !minimized);
    enable(SC_MAXIMIZE, m_resizable && !maximized);
}
