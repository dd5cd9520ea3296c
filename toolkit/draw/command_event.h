// CCommandEvent: a WM_COMMAND-style notification (command identifier and code) posted to a QObject.
#pragma once

#include <QEvent>
#include <cstdint>

class CCommandEvent : public QEvent {
public:
    explicit CCommandEvent(uint16_t id, uint16_t code = 0, intptr_t lParam = 0)
        : QEvent(EventType()), m_nID(id), m_nCode(code), m_lParam(lParam) {}

    // The event type all command events share, registered on first use.
    static QEvent::Type EventType();

    uint16_t GetID() const { return m_nID; }
    uint16_t GetCode() const { return m_nCode; }
    intptr_t GetLParam() const { return m_lParam; }

private:
    uint16_t m_nID;
    uint16_t m_nCode;
    intptr_t m_lParam;
};
