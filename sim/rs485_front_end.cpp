// The card's RS485 port: reads the line, answers each request frame, injects faults.
#include "rs485_front_end.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "rs485_responder.h"

namespace cardsim {

Rs485FrontEnd::Rs485FrontEnd(CardModel& cardModel, Faults& faultSource, Log& eventLog,
                             const std::string& link)
    : card(cardModel), faults(faultSource), log(eventLog), terminal(link) {}

void Rs485FrontEnd::Add_Fds(std::vector<pollfd>& fds) {
    // While nobody holds the slave open the master reports a hang-up without end; it is left out
    // of the wait then, and the watch says when the slave is opened again.
    fds.push_back({hungUp ? -1 : terminal.Master(), POLLIN, 0});
    fds.push_back({terminal.Watch(), POLLIN, 0});
}

Millis Rs485FrontEnd::Deadline() const {
    return std::min(stream.Deadline(), outbox.Deadline());
}

void Rs485FrontEnd::Serve(const pollfd* fds, Millis now) {
    // A slave closed and opened again within one wait: the master's hang-up is from before the
    // open the watch reports, so the line is not hung up, and what the new user wrote stays.
    const bool reopened = (fds[1].revents & POLLIN) != 0;
    if (reopened) {
        char events[4096];
        while (read(terminal.Watch(), events, sizeof events) > 0) {
        }
        hungUp = false; // look at the master again; it says at once if still nobody is there
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        Read_Line(now);
        if ((fds[0].revents & POLLHUP) && !reopened) {
            Hang_Up();
        }
    }
    StreamItem item;
    while (stream.Next(item, now)) {
        Handle(item, now);
    }
    outbox.Flush(now, [this](const Outgoing& o) { Write_Out(o); });
    if (const std::uint64_t dropped = outbox.Drop_Report(now)) {
        log.Info("rs485: %zu delayed replies waiting at most; %llu oldest dropped so far", outbox.Capacity(),
                 static_cast<unsigned long long>(dropped));
    }
}

void Rs485FrontEnd::Read_Line(Millis now) {
    for (;;) {
        std::uint8_t data[256];
        const ssize_t n = read(terminal.Master(), data, sizeof data);
        if (n > 0) {
            stream.Feed(data, static_cast<std::size_t>(n), now);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        Hang_Up(); // EIO (or end of file): the last opener of the slave closed it
        return;
    }
}

void Rs485FrontEnd::Hang_Up() {
    if (!hungUp) {
        log.Debug("rs485 %s closed by its user", terminal.Slave().c_str());
    }
    hungUp = true;
    stream.Clear();
    outbox.Clear();
}

void Rs485FrontEnd::Handle(const StreamItem& item, Millis now) {
    const std::optional<ReplyFrame> f = Respond_Rs485(item, card, faults, log);
    if (!f) {
        return;
    }
    Outgoing out{now + faults.Delay(), std::vector<std::uint8_t>(f->begin(), f->end()), {}};
    if (faults.Delay() > 0) {
        outbox.Push(std::move(out));
    } else {
        Write_Out(out);
    }
}

void Rs485FrontEnd::Write_Out(const Outgoing& item) {
    if (hungUp) {
        return; // nobody to hear it; it must not wait for the next user of the line
    }
    const ssize_t n = write(terminal.Master(), item.bytes.data(), item.bytes.size());
    if (n != static_cast<ssize_t>(item.bytes.size())) {
        log.Debug("rs485: reply not written whole (%zd of %zu): %s", n, item.bytes.size(),
                  n < 0 ? std::strerror(errno) : "line full");
    }
}

} // namespace cardsim
