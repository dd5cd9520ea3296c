// The MQTT thread's wake-up: the poll threads mark new work and wake it once per poll, not per entry.
#include "waker.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sys/eventfd.h>
#include <unistd.h>

namespace sarnel_mqtt {

Waker::Waker() {
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0)
        throw std::runtime_error(std::string("cannot create an event descriptor: ") + std::strerror(errno));
}

Waker::~Waker() {
    close(fd_);
}

void Waker::notify() {
    if (!marked_.exchange(false) || signalled_.exchange(true))
        return;
    const std::uint64_t one = 1;
    // A full counter still reads as readable, so a failed write loses no wake-up.
    [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

void Waker::taken() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
    signalled_.store(false);
}

} // namespace sarnel_mqtt
