// Opening and closing cards: the uri, the link of each kind, the fork guard, the settings.
#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "card.h"
#include "card_uri.h"
#include "net_commands.h"
#include "rs485_exchange.h"

using namespace sarnel;

namespace {

// Turns a uri and optional settings into an open card, guards later calls on it and takes it down
// again. sarnel_open_with creates the card, applies trace, timeout and retries, runs the UDP or
// RS-485 opener, and hands the card out only if that gave SARNEL_OK. CardCall guards a later call:
// it runs Card_Precheck, records the card in a per-thread list, then takes the card's lock. From
// that list sarnel_close learns that it runs inside a call on the same card and leaves the freeing
// to End_Call. Each card keeps the fork counter's value from its opening, so a child process can
// recognise inherited cards.
std::atomic<unsigned> forkGeneration{0};

// The cards this thread is inside a call on; one read of many cards marks them all.
constexpr int kMostInCall = 2 * SARNEL_MANY_GROUP;
// Only the first inCallCount entries count, and their order means nothing, since End_Call fills a
// gap with the last one.
thread_local const sarnel_card* inCall[kMostInCall];
thread_local int inCallCount = 0;

// The errno behind this thread's last failed open (sarnel_open_errno).
thread_local int lastOpenErrno = 0;

// Every child of fork() starts a new generation: cards of an older one belong to the parent.
[[maybe_unused]] const int kForkWatch = pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); });

constexpr int kMaxTimeoutMs = SARNEL_MAX_TIMEOUT_MS;
constexpr int kMaxRetries = SARNEL_MAX_RETRIES;

// The switch has no default; the return after it answers for a value outside the listed ones.
int Open_Result(SerialOpen opened) {
    switch (opened) {
    case SerialOpen::kOk:
        return SARNEL_OK;
    case SerialOpen::kNotSerial:
        return SARNEL_E_NOT_SERIAL;
    case SerialOpen::kBusy:
        return SARNEL_E_BUSY;
    case SerialOpen::kMissing:
    case SerialOpen::kNoWakeUp:
        return SARNEL_E_OPEN;
    }
    return SARNEL_E_OPEN;
}

void Apply_Trace(sarnel_card& card, sarnel_trace_fn fn, void* user) {
    // Without a callback the user pointer is dropped too, so the card keeps no pointer the caller
    // may since have freed.
    const TraceHook hook{fn, fn != nullptr ? user : nullptr, &card};
    if (card.rs) {
        card.rs->trace = hook;
        card.rs->slots.traceRing.store(fn != nullptr ? &card.rs->traced : nullptr, std::memory_order_release);
        if (fn == nullptr) {
            // Emptied under the ring's own lock, after the pointer to it is cleared, so entries
            // gathered for the old callback are not left for a later one.
            const std::lock_guard<std::mutex> hold(card.rs->traced.lock);
            card.rs->traced.count = 0;
        }
    } else {
        card.net.trace = hook;
    }
}

// Zero means the link's default. UDP replaces it here with kNetTimeout, while RS-485 stores the
// zero and sarnel_timeout translates it when asked.
void Apply_Timeout(sarnel_card& card, int milliseconds) {
    if (card.rs) {
        card.rs->timeout = std::chrono::milliseconds(milliseconds);
    } else {
        card.net.timeout = milliseconds == 0 ? kNetTimeout : std::chrono::milliseconds(milliseconds);
    }
}

void Apply_Retries(sarnel_card& card, int retries) {
    if (card.rs) {
        card.rs->retries = retries;
    } else {
        card.net.retries = retries;
    }
}

