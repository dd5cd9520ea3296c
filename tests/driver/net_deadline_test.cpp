// The 50 ms reply wait: measured from the kernel's time stamp of each request's arrival at the card,
// on the real kernel and on one whose tick rounds the socket's receive time-out up to a second.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sarnel.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;
using namespace std::chrono_literals;

namespace {
std::atomic<bool> coarseTick{false}; // the socket's receive time-out is rounded up to 1 s
} // namespace

// Stands in for the system's setsockopt (also for the library's calls), so a test can play a kernel
// whose tick is coarse: whatever receive time-out is asked for, the socket gets one second.
extern "C" int setsockopt(int fd, int level, int name, const void* value, socklen_t length) noexcept {
    if (level == SOL_SOCKET && name == SO_RCVTIMEO && coarseTick) {
        const timeval second{1, 0};
        return static_cast<int>(syscall(SYS_setsockopt, fd, level, name, &second, sizeof second));
    }
    return static_cast<int>(syscall(SYS_setsockopt, fd, level, name, value, length));
}

namespace {

constexpr std::chrono::milliseconds kSilent{-1};

struct Outcome {
    int result;
    int32_t count;
    std::chrono::system_clock::duration waited; // from the request's arrival at the card to the return
};

// A card that answers the init at once and every 0x01 after the delay set, counted from the
// kernel time stamp of the request's arrival (kSilent: no answer).
class DelayingCard {
public:
    explicit DelayingCard(const char* address) : card(address) {
        card.OnRequest([this](FakeCard& self, const Received& r) {
            if (r.bytes.at(0) == 0xF0) {
                self.SendTo(r.from, {0xF0});
                return;
            }
            const auto wait = delay.load();
            if (wait == kSilent) {
                return;
            }
            std::this_thread::sleep_until(r.arrival + wait);
            self.SendTo(r.from, BytesFromHex("01 2A 00 00 00"));
        });
        EXPECT_EQ(Net_Init(address), 1);
    }

    // One Net_Get_Encoder with the card answering after `wait`; returns once the card is done.
    Outcome Call(std::chrono::milliseconds wait) {
        delay = wait;
        const std::size_t before = card.All().size();
        const std::size_t sent = replies;
        int32_t counts[3] = {-1, -1, -1};
        const int result = Net_Get_Encoder(counts);
        const auto returned = std::chrono::system_clock::now();
        const auto arrived = card.WaitFor(before + 1).at(before).arrival;
        if (wait != kSilent) {
            EXPECT_TRUE(card.WaitSent(sent + 1)); // the next call must not meet this reply's sleep
            replies = sent + 1;
        }
        return {result, counts[0], returned - arrived};
    }

    std::atomic<std::chrono::milliseconds> delay{kSilent};
    std::size_t replies = 1; // the init reply
    FakeCard card;
};

struct Case {
    const char* name;
    std::chrono::milliseconds reply; // after the request's arrival, or kSilent
    int result;
};

// A reply well inside the 50 ms is taken; one well after it, or none, fails the call, which has
// then waited 50 ms (+ scheduling), whatever the kernel's tick.
const Case kCases[] = {
    {"reply after 10 ms", 10ms, 1},
    {"reply after 100 ms", 100ms, 0},
    {"no reply", kSilent, 0},
};

void CheckDeadline(const char* address) {
    DelayingCard card(address);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Outcome o = card.Call(c.reply);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.count, c.result == 1 ? 0x2A : -1);
        if (c.result == 0) {
            EXPECT_GE(o.waited, 40ms) << "gave up before the 50 ms were over";
            // The reply after 100 ms shows a wait past the 50 ms (it would be taken); this bound,
            // loose for a loaded machine, catches a wait stretched to the coarse tick's second.
            EXPECT_LT(o.waited, 500ms) << "waited past the 50 ms";
        }
    }
}

TEST(NetDeadline, ReplyWaitEndsFiftyMillisecondsAfterTheRequest) {
    CheckDeadline("127.0.0.80");
}

TEST(NetDeadline, CoarseKernelTickDoesNotStretchTheReplyWait) {
    coarseTick = true;
    CheckDeadline("127.0.0.81");
}

} // namespace
