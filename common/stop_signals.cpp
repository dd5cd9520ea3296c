// Turns the stop signals into a flag and a readable self-pipe for as long as a StopSignals lives.
#include "stop_signals.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace sarnel_common {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Lock-free atomics: safe in a signal handler and between threads (a sig_atomic_t is only the first).
std::atomic<int> stop_requested{0};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int pipe_read = -1;
int pipe_write = -1;

void mark_stop() {
    const int saved = errno; // a handler must not change errno under the interrupted code
    stop_requested = 1;
    if (pipe_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(pipe_write, &byte, 1); // full pipe: readable already
    }
    errno = saved;
}

void on_signal(int number) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, number);
    mark_stop();
}

} // namespace

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignals::StopSignals() {
    if (pipe_read < 0) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            pipe_read = ends[0];
            pipe_write = ends[1];
        }
    }
    ignore_broken_pipes();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &previous_[i], nullptr);
}

bool StopSignals::requested() {
    return stop_requested != 0;
}

int StopSignals::signal() {
    return stop_signal;
}

int StopSignals::fd() {
    return pipe_read;
}

void StopSignals::request() {
    mark_stop();
}

void StopSignals::clear() {
    stop_requested = 0;
    stop_signal = 0;
    char bytes[64];
    while (pipe_read >= 0 && read(pipe_read, bytes, sizeof bytes) > 0) {
    }
}

} // namespace sarnel_common