// Frees the card; in a child of fork() nothing of the parent's is closed, restored or unlocked.
void Release(sarnel_card* card) {
    const bool forked = card->generation != forkGeneration.load();
    if (card->rs) {
        if (forked) {
            Rs485_Abandon(*card->rs);
        } else {
            Rs485_Close(*card->rs);
        }
        // Done in a child as well: closing a descriptor there drops only the child's copy.
        if (card->rs->filedFd >= 0) {
            close(card->rs->filedFd);
        }
        if (forked) {
            // The parent's receiver thread is not here: its record must not be destroyed.
            card->rs.release();
        }
    }
    if (card->net.socket >= 0) {
        close(card->net.socket);
    }
    // In a child rs is already empty here, so this delete does not run the Rs485Link destructor.
    delete card;
}

// The uri is parsed before the card is changed or a socket opened. A later failure just returns,
// because the caller passes the card to Release, which closes the socket.
int Open_Udp(sarnel_card& card, const std::string& rest) {
    sockaddr_in address{};
    const int parsed = Parse_Udp(rest, address);
    if (parsed != SARNEL_OK) {
        return parsed;
    }
    card.link = SARNEL_LINK_UDP;
    card.net.cardRules = true;
    card.net.cardAddress = address;
    card.net.addressLength = sizeof address;
    card.net.cardAddressUsable = true;
    if (Link_Open_Socket(card.net) != 0) {
        return SARNEL_E_OPEN;
    }
    return Udp_Init(card.net);
}

int Open_Rs485(sarnel_card& card, const std::string& rest) {
    std::string device;
    std::uint32_t baud = 0;
    const int parsed = Parse_Rs485(rest, device, baud);
    if (parsed != SARNEL_OK) {
        return parsed;
    }
    card.link = SARNEL_LINK_RS485;
    Rs485Link& link = *card.rs; // made by the caller, with the settings in it
    link.cardRules = true;
    link.device = device;
    link.baud = baud;
    // Non-blocking, so a read with nothing signalled returns at once; close-on-exec keeps it out
    // of programs this process starts.
    link.filedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (link.filedFd < 0) {
        return SARNEL_E_OPEN;
    }
    // Rs485_Ready repeats this call with the stored device and baud, so the arguments of the two
    // must stay alike.
    const int opened = Open_Result(Rs485_Open(link, device.c_str(), baud, 8, 0));
    if (opened != SARNEL_OK) {
        return opened;
    }
    // An open port is not enough: the init command's result decides. With no reply the open ends
    // in SARNEL_E_TIMEOUT and the caller releases the card.
    return Card_Result(Run_Command(link, Command::kInitCard, {}, {}));
}

} // namespace

namespace sarnel {

int Card_Precheck(const sarnel_card* card) {
    if (card == nullptr) {
        return SARNEL_E_INVALID;
    }
    if (card->generation != forkGeneration.load(std::memory_order_relaxed)) {
        return SARNEL_E_FORKED;
    }
    // A nested call on the same card must be refused here, because this thread would otherwise
    // lock a std::mutex it already holds.
    if (In_Trace_Callback(card) || In_Call_Here(card)) {
        return SARNEL_E_BUSY;
    }
    return SARNEL_OK;
}

// Does not look for duplicates. Each true needs one End_Call on the same thread; false leaves
// nothing to undo.
bool Begin_Call(const sarnel_card* card) {
    if (inCallCount == kMostInCall) {
        return false;
    }
    inCall[inCallCount++] = card;
    return true;
}

void End_Call(sarnel_card* card) {
    for (int i = inCallCount - 1; i >= 0; --i) {
        if (inCall[i] == card) {
            // The last entry moves into the gap: with A, B, C listed, ending A leaves C, B.
            inCall[i] = inCall[--inCallCount];
            break;
        }
    }
    // The card may be gone after this, so callers must not touch it once End_Call returns.
    if (card->closeLater) {
        Release(card);
    }
}

bool In_Call_Here(const sarnel_card* card) {
    for (int i = 0; i < inCallCount; ++i) {
        if (inCall[i] == card) {
            return true;
        }
    }
    return false;
}

CardCall::CardCall(sarnel_card* card) : card(card), result(Card_Precheck(card)) {
    if (result != SARNEL_OK) {
        return;
    }
    if (!Begin_Call(card)) {
        result = SARNEL_E_BUSY;
        return;
    }
    // Set only when the card is listed, so the destructor undoes nothing for a refused call.
    begun = true;
    hold = std::unique_lock<std::mutex>(card->lock);
}

CardCall::~CardCall() {
    if (begun) {
        // Unlocked first, because End_Call may delete the card and with it the mutex. After this,
        // hold owns nothing and its own destructor leaves the mutex alone.
        hold.unlock();
        End_Call(card);
    }
}

int Rs485_Ready(sarnel_card& card) {
    Rs485Link& link = *card.rs;
    if (!link.failed.load(std::memory_order_acquire) && link.port.fd >= 0) {
        return SARNEL_OK;
    }
    // The old port is closed before it is opened again, with the device and baud kept from the
    // first opening.
    Rs485_Close(link);
    if (Rs485_Open(link, link.device.c_str(), link.baud, 8, 0) != SerialOpen::kOk) {
        // Leaves the link marked as failed, so the next call comes back here and tries to open the
        // port again.
        link.failed.store(true, std::memory_order_release);
        return SARNEL_E_SEND;
    }
    return SARNEL_OK;
}

// For RS-485 cards only: card.rs is used without a test.
int Rs485_Run(sarnel_card& card, Command command, const CommandArgs& args, const CommandOutputs& outputs) {
    const int ready = Rs485_Ready(card);
    if (ready != SARNEL_OK) {
        return ready;
    }
    return Card_Result(Run_Command(*card.rs, command, args, outputs));
}

} // namespace sarnel

