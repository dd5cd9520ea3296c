// The UDP front end in-process on a hand-moved clock, spoken to by a raw socket client: exact
// reply bytes for the request-reply codes, the effects of the send-only codes, and the faults.
#include <gtest/gtest.h>

#include <memory>

#include "support/served_card.h"
#include "support/udp_client.h"
#include "tests/support/hex.h"
#include "udp_front_end.h"

using namespace cardsim;
using namespace cardsim_test;
using namespace sarnel_test;

namespace {

// Test addresses 127.0.0.100 to 127.0.0.109, one per test case.
struct UdpFrontEndTest : ::testing::Test, ServedCard {
    std::string address;
    std::unique_ptr<UdpFrontEnd> front;
    std::unique_ptr<UdpClient> client;

    void start(const std::string& a) {
        address = a;
        config.moving = false;
        config.probe_period = 1000; // presses at 500-900 ms
        config.search_time = 100;
        make_card();
        front = std::make_unique<UdpFrontEnd>(*card, *faults, log, address, kCardPort);
        loop->add(*front);
        client = std::make_unique<UdpClient>(address);
    }
    void at(Millis t) { clock.set(1000000 + t); }

    // Sends a request as given (no padding), serves it, and returns the reply if one comes.
    // A missing reply is awaited for 50 ms: the loop has already served the request by then.
    std::optional<Bytes> ask(const Bytes& request, int timeout_ms = 50) {
        client->send_to(address, kCardPort, request);
        loop->run_once(1000);
        return client->receive(timeout_ms);
    }
    // A request zero-filled to the 32 bytes the card takes.
    static Bytes datagram(Bytes request) {
        if (request.size() < 32) {
            request.resize(32, 0);
        }
        return request;
    }
    Bytes reply_to(const Bytes& request) {
        auto r = ask(datagram(request), 1000);
        return r ? *r : Bytes{};
    }
    void tell(const Bytes& request) { EXPECT_FALSE(ask(datagram(request))) << HexFromBytes(request); }
};

} // namespace

TEST_F(UdpFrontEndTest, RequestReplyCodesAnswerWithTheirLayouts) {
    start("127.0.0.100");
    struct Case {
        const char* setup_note;
        std::string request;
        std::string reply; // zero-filled to 32 bytes
    };
    tell(BytesFromHex("02 00 00 00 FB FF FF FF")); // X = -5
    tell(BytesFromHex("02 02 00 00 FF FF FF FF")); // Z = -1
    tell(BytesFromHex("0D 0A 14 1E 28 32"));       // light levels
    tell(BytesFromHex("10 03 01"));                // output 3 on
    tell(BytesFromHex("10 08 01"));                // output 8 on
    const Case cases[] = {
        {"init", "F0", "F0"},
        {"counts", "01", "01 FB FF FF FF 00 00 00 00 FF FF FF FF"},
        {"status", "07", "07 00 00 00 00"},
        {"latch values", "03", "03"},
        {"light", "0F", "0F 0A 14 1E 28 32"},
        {"outputs", "12", "12 84"},
        {"inputs", "13", "13 01 00"},
        {"firmware", "1F", "1F 12 21"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex(c.request))), HexFromBytes(BytesFromHex(c.reply, 32)))
            << c.setup_note;
    }
}

TEST_F(UdpFrontEndTest, StatusAndLatchFollowTheProbeAndSearches) {
    start("127.0.0.101");
    tell(BytesFromHex("02 00 00 00 E8 03 00 00")); // X = 1000
    tell(BytesFromHex("02 01 00 00 9C FF FF FF")); // Y = -100
    tell(BytesFromHex("0B 01"));                   // search Y: mark at 100 ms
    at(450);
    tell(BytesFromHex("0B 00")); // search X: mark at 550 ms, after the press at 500
    at(520);
    // Latch flags of X, Y, Z, probe active, search under way on X, mark found on Y.
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 17 21 00 00", 32)));
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("03"))),
              HexFromBytes(BytesFromHex("03 E8 03 00 00 00 00 00 00 00 00 00 00", 32)));
    at(1000); // released at 900 with X found at 550: the further values are the counts then
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 07 30 00 00", 32)));
    tell(BytesFromHex("08"));
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 00 30 00 00", 32)));
    tell(BytesFromHex("17 03")); // cancel all: found bits stay as they are
    tell(BytesFromHex("0B 02"));
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 00 34 00 00", 32)));
    tell(BytesFromHex("0B 04")); // selector 4 cancels
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 00 30 00 00", 32)));
}

