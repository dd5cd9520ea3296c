// The many-cards read: every card's positions request out before any reply is awaited, one wait
// over all their sockets and receivers, each card's status request as soon as its positions came.
#include <algorithm>
#include <cstring>

#include "card.h"
#include "le_bytes.h"
#include "net_commands.h"
#include "net_exchange.h"
#include "rs485_exchange.h"

using namespace sarnel;

namespace {

enum class Phase { kPositions, kStatus, kDone };

struct Pending {
    sarnel_many* entry = nullptr;
    sarnel_card* card = nullptr;
    Phase phase = Phase::kDone;
    int attempt = 0;
    bool sent = false;                // RS485: the request is out (else it waits for sendAt)
    Monotonic::time_point sendAt{};   // RS485: not before the pause after the last frame
    Monotonic::time_point deadline{}; // the reply wait of the request that is out
    std::int32_t counts[3]{};
    std::int64_t requestNs = 0;
};

int Retries(const sarnel_card& card) {
    return card.rs ? card.rs->retries : card.net.retries;
}

std::chrono::milliseconds Timeout(const sarnel_card& card) {
    if (card.rs) {
        return card.rs->timeout.count() != 0 ? card.rs->timeout
                                             : std::chrono::milliseconds(kRs485DefaultTimeoutMs);
    }
    return card.net.timeout;
}

const CommandRow& Row_Of(const Pending& p) {
    return Row_For(p.phase == Phase::kPositions ? Command::kGetEncoder : Command::kReadLatchStatus);
}

void Finish(Pending& p, int result) {
    p.entry->result = result;
    p.phase = Phase::kDone;
}

// Sends the request of the pending phase (a new try when `attempt` grew). UDP goes out at once;
// RS485 after its pause.
void Start(Pending& p, Monotonic::time_point now) {
    sarnel_card& card = *p.card;
    if (card.rs) {
        p.sent = false;
        p.sendAt = now + std::chrono::milliseconds(kRs485PauseMs);
        return;
    }
    const std::uint8_t code = p.phase == Phase::kPositions ? kNetGetEncoder : kNetReadLatchStatus;
    const int begun = Begin_Request(card.net, code);
    if (begun != SARNEL_OK) {
        Finish(p, begun);
        return;
    }
    if (p.phase == Phase::kPositions && p.attempt == 0) {
        p.requestNs = Realtime_Ns();
    }
    p.deadline = Monotonic::now() + Timeout(card);
}

// The reply of the pending phase arrived: advance.
void Advance(Pending& p, Monotonic::time_point now) {
    if (p.phase == Phase::kPositions) {
        p.phase = Phase::kStatus;
        p.attempt = 0;
        Start(p, now);
        return;
    }
    p.entry->result = SARNEL_OK;
    p.phase = Phase::kDone;
}

void Take_Udp(Pending& p, Monotonic::time_point now) {
    NetLink& link = p.card->net;
    const std::uint8_t code = p.phase == Phase::kPositions ? kNetGetEncoder : kNetReadLatchStatus;
    Datagram reply{};
    for (;;) {
        std::memset(reply, 0, sizeof reply);
        const ssize_t taken = Link_Take_Reply(link, code, reply, sizeof reply);
        if (taken <= 0) {
            return;
        }
        if (p.phase == Phase::kPositions) {
            for (int axis = 0; axis < 3; ++axis) {
                p.counts[axis] = Get_I32(reply + 1 + 4 * axis);
            }
        } else {
            std::memcpy(p.entry->sample.counts, p.counts, sizeof p.counts);
            p.entry->sample.status = Get_U32(reply + 1);
            p.entry->sample.request_ns = p.requestNs;
            p.entry->sample.reply_ns = link.replyNs;
        }
        Advance(p, now);
        return;
    }
}

void Step_Rs485(Pending& p, Monotonic::time_point now) {
    Rs485Link& link = *p.card->rs;
    const CommandRow& row = Row_Of(p);
    if (!p.sent) {
        if (now < p.sendAt) {
            return;
        }
        if (Begin_Exchange(link, row, nullptr, 0, p.attempt == 0) != kStillWaiting) {
            Finish(p, SARNEL_E_SEND);
            return;
        }
        if (p.phase == Phase::kPositions && p.attempt == 0) {
            p.requestNs = link.firstSendNs;
        }
        p.sent = true;
        p.deadline = Monotonic::now() + Timeout(*p.card);
        return;
    }
    std::int32_t counts[3];
    std::uint32_t status = 0;
    const CommandOutputs outputs{{p.phase == Phase::kPositions ? static_cast<void*>(counts) : &status}};
    const int looked = Look_At_Slot(link.slots, row, outputs);
    if (looked == kStillWaiting) {
        return;
    }
    Drain_Trace(link, looked == SARNEL_RS485_OK ? row.code : -1);
    if (looked == SARNEL_RS485_CHECK_ERROR && p.attempt < Retries(*p.card)) {
        ++p.attempt;
        Start(p, now);
        return;
    }
    if (looked != SARNEL_RS485_OK) {
        Finish(p, Card_Result(looked));
        return;
    }
    if (p.phase == Phase::kPositions) {
        std::memcpy(p.counts, counts, sizeof counts);
    } else {
        std::memcpy(p.entry->sample.counts, p.counts, sizeof p.counts);
        p.entry->sample.status = status;
        p.entry->sample.request_ns = p.requestNs;
        p.entry->sample.reply_ns = link.slots.times[row.slotBit];
    }
    Advance(p, now);
}

void Check_Deadline(Pending& p, Monotonic::time_point now) {
    const bool waiting = p.card->rs ? p.sent : true;
    if (p.phase == Phase::kDone || !waiting || now < p.deadline) {
        return;
    }
    if (p.card->rs) {
        Drain_Trace(*p.card->rs, -1);
    }
    if (p.attempt < Retries(*p.card)) {
        ++p.attempt;
        Start(p, now);
        return;
    }
    Finish(p, SARNEL_E_TIMEOUT);
}

void Read_Group(Pending* pending, int count) {
    auto now = Monotonic::now();
    for (int i = 0; i < count; ++i) {
        if (pending[i].phase != Phase::kDone) {
            Start(pending[i], now);
        }
    }
    for (;;) {
        now = Monotonic::now();
        pollfd fds[SARNEL_MANY_GROUP];
        int watched[SARNEL_MANY_GROUP];
        nfds_t used = 0;
        bool any = false;
        auto wake = now + std::chrono::seconds(60);
        for (int i = 0; i < count; ++i) {
            Pending& p = pending[i];
            if (p.phase != Phase::kDone && p.card->rs) {
                Step_Rs485(p, now);
            }
            Check_Deadline(p, now);
            if (p.phase == Phase::kDone) {
                continue;
            }
            any = true;
            const bool rs = p.card->rs != nullptr;
            if (rs && !p.sent) {
                wake = std::min(wake, p.sendAt);
                continue;
            }
            wake = std::min(wake, p.deadline);
            fds[used] = pollfd{rs ? p.card->rs->filedFd : p.card->net.socket, POLLIN, 0};
            watched[used] = i;
            ++used;
        }
        if (!any) {
            return;
        }
        if (Poll_Until(fds, used, wake) <= 0) {
            continue;
        }
        now = Monotonic::now();
        for (nfds_t k = 0; k < used; ++k) {
            if (fds[k].revents == 0) {
                continue;
            }
            Pending& p = pending[watched[k]];
            if (p.card->rs) {
                Clear_Filed_Signal(*p.card->rs);
            } else {
                Take_Udp(p, now);
            }
        }
    }
}

} // namespace

