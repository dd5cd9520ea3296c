// Sixteen loopback cards: the many-cards read against sixteen reads one after the other and against
// one card's round trip, and the spread of the sixteen reply times within one read.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "responder.h"
#include "sarnel_card.h"

namespace {

// Opens sixteen cards, each answered by its own Responder thread, and times four kinds of read in
// every round: one card's positions, one card's sample, sixteen samples in sequence and one
// sarnel_read_many. As all four share a round, a change in machine load touches them alike. The
// entries carry the card handles into the combined read and bring the samples back, whose reply
// times give the spread. Failed calls are counted and set the exit code, but their times stay in
// the figures.
constexpr int kCards = 16;
constexpr int kRounds = 3000;

using Clock = std::chrono::steady_clock;

// Works on a copy, so the caller's samples keep their order. The index is cut to a whole number:
// for 3000 samples, 0.5 gives 1499 and 0.99 gives 2969. The vector must not be empty, because
// size() - 1 would wrap around.
double Percentile(std::vector<double> samples, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

// CPU time of the calling thread alone, so the responder threads do not count.
double Thread_Cpu_Us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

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
        // The entry shares the handle kept in cards; closing goes through cards only, once per
        // card.
        entries.push_back(sarnel_many{card, 0, {}});
    }
    std::vector<double> trip, one, sequential, many, spread;
    double sampleCpu = 0;
    double manyCpu = 0;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::int32_t counts[3];
        auto start = Clock::now();
        failures += sarnel_read_positions(cards[0], counts) != SARNEL_OK;
        trip.push_back(Since_Us(start));

        sarnel_sample sample{};
        // Read before the wall clock starts and again after it has stopped, so the cost of reading
        // the CPU clock stays out of the wall time.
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
        // The next round passes the same entries again, so the spread is worked out now. Earliest
        // and latest replies 150000 ns apart give 150 us.
        std::int64_t first = entries[0].sample.reply_ns;
        std::int64_t last = first;
        for (const auto& entry : entries) {
            first = std::min(first, entry.sample.reply_ns);
            last = std::max(last, entry.sample.reply_ns);
        }
        spread.push_back(static_cast<double>(last - first) / 1000.0);
    }
    // Runs while the responders are still alive, as they are destroyed only when main returns.
    for (sarnel_card* card : cards) {
        sarnel_close(card);
    }
    const double tripUs = Percentile(trip, 0.5);
    const double oneUs = Percentile(one, 0.5);
    const double manyUs = Percentile(many, 0.5);
    std::printf("one card's round trip (positions)           median %8.1f us\n", tripUs);
    std::printf("one card's sample (4 requests together)   median %8.1f us\n", oneUs);
    std::printf("16 samples one after the other              median %8.1f us\n", Percentile(sequential, 0.5));
    std::printf(
        "16 cards in one sarnel_read_many            median %8.1f us  (%.2f x one round trip, goal <= 2;"
        " %.2f x one sample)\n",
        manyUs, manyUs / tripUs, manyUs / oneUs);
    std::printf("spread of the 16 reply times                p50 %8.1f us  p99 %8.1f us  (goal p99 < 200)\n",
                Percentile(spread, 0.5), Percentile(spread, 0.99));
    // The sums cover all rounds, so they are divided by 3000, and the combined read again by 16
    // for the share of one card.
    std::printf("cpu per sample %.1f us, per 16-card read %.1f us (%.1f us a card)\n", sampleCpu / kRounds,
                manyCpu / kRounds, manyCpu / kRounds / kCards);
    std::printf("failed calls                                     %8d\n", failures);
    return failures == 0 ? 0 : 1;
}
