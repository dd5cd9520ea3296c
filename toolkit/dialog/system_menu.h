// The system menu stand-in: a window's context menu (right click, or Alt+Space) with the usual
// window entries, to which a program can append its own.
#pragma once

#include <QObject>
#include <QPoint>

class QAction;
class QMenu;
class QWidget;

// System command identifiers (the Windows SC_ values).
enum : unsigned {
    SC_SIZE = 0xF000u,
    SC_MOVE = 0xF010u,
    SC_MINIMIZE = 0xF020u,
    SC_MAXIMIZE = 0xF030u,
    SC_CLOSE = 0xF060u,
    SC_RESTORE = 0xF120u,
};

class CSystemMenu : public QObject {
    Q_OBJECT
public:
    // Attaches to `window`: its context-menu events and Alt+Space open the menu. The entries are
    // Restore, Move, Size, Minimize, Maximize, a separator and Close; Size and Maximize are enabled
    // only for a resizable window, Minimize only with a minimise box, Restore only while minimised.
    CSystemMenu(QWidget* window, bool minimizeBox, bool resizable);

    void AppendSeparator();
    void AppendItem(unsigned id, const QString& text);

    QMenu* Menu() const { return m_menu; }
    // The entry with command `id`, or null.
    QAction* FindItem(unsigned id) const;
    // Shows the menu at `globalPos` without blocking; choosing an entry emits command().
    void Popup(const QPoint& globalPos);

signals:
    void command(unsigned id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateStates();

    QWidget* m_window;
    QMenu* m_menu;
    bool m_minimizeBox;
    bool m_resizable;
};
