// The card's RS485 port: reads the line, answers each request frame, injects faults.
#include "rs485_front_end.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "rs485_responder.h"

namespace cardsim {

Rs485FrontEnd::Rs485FrontEnd(CardModel& card, Faults& faults, Log& log, const std::string& link)
    : card_(card), faults_(faults), log_(log), terminal_(link) {}

void Rs485FrontEnd::add_fds(std::vector<pollfd>& fds) {
    // While nobody holds the slave open the master reports a hang-up without end; it is left out
    // of the wait then, and the watch says when the slave is opened again.
    fds.push_back({hung_up_ ? -1 : terminal_.master(), POLLIN, 0});
    fds.push_back({terminal_.watch(), POLLIN, 0});
}

Millis Rs485FrontEnd::deadline() const {
    return std::min(stream_.deadline(), outbox_.deadline());
}

void Rs485FrontEnd::serve(const pollfd* fds, Millis now) {
    if (fds[1].revents & POLLIN) {
        char events[4096];
        while (read(terminal_.watch(), events, sizeof events) > 0) {
        }
        hung_up_ = false; // look at the master again; it says at once if still nobody is there
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        read_line(now);
        if (fds[0].revents & POLLHUP) {
            hang_up();
        }
    }
    StreamItem item;
    while (stream_.next(item, now)) {
        handle(item, now);
    }
    outbox_.flush(now, [this](const Outgoing& o) { write_out(o); });
    if (const std::uint64_t dropped = outbox_.drop_report(now)) {
        log_.info("rs485: %zu delayed replies waiting at most; %llu oldest dropped so far",
                  outbox_.capacity(), static_cast<unsigned long long>(dropped));
    }
}

void Rs485FrontEnd::read_line(Millis now) {
    for (;;) {
        std::uint8_t data[256];
        const ssize_t n = read(terminal_.master(), data, sizeof data);
        if (n > 0) {
            stream_.feed(data, static_cast<std::size_t>(n), now);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        hang_up(); // EIO (or end of file): the last opener of the slave closed it
        return;
    }
}

void Rs485FrontEnd::hang_up() {
    if (!hung_up_) {
        log_.debug("rs485 %s closed by its user", terminal_.slave().c_str());
    }
    hung_up_ = true;
    stream_.clear();
    outbox_.clear();
}

void Rs485FrontEnd::handle(const StreamItem& item, Millis now) {
    const std::optional<ReplyFrame> f = respond_rs485(item, card_, faults_, log_);
    if (!f) {
        return;
    }
    Outgoing out{now + faults_.delay(), std::vector<std::uint8_t>(f->begin(), f->end()), {}};
    if (faults_.delay() > 0) {
        outbox_.push(std::move(out));
    } else {
        write_out(out);
    }
}

void Rs485FrontEnd::write_out(const Outgoing& item) {
    if (hung_up_) {
        return; // nobody to hear it; it must not wait for the next user of the line
    }
    const ssize_t n = write(terminal_.master(), item.bytes.data(), item.bytes.size());
    if (n != static_cast<ssize_t>(item.bytes.size())) {
        log_.debug("rs485: reply not written whole (%zd of %zu): %s", n, item.bytes.size(),
                   n < 0 ? std::strerror(errno) : "line full");
    }
}

} // namespace cardsim
