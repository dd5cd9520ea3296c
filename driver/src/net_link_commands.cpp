// Net_Init, Net_Close and Net_ResetCard: the exports that open, close and reset the link.
#include "net_commands.h"
#include "net_exchange.h"
#include "sarnel.h"

namespace sarnel {

namespace {
constexpr std::uint8_t kInit = 0xF0;
constexpr std::uint8_t kReset = 0xFF;
} // namespace

int Udp_Init(NetLink& link) {
    Datagram reply;
    return Request_Reply(link, kInit, reply);
}

int Udp_Reset_Card(NetLink& link) {
    return Send_Request(link, {kReset});
}

} // namespace sarnel

using namespace sarnel;

int Net_Init(const char* address) {
    NetLink& link = Net_Link_Record();
    if (Link_Is_Open(link)) {
        Link_Close(link); // the earlier socket and its start are not used again
    }
    if (Link_Open(link, address, kCardPort) != 0) {
        return 0;
    }
    return Flat_Result(Udp_Init(link));
}

int Net_Close(void) {
    return Link_Close(Net_Link_Record());
}

int Net_ResetCard(void) {
    return Flat_Result(Udp_Reset_Card(Net_Link_Record()));
}
