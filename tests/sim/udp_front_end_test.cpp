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

    void Start(const std::string& a) {
        address = a;
        config.moving = false;
        config.probePeriod = 1000; // presses at 500-900 ms
        config.searchTime = 100;
        Make_Card();
        front = std::make_unique<UdpFrontEnd>(*card, *faults, log, address, kCardPort);
        loop->Add(*front);
        client = std::make_unique<UdpClient>(address);
    }
    void At(Millis t) { clock.Set(1000000 + t); }

    // Sends a request as given (no padding), serves it, and returns the reply if one comes.
    // A missing reply is awaited for 50 ms: the loop has already served the request by then.
    std::optional<Bytes> Ask(const Bytes& request, int timeoutMs = 50) {
        client->Send_To(address, kCardPort, request);
        loop->Run_Once(1000);
        return client->Receive(timeoutMs);
    }
    // A request zero-filled to the 32 bytes the card takes.
    static Bytes Datagram(Bytes request) {
        if (request.size() < 32) {
            request.resize(32, 0);
        }
        return request;
    }
    Bytes Reply_To(const Bytes& request) {
        auto r = Ask(Datagram(request), 1000);
        return r ? *r : Bytes{};
    }
    void Tell(const Bytes& request) { EXPECT_FALSE(Ask(Datagram(request))) << HexFromBytes(request); }
};

} // namespace

TEST_F(UdpFrontEndTest, RequestReplyCodesAnswerWithTheirLayouts) {
    Start("127.0.0.100");
    struct Case {
        const char* setupNote;
        std::string request;
        std::string reply; // zero-filled to 32 bytes
    };
    Tell(BytesFromHex("02 00 00 00 FB FF FF FF")); // X = -5
    Tell(BytesFromHex("02 02 00 00 FF FF FF FF")); // Z = -1
    Tell(BytesFromHex("0D 0A 14 1E 28 32"));       // light levels
    Tell(BytesFromHex("10 03 01"));                // output 3 on
    Tell(BytesFromHex("10 08 01"));                // output 8 on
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
        EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex(c.request))), HexFromBytes(BytesFromHex(c.reply, 32)))
            << c.setupNote;
    }
}

TEST_F(UdpFrontEndTest, StatusAndLatchFollowTheProbeAndSearches) {
    Start("127.0.0.101");
    Tell(BytesFromHex("02 00 00 00 E8 03 00 00")); // X = 1000
    Tell(BytesFromHex("02 01 00 00 9C FF FF FF")); // Y = -100
    Tell(BytesFromHex("0B 01"));                   // search Y: mark at 100 ms
    At(450);
    Tell(BytesFromHex("0B 00")); // search X: mark at 550 ms, after the press at 500
    At(520);
    // Latch flags of X, Y, Z, probe active, search under way on X, mark found on Y.
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 17 21 00 00", 32)));
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("03"))),
              HexFromBytes(BytesFromHex("03 E8 03 00 00 00 00 00 00 00 00 00 00", 32)));
    At(1000); // released at 900 with X found at 550: the further values are the counts then
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 07 30 00 00", 32)));
    Tell(BytesFromHex("08"));
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 00 30 00 00", 32)));
    Tell(BytesFromHex("17 03")); // cancel all: found bits stay as they are
    Tell(BytesFromHex("0B 02"));
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 00 34 00 00", 32)));
    Tell(BytesFromHex("0B 04")); // selector 4 cancels
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("07"))), HexFromBytes(BytesFromHex("07 00 30 00 00", 32)));
}

