// When a call on a card ends for the card: a close from inside its trace callback, and each card's
// lock in a read of many.
#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "tests/driver/card/card_fixture.h"
#include "tests/support/rs485_cardsim.h"

using namespace sarnel_test;

namespace {

// Closes `target` (the traced card itself when null) at the traced card's first received frame.
struct Closer {
    sarnel_card* target = nullptr;
    int frames = 0;
    int closes = 0;
};

void CloseOnReply(void* user, const sarnel_card* card, const sarnel_frame* frame) {
    auto* closer = static_cast<Closer*>(user);
    ++closer->frames;
    if (frame->sent == 0 && closer->closes == 0) {
        ++closer->closes;
        sarnel_close(closer->target != nullptr ? closer->target : const_cast<sarnel_card*>(card));
    }
}

int OpenDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr) {
        ++count;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

// A close from the callback lets the call finish (ASan sees any use after free), then frees the
// card: its socket is gone, its serial port free for the next open.
TEST(CardCallEnd, ACloseFromTheCardsOwnCallbackWaitsForTheCallToEnd) {
    UdpCardsim udp("127.0.97.3");
    ASSERT_TRUE(udp.Listening());
    Rs485Cardsim rs485;
    ASSERT_FALSE(rs485.Link().empty());
    for (const std::string& uri : {udp.Uri(), "rs485:" + rs485.Link()}) {
        const int before = OpenDescriptors();
        Closer closer;
        sarnel_card* card = nullptr;
        ASSERT_EQ(sarnel_open(uri.c_str(), &card), SARNEL_OK) << uri;
        ASSERT_EQ(sarnel_set_trace(card, CloseOnReply, &closer), SARNEL_OK);
        sarnel_sample sample{};
        EXPECT_EQ(sarnel_read_sample(card, &sample), SARNEL_OK) << uri;
        EXPECT_GT(sample.reply_ns, 0) << uri;
        EXPECT_EQ(closer.closes, 1) << uri;
        EXPECT_GT(closer.frames, 2) << uri << ": the call went on after the close";
        EXPECT_EQ(OpenDescriptors(), before) << uri << ": closed when the call returned";
        int result = 0;
        const CardHandle again = OpenCard(uri, result);
        EXPECT_EQ(result, SARNEL_OK) << uri;
    }
}

TEST(CardCallEnd, ACloseFromTheOpensOwnCallbackFailsTheOpen) {
    UdpCardsim udp("127.0.97.4");
    ASSERT_TRUE(udp.Listening());
    Rs485Cardsim rs485;
    ASSERT_FALSE(rs485.Link().empty());
    for (const std::string& uri : {udp.Uri(), "rs485:" + rs485.Link()}) {
        const int before = OpenDescriptors();
        Closer closer;
        int result = 0;
        const CardHandle card = OpenCard(uri, result, 0, 0, CloseOnReply, &closer);
        EXPECT_EQ(result, SARNEL_E_BUSY) << uri;
        EXPECT_EQ(card, nullptr) << uri;
        EXPECT_EQ(closer.closes, 1) << uri;
        EXPECT_EQ(OpenDescriptors(), before) << uri;
    }
}

// Another card's callback closes a card that the same read of many still reads: its sample ends
// first (the RS485 card's two exchanges outlast the UDP card's one).
TEST(CardCallEnd, ACloseOfACardStillInTheReadOfManyWaitsForItsSample) {
    UdpCardsim udp("127.0.97.5");
    ASSERT_TRUE(udp.Listening());
    Rs485Cardsim rs485;
    ASSERT_FALSE(rs485.Link().empty());
    const std::string line = "rs485:" + rs485.Link();
    int result = 0;
    Closer closer;
    const CardHandle traced = OpenCard(udp.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    sarnel_card* closed = nullptr;
    ASSERT_EQ(sarnel_open(line.c_str(), &closed), SARNEL_OK);
    closer.target = closed;
    ASSERT_EQ(sarnel_set_trace(traced.get(), CloseOnReply, &closer), SARNEL_OK);
    sarnel_many entries[] = {{traced.get(), 1, {}}, {closed, 1, {}}};
    EXPECT_EQ(sarnel_read_many(entries, 2), SARNEL_OK);
    EXPECT_EQ(entries[0].result, SARNEL_OK);
    EXPECT_EQ(entries[1].result, SARNEL_OK);
    EXPECT_EQ(closer.closes, 1);
    const CardHandle again = OpenCard(line, result);
    EXPECT_EQ(result, SARNEL_OK) << "the port was freed";
}

// What the tests of the read of many watch: one card's received replies, the other's sent requests.
struct Watch {
    std::atomic<int> received{0};
    std::atomic<int> sent{0};
    std::promise<void> answered; // the live card's four replies are in
};

void WatchLive(void* user, const sarnel_card*, const sarnel_frame* frame) {
    auto* watch = static_cast<Watch*>(user);
    if (frame->sent == 0 && frame->discarded == 0 && ++watch->received == 4) {
        watch->answered.set_value();
    }
}

void WatchDead(void* user, const sarnel_card*, const sarnel_frame* frame) {
    static_cast<Watch*>(user)->sent += frame->sent;
}

TEST(CardCallEnd, ACardThatAnsweredIsFreeWhileTheReadOfManyWaitsForADeadOne) {
    auto deadSim = std::make_unique<UdpCardsim>("127.0.97.6");
    UdpCardsim liveSim("127.0.97.7");
    ASSERT_TRUE(deadSim->Listening() && liveSim.Listening());
    int result = 0;
    Watch dead;
    Watch live;
    // The dead card's retry goes out 1.5 s into the read: the other thread must be done before it.
    const CardHandle deadCard = OpenCard(deadSim->Uri(), result, 1500, 1, WatchDead, &dead);
    ASSERT_EQ(result, SARNEL_OK);
    const CardHandle liveCard = OpenCard(liveSim.Uri(), result, 0, 0, WatchLive, &live);
    ASSERT_EQ(result, SARNEL_OK);
    deadSim.reset();
    dead.sent = 0;
    live.received = 0;

    sarnel_many entries[] = {{deadCard.get(), 1, {}}, {liveCard.get(), 1, {}}};
    std::thread many([&] { sarnel_read_many(entries, 2); });
    int otherResult = 1;
    int deadSentMeanwhile = -1;
    std::thread other([&] {
        if (live.answered.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return;
        }
        sarnel_sample sample{};
        otherResult = sarnel_read_sample(liveCard.get(), &sample);
        deadSentMeanwhile = dead.sent.load();
    });
    other.join();
    many.join();
    EXPECT_EQ(otherResult, SARNEL_OK);
    EXPECT_EQ(deadSentMeanwhile, 4) << "the other thread waited for the dead card's retry";
    EXPECT_EQ(entries[0].result, SARNEL_E_TIMEOUT);
    EXPECT_EQ(entries[1].result, SARNEL_OK);
    EXPECT_EQ(dead.sent.load(), 8) << "four requests and their retry";
}

} // namespace
