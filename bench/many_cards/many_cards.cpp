// Sixteen loopback cards: the many-cards read against its floor, a bare sendmmsg/recvmmsg of the
// same 64 datagrams (4 requests a card) to the same 16 responders, against sixteen reads one after
// the other and against one card's round trip; and the spread of the sixteen reply times within
// one read.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "percentile.h"
#include "responder.h"
#include "sarnel_card.h"

namespace {

constexpr int kCards = 16;
constexpr int kRounds = 3000;
constexpr int kRequestsPerCard = 4; // a sample: positions, status, inputs, outputs
constexpr int kDatagrams = kCards * kRequestsPerCard;
constexpr std::size_t kDatagramSize = 32;

using Clock = std::chrono::steady_clock;
using sarnel_bench::Percentile;

double Thread_Cpu_Us() {
    return sarnel_bench::Thread_Cpu_Seconds() * 1e6;
}

// The floor: the same 64 datagrams to the same responders, all sent in one sendmmsg and taken
// back with recvmmsg, on one socket.
class BareExchange {
public:
    explicit BareExchange(const std::vector<std::unique_ptr<sarnel_bench::Responder>>& responders)
        : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        for (int i = 0; i < kDatagrams; ++i) {
            destinations_[i] = responders[i / kRequestsPerCard]->Address();
            requests_[i][0] = static_cast<std::uint8_t>(1 + i % kRequestsPerCard);
            out_[i].iov_base = requests_[i].data();
            out_[i].iov_len = kDatagramSize;
            send_[i].msg_hdr.msg_name = &destinations_[i];
            send_[i].msg_hdr.msg_namelen = sizeof destinations_[i];
            send_[i].msg_hdr.msg_iov = &out_[i];
            send_[i].msg_hdr.msg_iovlen = 1;
            in_[i].iov_base = replies_[i].data();
            in_[i].iov_len = kDatagramSize;
            receive_[i].msg_hdr.msg_iov = &in_[i];
            receive_[i].msg_hdr.msg_iovlen = 1;
        }
    }
    ~BareExchange() { close(socket_); }
    BareExchange(const BareExchange&) = delete;
    BareExchange& operator=(const BareExchange&) = delete;

    // Sends and takes back the 64; spreadUs: from the first reply taken to the last.
    bool Run(double& spreadUs) {
        for (int sent = 0; sent < kDatagrams;) {
            const int n = sendmmsg(socket_, send_.data() + sent, static_cast<unsigned>(kDatagrams - sent), 0);
            if (n <= 0) {
                return false;
            }
            sent += n;
        }
        Clock::time_point first;
        for (int got = 0; got < kDatagrams;) {
            const int n = recvmmsg(socket_, receive_.data(), static_cast<unsigned>(kDatagrams - got),
                                   MSG_WAITFORONE, nullptr);
            if (n <= 0) {
                return false;
            }
            if (got == 0) {
                first = Clock::now();
            }
            got += n;
        }
        spreadUs = std::chrono::duration<double, std::micro>(Clock::now() - first).count();
        return true;
    }

private:
    int socket_;
    std::array<sockaddr_in, kDatagrams> destinations_{};
    std::array<std::array<std::uint8_t, kDatagramSize>, kDatagrams> requests_{};
    std::array<std::array<std::uint8_t, kDatagramSize>, kDatagrams> replies_{};
    std::array<iovec, kDatagrams> out_{};
    std::array<iovec, kDatagrams> in_{};
    std::array<mmsghdr, kDatagrams> send_{};
    std::array<mmsghdr, kDatagrams> receive_{};
};

double Since_Us(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

} // namespace

int main() {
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
        entries.push_back(sarnel_many{card, 0, {}});
    }
    BareExchange bare(responders);
    std::vector<double> floor, floorSpread, trip, one, sequential, many, spread;
    double sampleCpu = 0;
    double manyCpu = 0;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        double bareSpread = 0;
        failures += bare.Run(bareSpread) ? 0 : 1;
        floor.push_back(Since_Us(start));
        floorSpread.push_back(bareSpread);

        std::int32_t counts[3];
        start = Clock::now();
        failures += sarnel_read_positions(cards[0], counts) != SARNEL_OK;
        trip.push_back(Since_Us(start));

        sarnel_sample sample{};
        double cpu = Thread_Cpu_Us();
        start = Clock::now();
        failures += sarnel_read_sample(cards[0], &sample) != SARNEL_OK;
        one.push_back(Since_Us(start));
        sampleCpu += Thread_Cpu_Us() - cpu;

        start = Clock::now();
        for (sarnel_card* card : cards) {
            failures += sarnel_read_sample(card, &sample) != SARNEL_OK;
        }
        sequential.push_back(Since_Us(start));

        cpu = Thread_Cpu_Us();
        start = Clock::now();
        failures += sarnel_read_many(entries.data(), entries.size()) != SARNEL_OK;
        many.push_back(Since_Us(start));
        manyCpu += Thread_Cpu_Us() - cpu;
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
    const double floorUs = Percentile(floor, 0.5);
    std::printf("one card's round trip (positions)           median %8.1f us\n", tripUs);
    std::printf("one card's sample (4 requests together)   median %8.1f us\n", oneUs);
    std::printf("16 samples one after the other              median %8.1f us\n", Percentile(sequential, 0.5));
    std::printf(
        "16 cards in one sarnel_read_many            median %8.1f us  (%.2f x one round trip, goal <= 2;"
        " %.2f x one sample)\n",
        manyUs, manyUs / tripUs, manyUs / oneUs);
    std::printf("bare sendmmsg/recvmmsg, the same 64 datagrams median %8.1f us\n", floorUs);
    std::printf("ratio sarnel_read_many / bare exchange      %8.3f  (goal <= 1.10)\n", manyUs / floorUs);
    const double spread99 = Percentile(spread, 0.99);
    const double floorSpread99 = Percentile(floorSpread, 0.99);
    std::printf("spread of the 16 reply times                p50 %8.1f us  p99 %8.1f us  (goal p99 < 200)\n",
                Percentile(spread, 0.5), spread99);
    std::printf("spread of the bare exchange's 64 replies    p99 %8.1f us  (ratio %.2f)\n", floorSpread99,
                spread99 / floorSpread99);
    std::printf("cpu per sample %.1f us, per 16-card read %.1f us (%.1f us a card)\n", sampleCpu / kRounds,
                manyCpu / kRounds, manyCpu / kRounds / kCards);
    std::printf("failed calls                                     %8d\n", failures);
    return failures == 0 ? 0 : 1;
}