TEST_F(UdpFrontEndTest, SendOnlyCodesActOnTheCard) {
    Start("127.0.0.102");
    Tell(BytesFromHex("05 01"));
    Tell(BytesFromHex("06 02 01"));
    Tell(BytesFromHex("06 05 01")); // no such axis: ignored
    Tell(BytesFromHex("0E 01"));
    Tell(BytesFromHex("11 A5"));
    Tell(BytesFromHex("14 01 02"));
    Tell(BytesFromHex("15 01 07"));
    Tell(BytesFromHex("16"));
    Tell(BytesFromHex("20 0A 00 00 07 FF FF FF 00 0A 00 00 01"));
    EXPECT_FALSE(Ask(BytesFromHex("0C E8 03"))) << "3-byte debounce request";
    EXPECT_FALSE(Ask(BytesFromHex("21 05"))) << "2-byte trigger mode request";
    const CardSettings& s = card->Settings();
    EXPECT_EQ(s.triggerLogic, 1);
    EXPECT_EQ(s.ez[2].first, 1);
    EXPECT_EQ(s.ez[1].second, 7);
    EXPECT_EQ(s.ledMode, 1);
    EXPECT_EQ(card->Outputs(), 0xA5);
    EXPECT_EQ(s.countConfig, (std::array<std::uint8_t, 2>{1, 2}));
    EXPECT_EQ(s.clsResets, 1u);
    EXPECT_EQ(s.triggerTime, 1000);
    EXPECT_EQ(s.triggerMode, 5);
    EXPECT_TRUE(card->Network().changed);
    EXPECT_EQ(card->Network().ip, (std::array<std::uint8_t, 4>{10, 0, 0, 7}));
    EXPECT_EQ(card->Network().mask, (std::array<std::uint8_t, 4>{255, 255, 255, 0}));
    EXPECT_EQ(card->Network().gateway, (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
    // Output bits by number 1 to 8; numbers outside are ignored.
    Tell(BytesFromHex("10 01 00"));
    Tell(BytesFromHex("10 09 01"));
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("12"))), HexFromBytes(BytesFromHex("12 A4", 32)));
    Tell(BytesFromHex("FF"));
    EXPECT_EQ(HexFromBytes(Reply_To(BytesFromHex("12"))), HexFromBytes(BytesFromHex("12", 32)))
        << "reset clears the outputs";
}

TEST_F(UdpFrontEndTest, MalformedDatagramsGetNoReplyAndDoNothing) {
    Start("127.0.0.103");
    EXPECT_FALSE(Ask(Bytes{})) << "empty";
    EXPECT_FALSE(Ask(BytesFromHex("04", 32))) << "unknown code";
    EXPECT_FALSE(Ask(BytesFromHex("02 00 00 00 05", 33))) << "longer than 32 bytes";
    EXPECT_FALSE(Ask(BytesFromHex("01", 64)));
    EXPECT_EQ(card->Current_Counts()[0], 0);
    // A short request reads as zeros beyond its end.
    auto r = Ask(BytesFromHex("01"), 1000);
    ASSERT_TRUE(r);
    EXPECT_EQ(HexFromBytes(*r), HexFromBytes(BytesFromHex("01", 32)));
}

TEST_F(UdpFrontEndTest, RepliesGoToEachSendersPort) {
    Start("127.0.0.104");
    UdpClient other(address);
    other.Send_To(address, kCardPort, BytesFromHex("1F", 32));
    client->Send_To(address, kCardPort, BytesFromHex("F0", 32));
    loop->Run_Once(1000);
    loop->Run_Once(0);
    auto mine = client->Receive(1000);
    auto theirs = other.Receive(1000);
    ASSERT_TRUE(mine && theirs);
    EXPECT_EQ((*mine)[0], 0xF0);
    EXPECT_EQ((*theirs)[0], 0x1F);
}

TEST_F(UdpFrontEndTest, DroppedRequestsHaveNoEffect) {
    faultConfig.drop = 1.0;
    Start("127.0.0.105");
    EXPECT_FALSE(Ask(BytesFromHex("F0", 32)));
    EXPECT_FALSE(Ask(BytesFromHex("02 00 00 00 05", 32)));
    EXPECT_EQ(card->Current_Counts()[0], 0);
}

TEST_F(UdpFrontEndTest, DelayedRepliesLeaveWhenDueWithTheStateOfTheRequest) {
    faultConfig.delay = 40;
    Start("127.0.0.106");
    Tell(BytesFromHex("02 00 00 00 07"));
    client->Send_To(address, kCardPort, BytesFromHex("01", 32));
    loop->Run_Once(1000);
    EXPECT_EQ(front->Deadline(), clock.Now_Ms() + 40);
    Tell(BytesFromHex("02 00 00 00 08")); // after the request: not in its reply
    EXPECT_FALSE(client->Receive(50));
    clock.Advance(40);
    loop->Run_Once(1000);
    auto r = client->Receive(1000);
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
    EXPECT_EQ(first.Where(), "127.0.0.107:4000");
    EXPECT_THROW(UdpFrontEnd(card, faults, log, "127.0.0.107", kCardPort), std::runtime_error);
}
