// The card behind the bridge: the public calls take the one mutex, the links do the work.
#include "card.h"

namespace sarnel_mqtt {

bool Card::open(std::string& error) {
    std::lock_guard lock(mutex_);
    return do_open(error);
}

bool Card::connect() {
    std::lock_guard lock(mutex_);
    return do_connect();
}

bool Card::poll(Reading& reading) {
    std::lock_guard lock(mutex_);
    return do_poll(reading);
}

bool Card::read_latch(Counts& counts, Counts& extra) {
    std::lock_guard lock(mutex_);
    return do_read_latch(counts, extra);
}

bool Card::reset_latch() {
    std::lock_guard lock(mutex_);
    return do_reset_latch();
}

std::optional<Firmware> Card::firmware() {
    std::lock_guard lock(mutex_);
    return do_firmware();
}

std::string Card::run(const Command& command) {
    std::lock_guard lock(mutex_);
    return do_run(command);
}

void Card::close() {
    std::lock_guard lock(mutex_);
    do_close();
}

} // namespace sarnel_mqtt
