// The registered event type of CCommandEvent.
#include "toolkit/draw/command_event.h"

QEvent::Type CCommandEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
