// The cards polled on one thread with the card API: samples, lost and back, probe events.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "card_feed.h"

namespace sarnel_dro {

class CardPoller : public CardFeed {
public:
    explicit CardPoller(FeedOptions options);
    ~CardPoller() override;
    void start(std::function<void(FeedBatch)> deliver) override;
    void stop() override;

private:
    struct Card;
    void run();

    FeedOptions options_;
    std::vector<std::unique_ptr<Card>> cards_;
    std::function<void(FeedBatch)> deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace sarnel_dro
