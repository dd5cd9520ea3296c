// The poll loop over the front ends.
#include "event_loop.h"

#include <algorithm>
#include <cerrno>

namespace cardsim {

bool EventLoop::run_once(Millis max_wait) {
    fds_.clear();
    firsts_.clear();
    Millis due = kNoDeadline;
    for (Service* s : services_) {
        firsts_.push_back(fds_.size());
        s->add_fds(fds_);
        due = std::min(due, s->deadline());
    }
    const Millis now = clock_.now_ms();
    Millis wait = max_wait;
    if (due != kNoDeadline) {
        const Millis until_due = std::max<Millis>(0, due - now);
        wait = wait < 0 ? until_due : std::min(wait, until_due);
    }
    const int timeout = wait < 0 ? -1 : static_cast<int>(std::min<Millis>(wait, 60000));
    const int ready = poll(fds_.data(), fds_.size(), timeout);
    if (ready < 0) {
        if (errno != EINTR) {
            return false;
        }
        for (pollfd& f : fds_) {
            f.revents = 0;
        }
    }
    const Millis after = clock_.now_ms();
    for (std::size_t i = 0; i < services_.size(); ++i) {
        services_[i]->serve(fds_.data() + firsts_[i], after);
    }
    return true;
}

} // namespace cardsim
