// CColorButton's event handling: hover, focus, enable and palette changes, clicks, the menu, the link and
// sounds.
#include "widgets/color_button.h"

#include "toolkit/draw/command_event.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QSoundEffect>
#include <QTextLayout>
#include <QToolTip>
#include <QUrl>

void CColorButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    OnHoverMove(event);
}

void CColorButton::OnHoverMove(const QMouseEvent* event) {
    QWidget* under = QApplication::widgetAt(event->globalPosition().toPoint());
    // Dragging into the button does not make it hot.
    if ((event->buttons() & Qt::LeftButton) && !m_bHover)
        return;
    if (!m_bFlat)
        return;
    const bool active = m_bTrackAlways || QApplication::activeWindow() != nullptr;
    if (under == this && active) {
        if (!m_bHover) {
            m_bHover = TRUE;
            Repaint();
            PlaySoundRecord(0);
            // Qt reports the pointer leaving (leaveEvent) without being asked.
        }
        return;
    }
    EndHover();
}

void CColorButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // A quick second click is an ordinary press, so it gives a second click.
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
                      event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                      event->pointingDevice());
    mousePressEvent(&press);
    event->setAccepted(press.isAccepted());
}

void CColorButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    EndHover();
}

void CColorButton::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    SyncDefaultFromQt(TRUE);
}

void CColorButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    SyncDefaultFromQt(TRUE);
    EndHover();
}

void CColorButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        // Only the button's own disabling counts, not a disabled parent's.
        if (!isEnabled() && testAttribute(Qt::WA_ForceDisabled) && !m_bAttaching)
            OnDisabled();
        break;
    case QEvent::PaletteChange:
        // The system colours changed: a new background snapshot and all six slots from the palette.
        m_bmpBack = QImage();
        ResetColors(TRUE);
        break;
    default:
        break;
    }
}

void CColorButton::OnDisabled() {
    QWidget* parent = parentWidget();
    QWidget* next = nullptr;
    if (parent) {
        // The next control in the parent's tab order (wrapping around), as GetNextDlgTabItem finds it.
        for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (parent->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                next = w;
                break;
            }
        }
    }
    if (next)
        next->setFocus(Qt::TabFocusReason);
    else if (parent)
        parent->setFocus(Qt::OtherFocusReason);
    EndHover();
}

namespace {
// Breaks text into lines no wider than maxWidth pixels in font (a word longer than that keeps its line).
QString WrapToWidth(const QString& text, const QFont& font, int maxWidth) {
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(maxWidth);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout(); // an empty paragraph has one empty line of its own
    }
    return lines.join(QLatin1Char('\n'));
}
} // namespace

bool CColorButton::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        EnsureToolTip();
        break;
    case QEvent::ToolTip: {
        EnsureToolTip();
        if (!m_tipCtrl.active || toolTip().isEmpty()) {
            event->ignore();
            return true;
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), WrapToWidth(toolTip(), QToolTip::font(), m_tipCtrl.maxTipWidth),
                           this);
        return true;
    }
    default:
        break;
    }
    const bool result = QPushButton::event(event);
    switch (event->type()) {
    case QEvent::Polish:
        // The button draws its own hot look; the style's hover repaints would be extra paints.
        setAttribute(Qt::WA_Hover, false);
        break;
    case QEvent::WindowDeactivate: // deactivation
    case QEvent::WindowBlocked:    // cancel mode: a modal window opened over this one
    case QEvent::UngrabMouse:      // cancel mode: the mouse grab was taken away
        EndHover();
        break;
    default:
        break;
    }
    return result;
}

// Clicks
// -----------------------------------------------------------------------------------------------------

void CColorButton::OnClicked() {
    setFocus(Qt::MouseFocusReason);
    PlaySoundRecord(1);
    if (m_bCheckMode) {
        m_nCheckState = m_nCheckState ? 0 : 1;
        Repaint();
    } else if (m_popupMenu) {
        ShowMenu();
    } else if (m_szLink[0] != '\0') {
        OpenLink();
    }
}

void CColorButton::ShowMenu() {
    const QPoint bottomLeft = mapToGlobal(QPoint(0, height()));
    m_bMenuOpen = TRUE;
    Repaint();
    QPointer<CColorButton> self(this);
    QPointer<QMenu> popup = m_popupMenu;
    if (m_menuNotify.hWnd) {
        CMenuNotifyEvent notify(QEvent::Type(m_menuNotify.nMessage), popup.data(), m_menuNotify.lParam);
        QCoreApplication::sendEvent(m_menuNotify.hWnd, &notify);
    }
    QAction* chosen = nullptr;
    uint16_t command = 0;
    if (self && popup) {
        chosen = popup->exec(bottomLeft);
        if (chosen)
            command = uint16_t(chosen->data().toUInt() & 0xFFFF);
    }
    if (!self)
        return; // destroyed while its menu was open
    m_bMenuOpen = FALSE;
    Repaint();
    if (command != 0 && m_hMenuTarget)
        QCoreApplication::postEvent(m_hMenuTarget, new CCommandEvent(command, 0, 0));
}

void CColorButton::OpenLink() {
    // As the shell opens it: a relative name of an existing file is that file, anything else a URL.
    const QUrl url = QUrl::fromUserInput(QString::fromUtf8(m_szLink.data()), QDir::currentPath());
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

void CColorButton::PlaySoundRecord(int index) {
    if (index < 0 || index > 1 || m_sounds[index].pszSound.isNull())
        return;
    auto& player = m_soundPlayers[index];
    if (!player) {
        player = std::make_unique<QSoundEffect>();
        const QString& name = m_sounds[index].pszSound;
        const QUrl url(name);
        player->setSource(url.scheme().size() > 1 ? url : QUrl::fromLocalFile(name));
    }
    player->play();
}
