// The poll loop over the front ends.
#include "event_loop.h"

#include <algorithm>
#include <cerrno>

namespace cardsim {

// Gathers the services' descriptors into one array, sleeps in poll() until input or the nearest
// deadline, then hands each service its own slice.
bool EventLoop::Run_Once(Millis maxWait) {
    fds.clear();
    firsts.clear();
    Millis due = kNoDeadline;
    for (Service* s : services) {
        // An index, since a pointer would dangle when the vector grows.
        firsts.push_back(fds.size());
        s->Add_Fds(fds);
        due = std::min(due, s->Deadline());
    }
    const Millis now = clock.Now_Ms();
    Millis wait = maxWait;
    if (due != kNoDeadline) {
        const Millis untilDue = std::max<Millis>(0, due - now);
        wait = wait < 0 ? untilDue : std::min(wait, untilDue);
    }
    // The cap keeps the cast within int; waking early is harmless.
    const int timeout = wait < 0 ? -1 : static_cast<int>(std::min<Millis>(wait, 60000));
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
        if (errno != EINTR) {
            return false;
        }
        // An interrupted poll() reports no input, but deadlines are still served.
        for (pollfd& f : fds) {
            f.revents = 0;
        }
    }
    const Millis after = clock.Now_Ms();
    for (std::size_t i = 0; i < services.size(); ++i) {
        services[i]->Serve(fds.data() + firsts[i], after);
    }
    return true;
}

} // namespace cardsim