TEST_F(UdpFrontEndTest, SendOnlyCodesActOnTheCard) {
    start("127.0.0.102");
    tell(BytesFromHex("05 01"));
    tell(BytesFromHex("06 02 01"));
    tell(BytesFromHex("06 05 01")); // no such axis: ignored
    tell(BytesFromHex("0E 01"));
    tell(BytesFromHex("11 A5"));
    tell(BytesFromHex("14 01 02"));
    tell(BytesFromHex("15 01 07"));
    tell(BytesFromHex("16"));
    tell(BytesFromHex("20 0A 00 00 07 FF FF FF 00 0A 00 00 01"));
    EXPECT_FALSE(ask(BytesFromHex("0C E8 03"))) << "3-byte debounce request";
    EXPECT_FALSE(ask(BytesFromHex("21 05"))) << "2-byte trigger mode request";
    const CardSettings& s = card->settings();
    EXPECT_EQ(s.trigger_logic, 1);
    EXPECT_EQ(s.ez[2].first, 1);
    EXPECT_EQ(s.ez[1].second, 7);
    EXPECT_EQ(s.led_mode, 1);
    EXPECT_EQ(card->outputs(), 0xA5);
    EXPECT_EQ(s.count_config, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(s.cls_resets, 1u);
    EXPECT_EQ(s.trigger_time, 1000);
    EXPECT_EQ(s.trigger_mode, 5);
    EXPECT_TRUE(card->network().changed);
    EXPECT_EQ(card->network().ip, (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
    EXPECT_EQ(card->network().mask, (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(card->network().gateway, (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
    // Output bits by number 1 to 8; numbers outside are ignored.
    tell(BytesFromHex("10 01 00"));
    tell(BytesFromHex("10 09 01"));
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("12"))), HexFromBytes(BytesFromHex("12 A4", 32)));
    tell(BytesFromHex("FF"));
    EXPECT_EQ(HexFromBytes(reply_to(BytesFromHex("12"))), HexFromBytes(BytesFromHex("12", 32)))
        << "reset clears the outputs";
}

TEST_F(UdpFrontEndTest, MalformedDatagramsGetNoReplyAndDoNothing) {
    start("127.0.0.103");
    EXPECT_FALSE(ask(Bytes{})) << "empty";
    EXPECT_FALSE(ask(BytesFromHex("04", 32))) << "unknown code";
    EXPECT_FALSE(ask(BytesFromHex("02 00 00 00 05", 33))) << "longer than 32 bytes";
    EXPECT_FALSE(ask(BytesFromHex("01", 64)));
    EXPECT_EQ(card->counts()[0], 0);
    // A short request reads as zeros beyond its end.
    auto r = ask(BytesFromHex("01"), 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(HexFromBytes(*r), HexFromBytes(BytesFromHex("01", 32)));
}

TEST_F(UdpFrontEndTest, RepliesGoToEachSendersPort) {
    start("127.0.0.104");
    UdpClient other(address);
    other.send_to(address, kCardPort, BytesFromHex("1F", 32));
    client->send_to(address, kCardPort, BytesFromHex("F0", 32));
    loop->run_once(1000);
    loop->run_once(0);
    auto mine = client->receive(1000);
    auto theirs = other.receive(1000);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ((*mine)[0], 0xF0);
    EXPECT_EQ((*theirs)[0], 0x1F);
}

TEST_F(UdpFrontEndTest, DroppedRequestsHaveNoEffect) {
    fault_config.drop = 1.0;
    start("127.0.0.105");
    EXPECT_FALSE(ask(BytesFromHex("F0", 32)));
    EXPECT_FALSE(ask(BytesFromHex("02 00 00 00 05", 32)));
    EXPECT_EQ(card->counts()[0], 0);
}

TEST_F(UdpFrontEndTest, DelayedRepliesLeaveWhenDueWithTheStateOfTheRequest) {
    fault_config.delay = 40;
    start("127.0.0.106");
    tell(BytesFromHex("02 00 00 00 07"));
    client->send_to(address, kCardPort, BytesFromHex("01", 32));
    loop->run_once(1000);
    EXPECT_EQ(front->deadline(), clock.now_ms() + 40);
    tell(BytesFromHex("02 00 00 00 08")); // after the request: not in its reply
    EXPECT_FALSE(client->receive(50));
    clock.advance(40);
    loop->run_once(1000);
    auto r = client->receive(1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(HexFromBytes(*r), HexFromBytes(BytesFromHex("01 07", 32)));
}

TEST(UdpFrontEndSetUp, RefusesAnAddressThatDoesNotParseOrIsTaken) {
    ManualClock clock;
    CardModel card(clock, CardConfig{});
    Faults faults(FaultConfig{});
    Log log(false);
    EXPECT_THROW(UdpFrontEnd(card, faults, log, "127.0.0.300", kCardPort), std::runtime_error);
    UdpFrontEnd first(card, faults, log, "127.0.0.107", kCardPort);
    EXPECT_EQ(first.where(), "127.0.0.107:4000");
    EXPECT_THROW(UdpFrontEnd(card, faults, log, "127.0.0.107", kCardPort), std::runtime_error);
}
