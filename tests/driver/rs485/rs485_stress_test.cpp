// Thousands of exchanges: the receiver files while the caller consumes; no reply lost or doubled.
#include "le_bytes.h"
#include "line_fixture.h"

namespace rs485_test {
namespace {

using Stress = Line;

TEST_F(Stress, EveryCallGetsItsOwnReplyOverThousandsOfExchanges) {
    constexpr int kCalls = 2000;
    // Each reply carries the number of the request it answers, so a reply given to the wrong
    // call, given twice, or lost shows at once.
    std::atomic<std::uint32_t> served{0};
    card.Serve([&](const Bytes& request) {
        const std::uint32_t n = served++;
        Bytes payload(12, 0);
        sarnel::Put_U32(payload.data(), n);
        sarnel::Put_U32(payload.data() + 4, ~n);
        sarnel::Put_U32(payload.data() + 8, n * 3);
        return std::vector<Step>{{0ms, Reply(request[1], payload)}};
    });
    int wrong = 0;
    for (int call = 0; call < kCalls; ++call) {
        const std::uint32_t n = static_cast<std::uint32_t>(call);
        if (call % 2 == 0) {
            std::int32_t counts[3] = {};
            ASSERT_EQ(RS485_Get_Encoder(counts), 1) << "call " << call;
            wrong += static_cast<std::uint32_t>(counts[0]) != n ||
                     static_cast<std::uint32_t>(counts[1]) != ~n ||
                     static_cast<std::uint32_t>(counts[2]) != n * 3;
        } else {
            std::uint16_t inputs = 0;
            ASSERT_EQ(RS485_Read_InPort(&inputs), 1) << "call " << call;
            wrong += inputs != static_cast<std::uint16_t>(n);
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(served.load(), static_cast<std::uint32_t>(kCalls));
    EXPECT_EQ(Slots().received.load(), 0u);
}

} // namespace
} // namespace rs485_test
