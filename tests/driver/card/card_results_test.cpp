// Each fault of a card, a link or an argument maps to its result, with nothing sent where it says so.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "tests/driver/card/card_fixture.h"
#include "tests/support/rs485_cardsim.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_fake_card.h"

using namespace sarnel_test;

namespace {

// Checks, through the driver's public calls, which result each bad URI, device, argument or link
// fault gives, and that a refused call puts nothing on the link. The helpers for URIs, texts,
// network settings and scaling run over tables with no card open. The other tests start a fake
// card or a simulator first and then call OpenCard, because opening sends an init request (0xF0)
// and fails if no reply comes. Tables hold the expected value beside the input, so a new case is
// usually a new row.
TEST(CardOpen, TextsThatAreNoCardAreInvalid) {
    for (const char* uri :
         {"", "udp:", "tcp:127.0.80.1", "udp:300.1.1.1", "udp:1.2.3", "udp:127.0.80.1:0",
          "udp:127.0.80.1:65536", "udp:127.0.80.1:x", "rs485:", "rs485:@115200", "rs485:/dev/ttyS0@fast",
          "UDP:127.0.80.1",
          // Numbers the resolver would take in other forms than dotted decimal.
          "udp:0x7f.0.210.1", "udp:0X7F.0.0.1", "udp:0x7f000001", "udp:0x7f", "udp:0x7f.1:4000",
          "udp:127.000.210.001", "udp:0177.0.0.1", "udp:127.1", "udp:2130706433"}) {
        int result = 0;
        const CardHandle card = OpenCard(uri, result);
        EXPECT_EQ(result, SARNEL_E_INVALID) << uri;
        EXPECT_EQ(card, nullptr) << uri;
        // The check that opens nothing must agree with the open, so a caller can judge a text
        // before using it.
        EXPECT_EQ(sarnel_uri_check(uri), SARNEL_E_INVALID) << uri;
    }
    for (const char* uri :
         {"udp:127.0.80.1", "udp:localhost:4001", "rs485:/dev/ttyUSB0", "rs485:/dev/ttyS0@9600"}) {
        // Just the form is judged here. Port and rate may be left out, and a host name passes
        // where odd number forms do not.
        EXPECT_EQ(sarnel_uri_check(uri), SARNEL_OK) << uri;
    }
    sarnel_card* card = nullptr;
    EXPECT_EQ(sarnel_open(nullptr, &card), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_open("udp:127.0.80.1", nullptr), SARNEL_E_INVALID);
    // The URI is good, so the -1 in the second field alone must cause the refusal.
    const sarnel_options negative{sizeof(sarnel_options), -1, 0, nullptr, nullptr};
    EXPECT_EQ(sarnel_open_with("udp:127.0.80.1", &negative, &card), SARNEL_E_INVALID);
}

TEST(CardOpen, DevicesThatCannotBeUsedSayWhy) {
    const TempDir dir;
    const std::string fifo = dir.File("fifo");
    // A FIFO exists under its path but is no terminal, so it must give another result than the
    // missing file does.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Rs485Cardsim sim;
    ASSERT_FALSE(sim.Link().empty());
    int result = 0;
    // This handle has to live through the whole table: its hold on the link is what makes the last
    // row busy.
    const CardHandle holder = OpenCard("rs485:" + sim.Link(), result);
    ASSERT_EQ(result, SARNEL_OK);
    EXPECT_EQ(sarnel_open_errno(), 0);
    // The open named no timeout, so the card uses the one that follows from its link, and the URI
    // alone must yield the same number.
    EXPECT_EQ(sarnel_uri_timeout(sarnel_uri(holder.get())), sarnel_timeout(holder.get()));
    EXPECT_EQ(sarnel_uri_timeout("tcp:1.2.3.4"), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_uri_timeout(nullptr), SARNEL_E_INVALID);

    // The OS's reason comes with each.
    const struct {
        std::string uri;
        int expected;
        int osError;
    } cases[] = {
        {"rs485:" + dir.File("missing"), SARNEL_E_OPEN, ENOENT},
        {"rs485:/dev/null", SARNEL_E_NOT_SERIAL, ENOTTY},
        {"rs485:" + fifo, SARNEL_E_NOT_SERIAL, ENOTTY},
        {"rs485:" + sim.Link(), SARNEL_E_BUSY, EWOULDBLOCK}, // held by the first card of this process
    };
    for (const auto& c : cases) {
        const CardHandle card = OpenCard(c.uri, result);
        EXPECT_EQ(result, c.expected) << c.uri;
        EXPECT_EQ(card, nullptr) << c.uri;
        EXPECT_EQ(sarnel_open_errno(), c.osError) << c.uri << ": " << std::strerror(sarnel_open_errno());
    }
    // Each thread its own; an open for another reason, or one that succeeds, has none.
    int other = -1;
    // A new thread has opened nothing, so it must read 0 although this thread still holds
    // EWOULDBLOCK from the last row. The join comes before `other` is read, and the -1 it started
    // with shows that the thread really wrote it.
    std::thread([&] { other = sarnel_open_errno(); }).join();
    EXPECT_EQ(other, 0);
    // This text is refused before any device is tried, and that must clear the EWOULDBLOCK left by
    // the table. The missing device afterwards shows that a reason is recorded again.
    EXPECT_EQ(OpenCard("udp:300.1.1.1", result), nullptr);
    EXPECT_EQ(sarnel_open_errno(), 0);
    EXPECT_EQ(OpenCard("rs485:" + dir.File("missing"), result), nullptr);
    EXPECT_EQ(sarnel_open_errno(), ENOENT);
}

TEST(CardResults, EachCodeHasItsOwnText) {
    std::set<std::string> texts;
    // The walk relies on the codes being consecutive integers, falling from SARNEL_OK to
    // SARNEL_E_PENDING. A new code below SARNEL_E_PENDING needs this bound moved, or its text goes
    // unchecked.
    for (int code = SARNEL_OK; code >= SARNEL_E_PENDING; --code) {
        const char* text = sarnel_strerror(code);
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(texts.insert(text).second) << code << ": " << text;
    }
    // -13 and 42 are both outside the codes and share one fallback text. The next check shows that
    // no real code falls through to it, so giving -13 a meaning means choosing another number
    // here.
    EXPECT_STREQ(sarnel_strerror(-13), sarnel_strerror(42));
    EXPECT_EQ(texts.count(sarnel_strerror(42)), 0u);
}

TEST(CardResults, EveryVersionByteHasOneTextOfItsTwoNibbles) {
    // The high nibble comes first and both are written in decimal: 0x1A is 1 and 10, so "1.10",
    // while 0xA1 is "10.1". The longest text is "15.15", which takes six bytes with its
    // terminator.
    const struct {
        std::uint8_t byte;
        const char* text;
    } cases[] = {{0x00, "0.0"},  {0x12, "1.2"},  {0x1A, "1.10"},
                 {0xA1, "10.1"}, {0x9F, "9.15"}, {0xFF, "15.15"}};
    for (const auto& c : cases) {
        char text[SARNEL_VERSION_TEXT_SIZE];
        ASSERT_EQ(sarnel_version_text(c.byte, text, sizeof text), SARNEL_OK);
        EXPECT_STREQ(text, c.text);
    }
    // Every byte reads back as its nibbles.
    for (int byte = 0; byte < 256; ++byte) {
        char text[SARNEL_VERSION_TEXT_SIZE];
        ASSERT_EQ(sarnel_version_text(static_cast<std::uint8_t>(byte), text, sizeof text), SARNEL_OK);
        // 99 is no nibble value, so a number that was not read cannot pass for a right one.
        unsigned major = 99;
        unsigned minor = 99;
        char end = 0;
        // The trailing %c catches anything after the second number: "9.15" converts two fields,
        // "9.15x" would convert three. Then 9 * 16 + 15 = 159, which is 0x9F again.
        ASSERT_EQ(std::sscanf(text, "%u.%u%c", &major, &minor, &end), 2) << text;
        EXPECT_EQ(major * 16 + minor, static_cast<unsigned>(byte)) << text;
    }
    // One byte less than the constant must be refused whatever the value, so a caller's buffer
    // cannot work for some versions and fail for others. The 'x' makes the later check for an
    // empty text mean something.
    char small[SARNEL_VERSION_TEXT_SIZE - 1] = {'x'};
    EXPECT_EQ(sarnel_version_text(0x11, small, sizeof small), SARNEL_E_INVALID) << "even where 1.1 would fit";
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(sarnel_version_text(0x11, nullptr, SARNEL_VERSION_TEXT_SIZE), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_version_text(0x11, small, 0), SARNEL_E_INVALID);
}

TEST(CardNetwork, SettingsThatCannotWorkTogetherAreRefused) {
    const struct {
        std::array<std::uint8_t, 4> ip, mask, gateway;
        int expected;
    } cases[] = {
        {{192, 168, 1, 50}, {255, 255, 255, 0}, {192, 168, 1, 1}, SARNEL_OK},
        {{10, 0, 0, 2}, {255, 0, 0, 0}, {10, 200, 0, 1}, SARNEL_OK},
        {{192, 168, 1, 50}, {255, 255, 255, 254}, {192, 168, 1, 51}, SARNEL_OK}, // a /31 link
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, SARNEL_E_INVALID},
        {{192, 168, 1, 50}, {255, 0, 255, 0}, {192, 168, 1, 1}, SARNEL_E_INVALID}, // mask with a hole
        {{255, 255, 255, 255}, {255, 255, 255, 0}, {192, 168, 1, 1}, SARNEL_E_INVALID},
        {{224, 0, 0, 5}, {255, 255, 255, 0}, {224, 0, 0, 1}, SARNEL_E_INVALID},       // multicast
        {{192, 168, 1, 255}, {255, 255, 255, 0}, {192, 168, 1, 1}, SARNEL_E_INVALID}, // the broadcast
        {{192, 168, 1, 0}, {255, 255, 255, 0}, {192, 168, 1, 1}, SARNEL_E_INVALID},   // the network
        {{192, 168, 1, 50}, {255, 255, 255, 0}, {192, 168, 2, 1}, SARNEL_E_INVALID},  // gateway outside
        {{192, 168, 1, 50}, {255, 255, 255, 0}, {192, 168, 1, 255}, SARNEL_E_INVALID},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sarnel_check_network(c.ip.data(), c.mask.data(), c.gateway.data()), c.expected)
            << int{c.ip[0]} << "." << int{c.ip[1]} << "." << int{c.ip[2]} << "." << int{c.ip[3]};
    }
    FakeCard fake("127.0.80.4");
    Bytes init(32, 0);
    init[0] = 0xF0;
    // Only the init is given an answer, so a good setting must return SARNEL_OK without needing a
    // reply.
    fake.Answer(0xF0, init);
    int result = 0;
    const CardHandle card = OpenCard("udp:127.0.80.4", result);
    ASSERT_EQ(result, SARNEL_OK);
    // The same table now goes through an open card, which must judge the settings before sending.
    // The count below follows from it: one init and three good rows make 4.
    for (const auto& c : cases) {
        EXPECT_EQ(sarnel_set_network(card.get(), c.ip.data(), c.mask.data(), c.gateway.data()), c.expected);
    }
    const auto received = fake.WaitFor(4);
    ASSERT_EQ(received.size(), 4u) << "the init and the three good settings only";
    // Index 0 is the init, so index 1 is the first row: code 0x20, then address, mask and gateway
    // with four bytes each, 13 in all. C0 A8 01 32 is 192.168.1.50.
    EXPECT_EQ(HexFromBytes(Bytes(received[1].bytes.begin(), received[1].bytes.begin() + 13)),
              "20 C0 A8 01 32 FF FF FF 00 C0 A8 01 01");
}

