// SIGINT and SIGTERM through a signalfd.
#include "stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <sys/signalfd.h>
#include <unistd.h>

namespace cardsim {

// Turns SIGINT and SIGTERM into input for the poll loop. The constructor blocks their normal
// delivery first, so that an arriving signal stays pending for the descriptor, and Serve reads one
// and keeps its number for Stopped and Signal.
StopSignals::StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) {
        throw std::runtime_error(std::string("cannot block SIGINT and SIGTERM: ") + std::strerror(errno));
    }
    fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error(std::string("cannot wait for signals: ") + std::strerror(errno));
    }
}

StopSignals::~StopSignals() {
    if (fd >= 0) {
        close(fd);
    }
}

void StopSignals::Serve(const pollfd* fds, Millis) {
    if (!(fds[0].revents & POLLIN)) {
        return;
    }
    signalfd_siginfo info{};
    // Only a complete record counts; a failed read leaves signal as it was.
    if (read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        signal = static_cast<int>(info.ssi_signo);
    }
}

} // namespace cardsim
