// Polls every card at the rate on absolute deadlines; a card is lost after three failed polls and
// opened again at each poll while absent.
#include "card_poller.h"

#include <algorithm>
#include <chrono>

#include "sarnel_card.h"

namespace sarnel_dro {

namespace {

// Keeps the cards polled from a single thread. Each round of run() tries to open the absent cards,
// reads the open ones in one call, brings their `last` records up to date and hands a batch to
// deliver_. The cards belong to that thread once start() has run; stopping_ is what it shares with
// stop(), under mutex_, and wake_ cuts short the wait between rounds.
constexpr int kLostAfter = 3;

} // namespace

struct CardPoller::Card {
    CardSpec spec;
    sarnel_card* card = nullptr;
    int failures = kLostAfter; // lost until a first good sample
    std::uint64_t events = 0;
    CardUpdate last;
    ~Card() { sarnel_close(card); }
};

CardPoller::CardPoller(FeedOptions options) : options_(std::move(options)) {
    for (const CardSpec& s : options_.cards) {
        auto c = std::make_unique<Card>();
        c->spec = s;
        c->last.card = s.name;
        cards_.push_back(std::move(c));
    }
}

CardPoller::~CardPoller() {
    stop();
}

void CardPoller::start(std::function<void(FeedBatch)> deliver) {
    deliver_ = std::move(deliver);
    thread_ = std::thread([this] { run(); });
}

void CardPoller::stop() {
    {
        // Set under the lock so that the change cannot fall between run()'s test of stopping_ and
        // its sleep; the wake-up would then be missed until the deadline.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void CardPoller::run() {
    using Clock = std::chrono::steady_clock;
    int rate = options_.rate_hz;
    // The cards share one round, so the slowest sets the pace: 100 Hz asked with cards limited to
    // 50 and 200 gives 50 Hz, a period of 20 ms. A limit of 0 or less is passed over.
    for (const CardSpec& s : options_.cards) {
        const int max = sarnel_uri_max_rate(s.uri.c_str());
        if (max > 0)
            rate = std::min(rate, max);
    }
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(rate, 1));
    auto deadline = Clock::now();
    std::vector<sarnel_many> many;
    std::vector<Card*> open;
    for (;;) {
        FeedBatch batch;
        many.clear();
        open.clear();
        for (auto& c : cards_) {
            if (!c->card) {
                sarnel_options o{};
                o.size = sizeof o;
                o.timeout_ms = options_.reply_timeout_ms;
                o.retries = options_.retries;
                if (sarnel_open_with(c->spec.uri.c_str(), &o, &c->card) != SARNEL_OK) {
                    c->card = nullptr;
                    c->last.live = false;
                    continue;
                }
                sarnel_rearm_latch(c->card);
            }
            many.push_back({c->card, 0, {}});
            // Pushed together with `many`, so that many[i] is the reading of open[i].
            open.push_back(c.get());
        }
        if (!many.empty())
            sarnel_read_many(many.data(), many.size());
        for (std::size_t i = 0; i < open.size(); ++i) {
            Card& c = *open[i];
            // A failed read below the limit changes nothing in c.last: the card stays live with
            // its previous counts.
            if (many[i].result == SARNEL_OK) {
                c.failures = 0;
                c.last.live = true;
                std::copy(std::begin(many[i].sample.counts), std::end(many[i].sample.counts),
                          c.last.counts.begin());
                c.last.sample_ns = many[i].sample.request_ns;
                std::int32_t values[6];
                int taken = 0;
                // The event number lives in Card, not in the connection, so it goes on counting
                // when a card is closed and opened again.
                if (sarnel_take_probe_event(c.card, many[i].sample.status, values, &taken) == SARNEL_OK &&
                    taken)
                    batch.events.push_back({c.spec.name, ++c.events, {values[0], values[1], values[2]}});
            } else if (++c.failures >= kLostAfter) {
                // Left at the limit, so a reopened card gets no new grace: one failed first read
                // closes it again, until a good sample sets the count to 0.
                c.failures = kLostAfter;
                c.last.live = false;
                sarnel_close(c.card);
                c.card = nullptr;
            }
        }
        for (auto& c : cards_)
            batch.cards.push_back(c->last);
        deliver_(std::move(batch));
        deadline += period;
        const auto now = Clock::now();
        // With a 20 ms period and a 50 ms poll, the deadline moves from 20 to 50: the next poll
        // starts at once and the one after is due at 70. The missed rounds are dropped.
        if (deadline < now)
            deadline = now; // a slow poll does not make the next ones hurry
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns true when stopping; a plain timeout gives false and the next round begins.
        if (wake_.wait_until(lock, deadline, [this] { return stopping_; }))
            return;
    }
}

} // namespace sarnel_dro
