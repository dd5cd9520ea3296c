// The card object of sarnel_card.h: its link (a UDP link or an RS485 link of its own), lock,
// settings and probe state; the guard every call on it goes through.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "card_split.h"
#include "net_link.h"
#include "rs485_command_table.h"
#include "rs485_link.h"
#include "sarnel.h"
#include "sarnel_card.h"

struct sarnel_card {
    std::mutex lock;
    std::string uri;
    int link = 0; // SARNEL_LINK_UDP or SARNEL_LINK_RS485
    sarnel::NetLink net;
    std::unique_ptr<sarnel::Rs485Link> rs;
    unsigned generation = 0;   // the fork generation it was opened in
    bool armed = false;        // re-armed by this object, or a status seen with the latch clear:
                               // a latch seen from then on is new
    bool closeLater = false;   // sarnel_close came from inside a call on it: freed when that call ends
    sarnel::SplitSample split; // the sample in two halves
};

namespace sarnel {

// Notes a status word the card gave: the latch flags all clear make the next latch a new one.
inline void Note_Status(sarnel_card& card, std::uint32_t status) {
    if ((status & SARNEL_STATUS_LATCHED_ALL) == 0) {
        card.armed = true;
    }
}

// RS485_ results as card results.
int Card_Result(int rs485Result);

// The default reply wait an RS485 card reports and its many-cards read uses (the 100 looks).
inline constexpr int kRs485DefaultTimeoutMs = 105;

// The cards this thread is inside a call on (their locks held by it, or being opened): a call on
// one of them can only come from inside a trace callback. Begin_Call is false when this thread's
// list is full (calls nested from callbacks beyond any use); End_Call, after the card's lock is
// released, frees the card when a sarnel_close was put off.
bool Begin_Call(const sarnel_card* card);
void End_Call(sarnel_card* card);
bool In_Call_Here(const sarnel_card* card);

// The checks before a call: a null card, a card of the parent process, a call from inside the
// card's trace callback; then the card's lock, held until the guard ends.
class CardCall {
public:
    explicit CardCall(sarnel_card* card);
    ~CardCall();
    CardCall(const CardCall&) = delete;
    CardCall& operator=(const CardCall&) = delete;
    int Result() const { return result; } // SARNEL_OK when the call may go on

private:
    sarnel_card* card;
    int result;
    bool begun = false;
    std::unique_lock<std::mutex> hold;
};

// The first checks of CardCall without the lock: SARNEL_OK or the result the call returns.
int Card_Precheck(const sarnel_card* card);

// Runs `body(card)` under the guard.
template <typename Body> int On_Card(sarnel_card* card, Body body) {
    CardCall call(card);
    if (call.Result() != SARNEL_OK) {
        return call.Result();
    }
    return body(*card);
}

// For an RS485 card: opens the port again when it failed; SARNEL_OK or SARNEL_E_SEND.
int Rs485_Ready(sarnel_card& card);

// Runs one RS485 command on the card, opening the port again first when it failed.
int Rs485_Run(sarnel_card& card, Command command, const CommandArgs& args, const CommandOutputs& outputs);

} // namespace sarnel
