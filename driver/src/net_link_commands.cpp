// Net_Init, Net_Close and Net_ResetCard: the exports that open, close and reset the link.
#include "net_exchange.h"
#include "sarnel.h"

using namespace sarnel;

namespace {
constexpr std::uint8_t kInit = 0xF0;
constexpr std::uint8_t kReset = 0xFF;
} // namespace

int Net_Init(const char* address) {
    if (Link_Is_Open()) {
        Link_Close(); // the earlier socket and its start are not used again
    }
    if (Link_Open(address, kCardPort) != 0) {
        return 0;
    }
    Datagram reply;
    return Request_Reply(kInit, reply) ? 1 : 0;
}

int Net_Close(void) {
    return Link_Close();
}

int Net_ResetCard(void) {
    return Send_Request({kReset});
}
