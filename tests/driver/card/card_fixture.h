// Cards for the card API's tests: an owning handle, and a simulator on an address of the test's own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sarnel_card.h"
#include "tests/support/cardsim_process.h"

namespace sarnel_test {

struct CardCloser {
    void operator()(sarnel_card* card) const { sarnel_close(card); }
};
using CardHandle = std::unique_ptr<sarnel_card, CardCloser>;

// Opens `uri` with the given options; the result in `result`, the card (or null).
inline CardHandle OpenCard(const std::string& uri, int& result, int timeoutMs = 0, int retries = 0,
                           sarnel_trace_fn trace = nullptr, void* traceUser = nullptr) {
    sarnel_options options{sizeof(sarnel_options), timeoutMs, retries, trace, traceUser};
    sarnel_card* card = nullptr;
    result = sarnel_open_with(uri.c_str(), &options, &card);
    return CardHandle(card);
}

// sarnel-cardsim answering UDP on `address` with the extra arguments; Uri() is its card.
class UdpCardsim {
public:
    explicit UdpCardsim(const std::string& address, const std::vector<std::string>& extra = {})
        : uri("udp:" + address) {
        std::vector<std::string> args{"--udp", address};
        args.insert(args.end(), extra.begin(), extra.end());
        process.Start(args);
        listening = !process.WaitListening().empty();
    }
    const std::string& Uri() const { return uri; }
    bool Listening() const { return listening; }
    CardsimProcess& Process() { return process; }

private:
    std::string uri;
    CardsimProcess process;
    bool listening = false;
};

} // namespace sarnel_test
