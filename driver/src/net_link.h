// The Ethernet link record and the operations on it that every Ethernet command goes through.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "bounded_wait.h"
#include "trace_hook.h"

namespace sarnel {

// Every request buffer and every reply buffer is this long; two requests are sent shorter.
inline constexpr std::size_t kDatagramSize = 32;
// The card listens on this UDP port.
inline constexpr std::uint16_t kCardPort = 4000;
// The reply wait of the Ethernet link unless a card sets its own.
inline constexpr std::chrono::milliseconds kNetTimeout{50};

// One Ethernet link: the process-wide one of the Net_ functions, or a card's own. Callers
// serialise; nothing here is locked.
struct NetLink {
    int socket = -1;                // the UDP socket, or -1 while the link is closed
    sockaddr_in cardAddress{};      // where every request goes (IPv4, port 4000 unless a card says)
    socklen_t addressLength = 0;    // size of cardAddress, 16 once opened
    bool cardAddressUsable = false; // false when the address text did not parse: nothing is sent
    int starts = 0;                 // starts made by Net_Init and not yet released by Net_Close

    // A card's rules; the process-wide link keeps these defaults. With cardRules, a datagram that
    // is not the awaited reply is discarded and the wait goes on, and receive times are the
    // kernel's stamps.
    bool cardRules = false;
    std::chrono::milliseconds timeout = kNetTimeout;
    int retries = 0;
    TraceHook trace;
    std::int64_t sentNs = 0;      // with card rules: when the last datagram went out
    std::int64_t firstSendNs = 0; // when the first try of the last request-reply command went out
    std::int64_t replyNs = 0;     // when its reply came in
};

// The one Ethernet link of the Net_ functions.
NetLink& Net_Link_Record();

// Starts the link (counted), fills the card address and opens a socket with its time-outs.
// Returns 0 on success, -1 when the socket or a time-out cannot be set up (no socket is kept then).
int Link_Open(NetLink& link, const char* address, std::uint16_t port);
// Opens the socket for an address already in link.cardAddress; 0 or -1 as Link_Open.
int Link_Open_Socket(NetLink& link);
// One datagram of exactly length bytes to the card. Returns bytes sent or -1; -1 without any
// system call when the link is closed or the card address is unusable.
ssize_t Link_Send(NetLink& link, const std::uint8_t* buffer, std::size_t length);
// One datagram from the card into buffer, waiting until the link's time-out after the call on
// the monotonic clock. Returns the bytes received, or -1 on time-out, error, a datagram from
// another address, or one longer than capacity.
ssize_t Link_Receive(NetLink& link, std::uint8_t* buffer, std::size_t capacity);
// With card rules: waits until `deadline` for a datagram from the card whose byte 0 is `code`,
// discarding (and tracing) every other. Returns its length, or -1 at the deadline or on error.
ssize_t Link_Receive_Reply(NetLink& link, std::uint8_t code, std::uint8_t* buffer, std::size_t capacity,
                           Monotonic::time_point deadline);
// Takes one datagram that is already waiting, without blocking: its length, 0 when none waits
// (or it was not from the card: discarded and traced), -1 on error. `code` as above; a datagram
// with another code is discarded too.
ssize_t Link_Take_Reply(NetLink& link, std::uint8_t code, std::uint8_t* buffer, std::size_t capacity);
// As Link_Take_Reply, taking a reply whose code is any of codes[0..count).
ssize_t Link_Take_Reply_In(NetLink& link, const std::uint8_t* codes, int count, std::uint8_t* buffer,
                           std::size_t capacity);
// Sends `count` (1 to 8) datagrams of `length` bytes, requests[i], in one system call with `flags`
// (MSG_DONTWAIT: never waits for room). The number sent, or -1 when none was (closed link,
// unusable address, a failed send).
int Link_Send_Many(NetLink& link, const std::uint8_t (*requests)[kDatagramSize], int count,
                   std::size_t length, int flags = 0);
// Takes the datagrams already waiting, up to `count` (at most 8), in one system call, without
// blocking: replies[i] for each, short ones padded with zeros, and accepted[i] whether it is a
// reply from the card whose code is one of codes[0..codeCount); the others are traced as
// discarded, as is one that came in before `notBeforeNs` (CLOCK_REALTIME, the kernel's stamp).
// The number taken: 0 when none waits, -1 on an error.
int Link_Take_Replies(NetLink& link, const std::uint8_t* codes, int codeCount,
                      std::uint8_t (*replies)[kDatagramSize], bool* accepted, int count,
                      std::int64_t notBeforeNs = 0);
// Throws away every datagram queued on the socket, without waiting for more. False when the
// queue was still not empty after the time-out (a flood): no reply can then be told from a stale one.
bool Link_Discard_Queued(NetLink& link);
// Closes the socket if one is held, then releases one start: 0 when a start was outstanding,
// -1 when none was.
int Link_Close(NetLink& link);

inline bool Link_Is_Open(const NetLink& link) {
    return link.socket >= 0;
}

} // namespace sarnel
