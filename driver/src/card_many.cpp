// Samples of one card or many: every card's requests out before any reply is awaited, one wait
// over all their sockets and receivers.
#include <algorithm>
#include <cstring>
#include <functional>

#include "card.h"
#include "card_commands.h"
#include "net_commands.h"
#include "net_exchange.h"
#include "net_replies.h"
#include "rs485_exchange.h"

using namespace sarnel;

namespace {

// A UDP sample's four requests, all sent together; bit k of Pending::got is codes[k]'s reply.
constexpr std::uint8_t kUdpCodes[] = {kNetGetEncoder, kNetReadLatchStatus, kNetReadInPort, kNetReadOutPort};
constexpr int kUdpRequests = 4;
constexpr unsigned kUdpAll = (1u << kUdpRequests) - 1;
// An RS485 sample's two exchanges, one after the other.
constexpr Command kRs485Steps[] = {Command::kGetEncoder, Command::kReadMulti};
constexpr int kRs485StepCount = 2;

struct Pending {
    sarnel_many* entry = nullptr;
    sarnel_card* card = nullptr;
    bool done = true;
    bool owned = false; // the card's lock is held for this read alone: released at its end
    int attempt = 0;
    Monotonic::time_point deadline{}; // the reply wait of what is out
    std::int64_t requestNs = 0;
    sarnel_sample sample{};
    unsigned got = 0;               // UDP: the replies that came (kept across retries)
    int step = 0;                   // RS485: the exchange under way
    bool sent = false;              // RS485: its request is out (else it waits for sendAt)
    Monotonic::time_point sendAt{}; // RS485: not before the pause before each request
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

void Finish(Pending& p, int result) {
    p.entry->result = result;
    if (result == SARNEL_OK) {
        p.sample.request_ns = p.requestNs;
        p.entry->sample = p.sample;
        Note_Status(*p.card, p.sample.status);
    }
    p.done = true;
    if (p.owned) {
        // Another thread's call on this card waits for this card's sample only.
        p.owned = false;
        p.card->lock.unlock();
        End_Call(p.card);
    }
}

// Sends what the pending step needs (again when `attempt` grew): UDP's four requests at once, or
// RS485's next request after its pause.
void Start(Pending& p, Monotonic::time_point now) {
    sarnel_card& card = *p.card;
    if (card.rs) {
        p.sent = false;
        p.sendAt = now + std::chrono::milliseconds(kRs485PauseMs);
        return;
    }
    // The first try discards stale replies first; a retry sends only what is still missing, and
    // takes what arrives meanwhile as the answer to this sample's own requests.
    if (p.attempt == 0 && !Link_Discard_Queued(card.net)) {
        Finish(p, SARNEL_E_SEND);
        return;
    }
    std::uint8_t requests[kUdpRequests][kDatagramSize] = {};
    int count = 0;
    for (int k = 0; k < kUdpRequests; ++k) {
        if ((p.got & (1u << k)) == 0) {
            requests[count++][0] = kUdpCodes[k];
        }
    }
    if (Link_Send_Many(card.net, requests, count, kDatagramSize) != count) {
        Finish(p, SARNEL_E_SEND);
        return;
    }
    if (p.attempt == 0) {
        p.requestNs = card.net.sentNs;
    }
    p.deadline = Monotonic::now() + Timeout(card);
}

// Files one accepted UDP reply of the sample; a second reply of a code already filed changes nothing.
void Store_Reply(Pending& p, const Datagram& reply) {
    for (int k = 0; k < kUdpRequests; ++k) {
        if (reply[0] != kUdpCodes[k] || (p.got & (1u << k)) != 0) {
            continue;
        }
        p.got |= 1u << k;
        switch (k) {
        case 0:
            Decode_Counts(reply, p.sample.counts, 3);
            break;
        case 1:
            p.sample.status = Decode_Status(reply);
            break;
        case 2:
            p.sample.inputs = Decode_Inputs(reply);
            break;
        default:
            p.sample.outputs = Decode_Outputs(reply);
            break;
        }
    }
}

void Take_Udp(Pending& p) {
    NetLink& link = p.card->net;
    for (;;) {
        std::uint8_t missing[kUdpRequests];
        int count = 0;
        for (int k = 0; k < kUdpRequests; ++k) {
            if ((p.got & (1u << k)) == 0) {
                missing[count++] = kUdpCodes[k];
            }
        }
        Datagram replies[kUdpRequests];
        bool accepted[kUdpRequests] = {};
        // One call takes whatever is waiting; the loop ends when nothing more is.
        const int taken = Link_Take_Replies(link, missing, count, replies, accepted, kUdpRequests);
        if (taken <= 0) {
            return;
        }
        for (int i = 0; i < taken; ++i) {
            if (accepted[i]) {
                Store_Reply(p, replies[i]);
            }
        }
        if (p.got == kUdpAll) {
            p.sample.reply_ns = link.replyNs;
            Finish(p, SARNEL_OK);
            return;
        }
        if (taken < kUdpRequests) {
            return; // the queue is empty: the next wait brings the rest
        }
    }
}

void Step_Rs485(Pending& p, Monotonic::time_point now) {
    Rs485Link& link = *p.card->rs;
    const CommandRow& row = Row_For(kRs485Steps[p.step]);
    if (!p.sent) {
        if (now < p.sendAt) {
            return;
        }
        if (Begin_Exchange(link, row, nullptr, 0, p.attempt == 0) != kStillWaiting) {
            Finish(p, SARNEL_E_SEND);
            return;
        }
        if (p.step == 0 && p.attempt == 0) {
            p.requestNs = link.firstSendNs;
        }
        p.sent = true;
        p.deadline = Monotonic::now() + Timeout(*p.card);
        return;
    }
    std::uint8_t buffer[12] = {};
    const CommandOutputs outputs =
        p.step == 0 ? CommandOutputs{{p.sample.counts}}
                    : CommandOutputs{{&p.sample.status, &p.sample.inputs, &p.sample.outputs, buffer}};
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
    if (++p.step < kRs485StepCount) {
        p.attempt = 0;
        Start(p, now);
        return;
    }
    p.sample.reply_ns = link.slots.times[row.slotBit];
    Finish(p, SARNEL_OK);
}

void Check_Deadline(Pending& p, Monotonic::time_point now) {
    if (p.done || (p.card->rs && !p.sent) || now < p.deadline) {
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

// Runs the samples of cards whose locks are held, to the end of every one.
void Read_Group(Pending* pending, int count) {
    auto now = Monotonic::now();
    for (int i = 0; i < count; ++i) {
        if (!pending[i].done && pending[i].card->rs) {
            const int ready = Rs485_Ready(*pending[i].card);
            if (ready != SARNEL_OK) {
                Finish(pending[i], ready);
            }
        }
        if (!pending[i].done) {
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
            if (p.done) {
                continue; // a finished card may be in another thread's hands already
            }
            if (p.card->rs) {
                Step_Rs485(p, now);
            }
            Check_Deadline(p, now);
            if (p.done) {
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
        for (nfds_t k = 0; k < used; ++k) {
            if (fds[k].revents == 0) {
                continue;
            }
            Pending& p = pending[watched[k]];
            if (p.card->rs) {
                Clear_Filed_Signal(*p.card->rs);
            } else {
                Take_Udp(p);
            }
        }
    }
}

} // namespace

namespace sarnel {

int Card_Read_Sample(sarnel_card& card, sarnel_sample& sample) {
    sarnel_many entry{&card, SARNEL_E_TIMEOUT, {}};
    Pending pending;
    pending.entry = &entry;
    pending.card = &card;
    pending.done = false;
    Read_Group(&pending, 1);
    if (entry.result == SARNEL_OK) {
        sample = entry.sample;
    }
    return entry.result;
}

} // namespace sarnel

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
        Pending* locked[SARNEL_MANY_GROUP];
        int lockedCount = 0;
        for (int i = 0; i < size; ++i) {
            sarnel_many& entry = entries[start + static_cast<size_t>(i)];
            pending[i].entry = &entry;
            pending[i].card = entry.card;
            if (entry.result == SARNEL_OK && !Begin_Call(entry.card)) {
                entry.result = SARNEL_E_BUSY;
            }
            if (entry.result == SARNEL_OK) {
                locked[lockedCount++] = &pending[i];
            }
        }
        // One order for every caller, so that two overlapping reads cannot hold each other's cards.
        std::sort(locked, locked + lockedCount, [](const Pending* a, const Pending* b) {
            return std::less<const sarnel_card*>{}(a->card, b->card);
        });
        for (int i = 0; i < lockedCount; ++i) {
            locked[i]->card->lock.lock();
            locked[i]->done = false;
            locked[i]->owned = true;
        }
        // Each card's lock is released as soon as its own sample is complete or failed.
        Read_Group(pending, size);
    }
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].result != SARNEL_OK) {
            return entries[i].result;
        }
    }
    return SARNEL_OK;
}
