// Sixteen loopback cards: the many-cards read against the bare exchange of its 64 datagrams, sixteen
// reads one after the other and one card's round trip, and the spread of the reply times in one read.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "percentile.h"
#include "responder.h"
#include "sarnel_card.h"

namespace {

// Runs sixteen responders in one process and, in every round, takes each measurement once, so a
// change in the machine's load touches all of them. Each card is opened through the library, and
// BareExchange talks to the same responders through sockets of its own. The medians of its two
// forms give the floor against which sarnel_read_many is judged. Failures are summed over all
// rounds and decide the exit status; the goal is only printed.
constexpr int kCards = 16;
constexpr int kRounds = 3000;

using Clock = std::chrono::steady_clock;

using sarnel_bench::Percentile;

double Thread_Cpu_Us() {
    return sarnel_bench::Thread_Cpu_Seconds() * 1e6;
}

double Since_Us(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The floor of a 16-card read, the same 64 datagrams to the same responders without the library's
// checks, time stamps and time-outs: a socket per card as the library keeps (a sendmmsg of four
// each, then a poll and a recvmmsg on each ready socket until all replies are in), or one socket.
class BareExchange {
public:
    static constexpr int kRequests = 4;

    // fds and peers are filled in step, so one index means the same card in both. The addresses
    // are copied, not referenced.
    explicit BareExchange(const std::vector<std::unique_ptr<sarnel_bench::Responder>>& responders) {
        for (const auto& responder : responders) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            fds.push_back(pollfd{fd, POLLIN, 0});
            peers.push_back(responder->Address());
        }
        // The remaining 31 bytes of each request stay zero. The fake card in hal_age answers these
        // codes with positions, status, inputs and outputs.
        const std::uint8_t codes[kRequests] = {0x01, 0x07, 0x13, 0x12};
        for (int k = 0; k < kRequests; ++k) {
            requests[k][0] = codes[k];
        }
    }
    ~BareExchange() {
        for (const pollfd& p : fds) {
            close(p.fd);
        }
    }
    // A copy would close the same descriptors a second time.
    BareExchange(const BareExchange&) = delete;
    BareExchange& operator=(const BareExchange&) = delete;

    // One exchange; false when a send failed or a reply stayed out for a second.
    bool Run() {
        const auto cards = static_cast<int>(fds.size());
        // The fixed arrays here and in Run_One_Socket set the limit: no more than kMostCards
        // responders may be given to the constructor.
        int missing[kMostCards];
        for (int i = 0; i < cards; ++i) {
            // Zeroed so that the header fields not set below, such as the control data, are empty.
            mmsghdr msgs[kRequests]{};
            iovec iov[kRequests];
            for (int k = 0; k < kRequests; ++k) {
                iov[k] = iovec{requests[k], sizeof requests[k]};
                msgs[k].msg_hdr.msg_name = &peers[static_cast<std::size_t>(i)];
                msgs[k].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                msgs[k].msg_hdr.msg_iov = &iov[k];
                msgs[k].msg_hdr.msg_iovlen = 1;
            }
            // sendmmsg returns how many messages went out, so a partial send counts as a failure
            // too.
            if (sendmmsg(fds[static_cast<std::size_t>(i)].fd, msgs, kRequests, 0) != kRequests) {
                return false;
            }
            missing[i] = kRequests;
        }
        // Stays equal to the sum of missing: 16 * 4 = 64 at the start, and 0 once every reply is
        // in.
        int left = cards * kRequests;
        while (left > 0) {
            // Built anew on each pass so that cards with all replies in are no longer polled.
            // index leads back to the card: if only cards 0 and 2 still wait, watched[1] belongs
            // to card 2.
            pollfd watched[kMostCards];
            int index[kMostCards];
            nfds_t used = 0;
            for (int i = 0; i < cards; ++i) {
                if (missing[i] > 0) {
                    watched[used] = fds[static_cast<std::size_t>(i)];
                    index[used++] = i;
                }
            }
            // The second starts again at each poll, so it limits the wait for the next reply and
            // not the whole exchange.
            if (poll(watched, used, 1000) <= 0) {
                return false;
            }
            for (nfds_t k = 0; k < used; ++k) {
                if (watched[k].revents == 0) {
                    continue;
                }
                // The replies are only counted; their contents are dropped with each pass.
                std::uint8_t buffers[kRequests][32];
                mmsghdr msgs[kRequests]{};
                iovec iov[kRequests];
                for (int r = 0; r < kRequests; ++r) {
                    iov[r] = iovec{buffers[r], sizeof buffers[r]};
                    msgs[r].msg_hdr.msg_iov = &iov[r];
                    msgs[r].msg_hdr.msg_iovlen = 1;
                }
                // Asks for no more than the card still owes, which also keeps within the four
                // buffers. MSG_DONTWAIT returns with what has arrived: after 3 of 4 replies
                // missing is 1, and the next poll waits for the last.
                const int got = recvmmsg(watched[k].fd, msgs, static_cast<unsigned>(missing[index[k]]),
                                         MSG_DONTWAIT, nullptr);
                // A result of -1 leaves the counts as they are, and the card is polled again.
                if (got > 0) {
                    missing[index[k]] -= got;
                    left -= got;
                }
            }
        }
        return true;
    }

    // The same 64 datagrams from one socket: one sendmmsg, then recvmmsg until all are back.
    bool Run_One_Socket() {
        const auto cards = static_cast<int>(fds.size());
        const int total = cards * kRequests;
        mmsghdr msgs[kMostCards * kRequests]{};
        iovec iov[kMostCards * kRequests];
        // Four messages in a row go to one card: m = 6 is request 2 (0x13) for card 6 / 4 = 1.
        for (int m = 0; m < total; ++m) {
            iov[m] = iovec{requests[m % kRequests], sizeof requests[0]};
            msgs[m].msg_hdr.msg_name = &peers[static_cast<std::size_t>(m / kRequests)];
            msgs[m].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            msgs[m].msg_hdr.msg_iov = &iov[m];
            msgs[m].msg_hdr.msg_iovlen = 1;
        }
        // Borrows the first card's socket from Run. A Run that succeeded has already taken in its
        // own replies there, so they are not counted among these.
        const int fd = fds[0].fd;
        if (sendmmsg(fd, msgs, static_cast<unsigned>(total), 0) != total) {
            return false;
        }
        // Static to keep 8 KiB off the stack; two threads must therefore not run this at the same
        // time.
        static std::uint8_t buffers[kMostCards * kRequests][32];
        int left = total;
        while (left > 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                return false;
            }
            // Fresh headers on each pass, since recvmmsg writes lengths and flags into them.
            mmsghdr in[kMostCards * kRequests]{};
            for (int m = 0; m < left; ++m) {
                // The entries that described the requests can be reused, as sendmmsg has returned
                // and no longer needs them.
                iov[m] = iovec{buffers[m], sizeof buffers[m]};
                in[m].msg_hdr.msg_iov = &iov[m];
                in[m].msg_hdr.msg_iovlen = 1;
            }
            const int got = recvmmsg(fd, in, static_cast<unsigned>(left), MSG_DONTWAIT, nullptr);
            if (got > 0) {
                left -= got;
            }
        }
        return true;
    }

private:
    // At four requests a card this allows 256 messages in Run_One_Socket.
    static constexpr int kMostCards = 64;
    std::vector<pollfd> fds;
    std::vector<sockaddr_in> peers;
    std::uint8_t requests[kRequests][32] = {};
};

} // namespace