TEST(CardScales, CountsInMillimetresAtEachResolution) {
    // A count is worth `resolution` ten-thousandths of a millimetre: 1068 * 5 / 10000 = 0.534.
    // INT32_MIN * 50 does not fit in 32 bits, so the product needs a wider type. Resolution 3 is
    // not a listed one and gives 0.0 instead of a scaled value.
    const struct {
        std::int32_t counts;
        int resolution;
        double mm;
    } cases[] = {
        {1068, 5, 0.534},
        {-3, 50, -0.015},
        {INT32_MAX, 1, 214748.3647},
        {INT32_MIN, 50, -10737418.24},
        {100, 20, 0.2},
        {7, 10, 0.007},
        {1000, 3, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(sarnel_counts_to_mm(c.counts, c.resolution), c.mm)
            << c.counts << " at " << c.resolution;
    }
    for (int r = -1; r <= 60; ++r) {
        const bool listed = r == 1 || r == 5 || r == 10 || r == 20 || r == 50;
        EXPECT_EQ(sarnel_resolution_valid(r), listed ? 1 : 0) << r;
    }
}

TEST(CardUri, PeerDeviceAndRateOfTheLinks) {
    EXPECT_EQ(sarnel_uri_max_rate("udp:127.0.80.5"), 2000);
    const int fast = sarnel_uri_max_rate("rs485:/dev/ttyUSB0@921600");
    const int slow = sarnel_uri_max_rate("rs485:/dev/ttyUSB0");
    // The serial rate is held between bounds, not pinned to a number. Together with the checks
    // below, it puts the default baud rate between 9600 and 921600.
    EXPECT_GT(slow, 50);
    EXPECT_LT(slow, 120);
    EXPECT_GT(fast, slow);
    EXPECT_LT(sarnel_uri_max_rate("rs485:/dev/ttyUSB0@9600"), slow);
    EXPECT_EQ(sarnel_uri_max_rate("tcp:x"), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_uri_max_rate(nullptr), SARNEL_E_INVALID);
    EXPECT_EQ(sarnel_uri_link("udp:x"), SARNEL_LINK_UDP);
    EXPECT_EQ(sarnel_uri_link("rs485:/dev/x"), SARNEL_LINK_RS485);
    // An unknown scheme gives 0 here, not SARNEL_E_INVALID as from the other URI calls.
    EXPECT_EQ(sarnel_uri_link("serial:/dev/x"), 0);
    // Sixteen bytes hold "/dev/ttyS1" with room to spare, but the longer name below needs 24 with
    // its terminator and must be refused, not cut short.
    char device[16];
    std::uint32_t baud = 0;
    ASSERT_EQ(sarnel_uri_device("rs485:/dev/ttyS1@9600", device, sizeof device, &baud), SARNEL_OK);
    EXPECT_STREQ(device, "/dev/ttyS1");
    EXPECT_EQ(baud, 9600u);
    EXPECT_EQ(sarnel_uri_device("rs485:/dev/a-long-device-name", device, sizeof device, &baud),
              SARNEL_E_INVALID);
    std::uint8_t peer[4] = {};
    std::uint16_t peerPort = 0;
    ASSERT_EQ(sarnel_uri_peer("udp:127.0.80.7:4001", peer, &peerPort), SARNEL_OK);
    EXPECT_EQ(HexFromBytes(Bytes(peer, peer + 4)), "7F 00 50 07");
    EXPECT_EQ(peerPort, 4001);
    EXPECT_EQ(sarnel_uri_peer("rs485:/dev/x", peer, &peerPort), SARNEL_E_INVALID);

    FakeCard fake("127.0.80.6", 4100);
    Bytes init(32, 0);
    init[0] = 0xF0;
    fake.Answer(0xF0, init);
    int result = 0;
    const CardHandle card = OpenCard("udp:127.0.80.6:4100", result);
    ASSERT_EQ(result, SARNEL_OK);
    std::uint8_t address[4] = {};
    std::uint16_t port = 0;
    ASSERT_EQ(sarnel_udp_peer(card.get(), address, &port), SARNEL_OK);
    EXPECT_EQ(HexFromBytes(Bytes(address, address + 4)), "7F 00 50 06");
    EXPECT_EQ(port, 4100);
    // A UDP card has no device, and the answer is an empty text. A null pointer would fail this
    // check.
    EXPECT_STREQ(sarnel_device(card.get()), "");
    EXPECT_EQ(sarnel_max_rate(card.get()), 2000);
}

// A fault of the simulator, the call that meets it, and the result it must give.
struct FaultCase {
    const char* name;
    std::vector<std::string> simArgs;
    // A plain function pointer, so the calls below are free functions that keep their outputs in
    // locals and hand back just the result.
    int (*call)(sarnel_card*);
    int expected;
};

int ReadPositions(sarnel_card* card) {
    std::int32_t counts[3];
    return sarnel_read_positions(card, counts);
}
int Preset(sarnel_card* card) {
    return sarnel_preset(card, SARNEL_AXIS_Y, 5);
}
int Cancel(sarnel_card* card) {
    return sarnel_cancel_search(card, SARNEL_AXIS_ALL);
}
int Firmware(sarnel_card* card) {
    std::uint8_t arm = 0;
    std::uint8_t fpga = 0;
    return sarnel_read_firmware(card, &arm, &fpga);
}

TEST(CardResults, Rs485FaultsMapToTheirResults) {
    const FaultCase cases[] = {
        {"bad check byte", {"--corrupt", "1"}, ReadPositions, SARNEL_E_CHECK},
        {"error notice", {"--notice", "1"}, ReadPositions, SARNEL_E_CHECK},
        {"refusal", {"--refuse", "1"}, Preset, SARNEL_E_REFUSED},
        {"no cancel over RS485", {"--verbose"}, Cancel, SARNEL_E_UNSUPPORTED},
        {"no firmware over RS485", {"--verbose"}, Firmware, SARNEL_E_UNSUPPORTED},
        {"no reply", {"--delay", "400"}, ReadPositions, SARNEL_E_TIMEOUT},
    };
    for (const auto& c : cases) {
        // Each row gets a simulator of its own, so a fault cannot carry over into the next.
        Rs485Cardsim faulty(c.simArgs);
        ASSERT_FALSE(faulty.Link().empty());
        int result = 0;
        // The timeout of 300 lies below the 400 of the "no reply" row, so that reply comes too
        // late.
        const CardHandle card = OpenCard("rs485:" + faulty.Link(), result, 300);
        if (result != SARNEL_OK) {
            // A fault on every reply already hits the init request of the open, with the same result.
            EXPECT_EQ(result, c.expected) << c.name;
            EXPECT_EQ(card, nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(c.call(card.get()), c.expected) << c.name;
        if (c.expected == SARNEL_E_UNSUPPORTED) {
            const std::string log = faulty.Process().Log();
            // First and last "0x" are at the same place when a single request was logged. These
            // rows pass --verbose for the sake of this log.
            EXPECT_EQ(log.find("0x"), log.rfind("0x")) << "only the init went out: " << log;
        }
    }
}

TEST(CardResults, UdpFaultsMapToTheirResults) {
    // Nothing answers at this address: the open itself times out.
    int result = 0;
    CardHandle card = OpenCard("udp:127.0.80.2", result, 20);
    EXPECT_EQ(result, SARNEL_E_TIMEOUT);
    EXPECT_EQ(card, nullptr);

    UdpCardsim sim("127.0.80.3", {"--verbose"});
    ASSERT_TRUE(sim.Listening());
    card = OpenCard(sim.Uri(), result);
    ASSERT_EQ(result, SARNEL_OK);
    EXPECT_EQ(sarnel_link(card.get()), SARNEL_LINK_UDP);
    EXPECT_STREQ(sarnel_uri(card.get()), "udp:127.0.80.3");
    std::uint32_t status = 0;
    std::uint16_t inputs = 0;
    std::uint8_t outputs = 0;
    // The calls run while the table is being built, in row order and on the one open card. The
    // loop below just compares the stored results.
    const struct {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"axis 3 preset", sarnel_preset(card.get(), 3, 1), SARNEL_E_INVALID},
        {"output 0", sarnel_write_output(card.get(), 0, 1), SARNEL_E_INVALID},
        {"output 9", sarnel_write_output(card.get(), 9, 1), SARNEL_E_INVALID},
        {"debounce 1001", sarnel_set_debounce(card.get(), 1001), SARNEL_E_INVALID},
        {"led 2", sarnel_set_led(card.get(), 2), SARNEL_E_INVALID},
        {"null status", sarnel_read_status(card.get(), nullptr), SARNEL_E_INVALID},
        {"multi over UDP", sarnel_read_multi(card.get(), &status, &inputs, &outputs, nullptr),
         SARNEL_E_UNSUPPORTED},
        {"EZ settings over UDP", sarnel_set_ez_settings(card.get(), 0, 1, 1), SARNEL_E_UNSUPPORTED},
        {"null card", sarnel_read_status(nullptr, &status), SARNEL_E_INVALID},
        {"timeout too long", sarnel_set_timeout(card.get(), 60001), SARNEL_E_INVALID},
        {"negative retries", sarnel_set_retries(card.get(), -1), SARNEL_E_INVALID},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, c.expected) << c.name;
    }
    // Only the init request reached the card.
    EXPECT_TRUE(sim.Process().WaitLog("0xF0 init"));
    // The search starts four characters on, past the "0xF0" itself, so any hit would be a second
    // request.
    EXPECT_EQ(sim.Process().Log().find("0x", sim.Process().Log().find("0xF0") + 4), std::string::npos)
        << sim.Process().Log();
    // The refused 60001 must leave the timeout as it was: 50, the same as the URI alone gives.
    EXPECT_EQ(sarnel_timeout(card.get()), 50);
    EXPECT_EQ(sarnel_uri_timeout(sarnel_uri(card.get())), 50);
}

} // namespace
