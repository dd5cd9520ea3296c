// Datagram request handling without the socket: size checks, command dispatch and the drop fault.
#include "udp_responder.h"

#include <cstring>

namespace cardsim {

// Checks one datagram, finds its command and runs it on the card. The length tests come first,
// because data[0] is read next and the later copy must fit the 32-byte request. The drop fault is
// asked only for known commands and before act, so a dropped request leaves the card unchanged.
std::optional<Datagram> Respond_Udp(const std::uint8_t* data, std::size_t length, const std::string& peer,
                                    CardModel& card, Faults& faults, Log& log) {
    if (length == 0) {
        log.Debug("udp %s: empty datagram, ignored", peer.c_str());
        return std::nullopt;
    }
    if (length > kDatagramSize) {
        log.Debug("udp %s: %zu-byte datagram (more than %zu), ignored", peer.c_str(), length, kDatagramSize);
        return std::nullopt;
    }
    const UdpCommand* command = Find_Udp_Command(data[0]);
    if (!command) {
        log.Debug("udp %s: unknown code 0x%02X (%zu bytes), ignored", peer.c_str(), data[0], length);
        return std::nullopt;
    }
    if (faults.Drop()) {
        log.Debug("udp %s: 0x%02X %s dropped (fault)", peer.c_str(), command->code, command->name);
        return std::nullopt;
    }
    UdpExchange x;
    std::memcpy(x.request.data(), data, length);
    command->act(card, x, log);
    log.Debug("udp %s: 0x%02X %s%s%s (%zu bytes)", peer.c_str(), command->code, command->name,
              x.detail.empty() ? "" : ": ", x.detail.c_str(), length);
    if (!command->replies) {
        return std::nullopt;
    }
    // The command functions fill the reply from byte 1 on; byte 0 repeats the code of the request
    // being answered.
    x.reply[0] = command->code;
    return x.reply;
}

} // namespace cardsim
