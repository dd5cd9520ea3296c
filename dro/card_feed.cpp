// The cards' rounds turned into batches for the server's thread.
#include "card_feed.h"

namespace sarnel_dro {

// Runs the card keepers in a poll loop on a thread of its own and passes what changed to a
// callback. The CardFeed constructor makes the keepers and adds them to the loop; start() makes
// the handler and then the thread. After a round, round_done compares each keeper with last_ and,
// on a change, builds one batch of all cards and their waiting events. The callback therefore runs
// on the feed's thread.
class CardFeed::Handler : public sarnel_common::PollHandler {
public:
    Handler(std::vector<std::unique_ptr<sarnel_common::CardKeeper>>& keepers,
            std::function<void(FeedBatch)> deliver)
        : keepers_(keepers), deliver_(std::move(deliver)), last_(keepers.size()) {}

    // Hands over a round only when a card's state or counts changed or an event came: a card at rest
    // costs the server's thread nothing.
    void round_done(std::int64_t, std::int64_t) override {
        bool changed = false;
        for (std::size_t i = 0; i < keepers_.size(); ++i) {
            const sarnel_common::CardKeeper& k = *keepers_[i];
            // A lost card keeps zero counts here, so it compares equal from round to round and
            // causes one delivery when it goes, not a stream of them.
            Last now;
            now.live = k.ok();
            if (now.live)
                now.counts = {k.sample().counts[0], k.sample().counts[1], k.sample().counts[2]};
            changed = changed || now.live != last_[i].live || now.counts != last_[i].counts ||
                      keepers_[i]->events_waiting() > 0;
            last_[i] = now;
        }
        if (!changed)
            return;
        FeedBatch batch;
        for (const auto& k : keepers_) {
            CardUpdate u;
            u.card = k->name();
            u.live = k->ok();
            if (u.live) {
                const sarnel_sample& s = k->sample();
                u.counts = {s.counts[0], s.counts[1], s.counts[2]};
                u.sample_ns = s.request_ns;
            }
            batch.cards.push_back(u);
            sarnel_common::ProbeEvent e;
            // Takes events until none is left, so that they do not make the next round count as
            // changed.
            while (k->next_event(e))
                batch.events.push_back({k->name(), e.sequence, {e.values[0], e.values[1], e.values[2]}});
        }
        deliver_(std::move(batch));
    }

private:
    struct Last {
        bool live = false;
        std::array<std::int32_t, 3> counts{};
    };
    std::vector<std::unique_ptr<sarnel_common::CardKeeper>>& keepers_;
    std::function<void(FeedBatch)> deliver_;
    std::vector<Last> last_;
};

CardFeed::CardFeed(const std::vector<sarnel_common::CardChoice>& cards,
                   const sarnel_common::KeeperSettings& settings, double rate_hz,
                   const std::string& rate_option, sarnel_common::Log& log) {
    for (const auto& c : cards) {
        // The loop is given a reference to the keeper; held by unique_ptr, the keeper stays in
        // place when the vector grows.
        keepers_.push_back(std::make_unique<sarnel_common::CardKeeper>(c, settings, log));
        loop_.add(*keepers_.back());
    }
    loop_.set_rate(rate_hz, log, rate_option);
}

CardFeed::~CardFeed() {
    stop();
}

void CardFeed::start(std::function<void(FeedBatch)> deliver) {
    // The handler must exist before the thread starts, since the thread dereferences it.
    handler_ = std::make_unique<Handler>(keepers_, std::move(deliver));
    thread_ = std::thread([this] { loop_.run(*handler_); });
}

// Can be called again, as the destructor does after an explicit stop. It must not be called from
// `deliver`: the thread would be joining itself.
void CardFeed::stop() {
    loop_.stop();
    if (thread_.joinable())
        thread_.join();
}

} // namespace sarnel_dro