extern "C" int sarnel_read_many(sarnel_many* entries, size_t count) {
    if (entries == nullptr) {
        return SARNEL_E_INVALID;
    }
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].card == nullptr) {
            return SARNEL_E_INVALID;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        entries[i].result = Card_Precheck(entries[i].card);
        for (size_t j = 0; j < i && entries[i].result == SARNEL_OK; ++j) {
            if (entries[j].card == entries[i].card) {
                entries[i].result = SARNEL_E_INVALID;
            }
        }
    }
    for (size_t start = 0; start < count; start += SARNEL_MANY_GROUP) {
        const int size = static_cast<int>(std::min<size_t>(SARNEL_MANY_GROUP, count - start));
        Pending pending[SARNEL_MANY_GROUP];
        sarnel_card* locked[SARNEL_MANY_GROUP];
        int lockedCount = 0;
        for (int i = 0; i < size; ++i) {
            sarnel_many& entry = entries[start + static_cast<size_t>(i)];
            pending[i].entry = &entry;
            pending[i].card = entry.card;
            if (entry.result == SARNEL_OK) {
                pending[i].phase = Phase::kPositions;
                locked[lockedCount++] = entry.card;
            }
        }
        // One order for every caller, so that two overlapping reads cannot hold each other's cards.
        std::sort(locked, locked + lockedCount);
        for (int i = 0; i < lockedCount; ++i) {
            locked[i]->lock.lock();
        }
        for (int i = 0; i < size; ++i) {
            if (pending[i].phase != Phase::kDone && pending[i].card->rs) {
                const int ready = Rs485_Ready(*pending[i].card);
                if (ready != SARNEL_OK) {
                    Finish(pending[i], ready);
                }
            }
        }
        Read_Group(pending, size);
        for (int i = 0; i < lockedCount; ++i) {
            locked[i]->lock.unlock();
        }
    }
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].result != SARNEL_OK) {
            return entries[i].result;
        }
    }
    return SARNEL_OK;
}