int main() {
    // Held by pointer because a Responder cannot be copied and its thread works on the object
    // itself. They outlive the cards, which are closed before main ends.
    std::vector<std::unique_ptr<sarnel_bench::Responder>> responders;
    std::vector<sarnel_card*> cards;
    std::vector<sarnel_many> entries;
    for (int i = 0; i < kCards; ++i) {
        const std::string address = "127.0.83." + std::to_string(i + 1);
        responders.push_back(std::make_unique<sarnel_bench::Responder>(address));
        sarnel_card* card = nullptr;
        if (!responders.back()->Ok() || sarnel_open(("udp:" + address).c_str(), &card) != SARNEL_OK) {
            std::fprintf(stderr, "card %s did not open\n", address.c_str());
            return 1;
        }
        cards.push_back(card);
        // Entry i belongs to card i, with its other fields zeroed; the same entries serve every
        // round.
        entries.push_back(sarnel_many{card, 0, {}});
    }
    BareExchange bare(responders);
    std::vector<double> trip, one, sequential, many, sockets, oneSocket, spread;
    double sampleCpu = 0;
    double manyCpu = 0;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::int32_t counts[3];
        auto start = Clock::now();
        // The comparison adds 1 for a failed call and 0 otherwise.
        failures += sarnel_read_positions(cards[0], counts) != SARNEL_OK;
        trip.push_back(Since_Us(start));

        sarnel_sample sample{};
        // The CPU readings enclose the wall-clock ones, so taking them does not lengthen the
        // measured time.
        double cpu = Thread_Cpu_Us();
        start = Clock::now();
        failures += sarnel_read_sample(cards[0], &sample) != SARNEL_OK;
        one.push_back(Since_Us(start));
        sampleCpu += Thread_Cpu_Us() - cpu;

        start = Clock::now();
        // Overwrites the same sample each time, since only the duration matters here.
        for (sarnel_card* card : cards) {
            failures += sarnel_read_sample(card, &sample) != SARNEL_OK;
        }
        sequential.push_back(Since_Us(start));

        start = Clock::now();
        failures += bare.Run() ? 0 : 1;
        sockets.push_back(Since_Us(start));
        start = Clock::now();
        failures += bare.Run_One_Socket() ? 0 : 1;
        oneSocket.push_back(Since_Us(start));

        cpu = Thread_Cpu_Us();
        start = Clock::now();
        // Counts as one call however many of the sixteen cards failed in it.
        failures += sarnel_read_many(entries.data(), entries.size()) != SARNEL_OK;
        many.push_back(Since_Us(start));
        manyCpu += Thread_Cpu_Us() - cpu;
        // The spread is the latest reply time minus the earliest: replies at 1000, 5000 and 43000
        // ns give 42 us.
        std::int64_t first = entries[0].sample.reply_ns;
        std::int64_t last = first;
        for (const auto& entry : entries) {
            first = std::min(first, entry.sample.reply_ns);
            last = std::max(last, entry.sample.reply_ns);
        }
        spread.push_back(static_cast<double>(last - first) / 1000.0);
    }
    for (sarnel_card* card : cards) {
        sarnel_close(card);
    }
    const double tripUs = Percentile(trip, 0.5);
    const double oneUs = Percentile(one, 0.5);
    const double manyUs = Percentile(many, 0.5);
    const double socketsUs = Percentile(sockets, 0.5);
    const double oneSocketUs = Percentile(oneSocket, 0.5);
    // Taking the faster form makes the goal the stricter one: with 200 and 180 us the floor is
    // 180, and a many-cards read may take 198 us for a ratio of 1.10.
    const double floorUs = std::min(socketsUs, oneSocketUs);
    std::printf("one card's round trip (positions)           median %8.1f us\n", tripUs);
    std::printf("one card's sample (4 requests together)   median %8.1f us\n", oneUs);
    std::printf("16 samples one after the other              median %8.1f us\n", Percentile(sequential, 0.5));
    std::printf("16 cards in one sarnel_read_many            median %8.1f us  (%.2f x one round trip,"
                " %.2f x one sample)\n",
                manyUs, manyUs / tripUs, manyUs / oneUs);
    std::printf("the bare 64 datagrams, a socket per card      median %8.1f us\n", socketsUs);
    std::printf("the bare 64 datagrams, one socket             median %8.1f us\n", oneSocketUs);
    std::printf("sarnel_read_many / the faster bare exchange  ratio  %8.2f     (goal <= 1.10)\n",
                manyUs / floorUs);
    std::printf("spread of the 16 reply times                p50 %8.1f us  p99 %8.1f us\n",
                Percentile(spread, 0.5), Percentile(spread, 0.99));
    // Unlike the wall times these are means, the summed CPU time over 3000 rounds; the last figure
    // is divided by the 16 cards as well.
    std::printf("cpu per sample %.1f us, per 16-card read %.1f us (%.1f us a card)\n", sampleCpu / kRounds,
                manyCpu / kRounds, manyCpu / kRounds / kCards);
    std::printf("failed calls                                     %8d\n", failures);
    return failures == 0 ? 0 : 1;
}
