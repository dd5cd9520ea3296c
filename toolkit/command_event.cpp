// The registered event type of CCommandEvent.
#include "command_event.h"

QEvent::Type CCommandEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