extern "C" {

int sarnel_open(const char* uri, sarnel_card** card) {
    return sarnel_open_with(uri, nullptr, card);
}

int sarnel_open_with(const char* uri, const sarnel_options* options, sarnel_card** card) {
    // Reset first, so that a call refused for its arguments reports 0 and not the errno of an
    // earlier open.
    lastOpenErrno = 0;
    if (card == nullptr) {
        return SARNEL_E_INVALID;
    }
    *card = nullptr;
    sarnel_options settings{sizeof(sarnel_options), 0, 0, nullptr, nullptr};
    if (options != nullptr) {
        const std::uint32_t size = options->size;
        if (size < sizeof options->size) {
            return SARNEL_E_INVALID;
        }
        // Copies no more than the caller's declared size. Fields beyond a shorter structure keep
        // their zero defaults, and the surplus of a longer one is ignored.
        std::memcpy(&settings, options, size < sizeof settings ? size : sizeof settings);
    }
    if (uri == nullptr || settings.timeout_ms < 0 || settings.timeout_ms > kMaxTimeoutMs ||
        settings.retries < 0 || settings.retries > kMaxRetries) {
        return SARNEL_E_INVALID;
    }
    auto* opened = new (std::nothrow) sarnel_card;
    if (opened == nullptr) {
        return SARNEL_E_OPEN;
    }
    opened->uri = uri;
    opened->generation = forkGeneration.load();
    const bool udp = Uri_Is(uri, kUdpScheme);
    const bool rs485 = Uri_Is(uri, kRs485Scheme);
    int result = SARNEL_E_INVALID;
    if (udp || rs485) {
        // The settings are in force from the init request on.
        if (rs485) {
            // Made before the Apply calls, which choose between RS-485 and network settings by
            // whether rs is set.
            opened->rs = std::make_unique<Rs485Link>();
        }
        opened->link = udp ? SARNEL_LINK_UDP : SARNEL_LINK_RS485;
        Apply_Trace(*opened, settings.trace, settings.trace_user);
        Apply_Timeout(*opened, settings.timeout_ms);
        Apply_Retries(*opened, settings.retries);
        const std::string rest = std::string(uri).substr(std::strlen(udp ? kUdpScheme : kRs485Scheme));
        // The open counts as a call, so a trace callback that closes the card only sets closeLater
        // and does not free it under the opener.
        if (!Begin_Call(opened)) {
            Release(opened);
            return SARNEL_E_BUSY;
        }
        // Cleared so that a failure which sets no errno is reported as 0.
        errno = 0;
        result = udp ? Open_Udp(*opened, rest) : Open_Rs485(*opened, rest);
        if (result == SARNEL_E_OPEN || result == SARNEL_E_BUSY || result == SARNEL_E_NOT_SERIAL) {
            lastOpenErrno = errno; // before the release's own calls
        }
        if (opened->closeLater) {
            result = SARNEL_E_BUSY; // closed from its own trace callback during the open
            // Must be cleared before End_Call, which would otherwise free the card that the
            // failure path below releases as well.
            opened->closeLater = false;
        }
        End_Call(opened);
    }
    // The one way out for failures, including a uri with neither scheme, for which result is still
    // SARNEL_E_INVALID.
    if (result != SARNEL_OK) {
        Release(opened);
        return result;
    }
    *card = opened;
    return SARNEL_OK;
}

void sarnel_close(sarnel_card* card) {
    if (card == nullptr) {
        return;
    }
    // This sees the current thread's calls only, so no other thread may still be using the card
    // when it is closed.
    if (In_Call_Here(card)) {
        card->closeLater = true; // from inside a call on it: freed when that call ends
        return;
    }
    Release(card);
}

// The text belongs to the card and must not be used after the card is freed.
const char* sarnel_uri(const sarnel_card* card) {
    return card != nullptr ? card->uri.c_str() : "";
}

int sarnel_link(const sarnel_card* card) {
    return card != nullptr ? card->link : 0;
}

int sarnel_udp_peer(const sarnel_card* card, uint8_t address[4], uint16_t* port) {
    if (card == nullptr || address == nullptr || port == nullptr) {
        return SARNEL_E_INVALID;
    }
    if (card->link != SARNEL_LINK_UDP) {
        return SARNEL_E_UNSUPPORTED;
    }
    std::memcpy(address, &card->net.cardAddress.sin_addr.s_addr, 4);
    *port = ntohs(card->net.cardAddress.sin_port);
    return SARNEL_OK;
}

const char* sarnel_device(const sarnel_card* card) {
    return card != nullptr && card->rs ? card->rs->device.c_str() : "";
}

int sarnel_set_timeout(sarnel_card* card, int milliseconds) {
    return On_Card(card, [&](sarnel_card& c) {
        if (milliseconds < 0 || milliseconds > kMaxTimeoutMs) {
            return SARNEL_E_INVALID;
        }
        Apply_Timeout(c, milliseconds);
        return SARNEL_OK;
    });
}

int sarnel_open_errno(void) {
    return lastOpenErrno;
}

// Goes by the scheme alone. A null uri has link 0 and so ends in the default case.
int sarnel_uri_timeout(const char* uri) {
    switch (sarnel_uri_link(uri)) {
    case SARNEL_LINK_UDP:
        return static_cast<int>(kNetTimeout.count());
    case SARNEL_LINK_RS485:
        return kRs485DefaultTimeoutMs;
    default:
        return SARNEL_E_INVALID;
    }
}

int sarnel_timeout(const sarnel_card* card) {
    if (card == nullptr) {
        return SARNEL_E_INVALID;
    }
    if (card->rs) {
        const auto set = static_cast<int>(card->rs->timeout.count());
        return set == 0 ? kRs485DefaultTimeoutMs : set;
    }
    return static_cast<int>(card->net.timeout.count());
}

int sarnel_set_retries(sarnel_card* card, int retries) {
    return On_Card(card, [&](sarnel_card& c) {
        if (retries < 0 || retries > kMaxRetries) {
            return SARNEL_E_INVALID;
        }
        Apply_Retries(c, retries);
        return SARNEL_OK;
    });
}

int sarnel_set_trace(sarnel_card* card, sarnel_trace_fn fn, void* user) {
    return On_Card(card, [&](sarnel_card& c) {
        Apply_Trace(c, fn, user);
        return SARNEL_OK;
    });
}

} // extern "C"
