// Feeds arbitrary datagrams of 0 to 64 bytes to the simulated card's UDP request handling. Two cards
// run side by side: one gets each datagram as it came, the other the same request padded with zeros
// to 32 bytes (and nothing for an empty or oversized one); their replies must agree, so a short
// request reads as zeros beyond its end and an ignored one leaves no trace. Replies are 32 bytes, only
// for a known request-reply code, and start with that code.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "card_model.h"
#include "faults.h"
#include "fuzz_check.h"
#include "sim_fake_clock.h"
#include "sim_fuzz_card.h"
#include "sim_log.h"
#include "udp_commands.h"
#include "udp_responder.h"

using namespace cardsim;

// Input: a byte whose low two bits give the drop chance (0, 0, 1/2, 1) and whose bit 2 moves the
// scales, a seed byte, then datagrams: a control byte c (the length is c % 65; first the clock moves
// by 0, 1, 50 or 1000 ms as c / 65 is 0-3) and the datagram's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    constexpr Millis kSteps[] = {0, 1, 50, 1000};
    FaultConfig config;
    config.drop = kFuzzChances[data[0] & 3];
    config.seed = data[1];
    config.seeded = true;
    FakeClock clock;
    Log log(true, NullFile());
    CardModel card(clock, FuzzCardConfig((data[0] & 4) != 0));
    CardModel twin(clock, FuzzCardConfig((data[0] & 4) != 0));
    Faults faults(config);
    Faults twinFaults(config);
    const std::string peer = "127.0.0.1:40000";

    std::size_t at = 2;
    while (at < size) {
        const std::uint8_t control = data[at++];
        clock.now += kSteps[control / 65 % 4];
        std::size_t length = control % 65;
        if (length > size - at) {
            length = size - at;
        }
        const std::uint8_t* datagram = data + at;
        at += length;

        const std::optional<Datagram> reply = Respond_Udp(datagram, length, peer, card, faults, log);
        if (length == 0 || length > kDatagramSize) {
            Require(!reply);
            continue;
        }
        Datagram padded{};
        for (std::size_t i = 0; i < length; ++i) {
            padded[i] = datagram[i];
        }
        const std::optional<Datagram> twinReply =
            Respond_Udp(padded.data(), padded.size(), peer, twin, twinFaults, log);
        Require(reply.has_value() == twinReply.has_value());
        if (reply) {
            Require(*reply == *twinReply);
        }

        const UdpCommand* command = Find_Udp_Command(datagram[0]);
        if (!command || !command->replies) {
            Require(!reply);
            continue;
        }
        if (config.drop <= 0.0) {
            Require(reply.has_value());
        }
        if (config.drop >= 1.0) {
            Require(!reply);
        }
        if (reply) {
            Require(reply->size() == kDatagramSize);
            Require((*reply)[0] == command->code);
        }
    }
    return 0;
}
