// The MQTT thread's wake-up: the poll threads mark new work and wake it once per poll, not per entry.
#pragma once

#include <atomic>

namespace sarnel_mqtt {

// Thread-safe. The MQTT thread waits on fd(), which is readable while marked work has been notified.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    int fd() const { return fd_; }

    // Work side: mark() for each entry added, notify() once after a batch of them. A notify with
    // nothing marked, or while the MQTT thread has not yet taken the last wake-up, writes nothing.
    void mark() { marked_.store(true); }
    void notify();

    // MQTT side: called before taking the work, so that what is marked after it wakes again.
    void taken();

private:
    int fd_ = -1;
    std::atomic<bool> marked_{false};
    std::atomic<bool> signalled_{false};
};

} // namespace sarnel_mqtt
