// The Ethernet link record and the four operations on it that every Net_ command goes through.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace sarnel {

// Every request buffer and every reply buffer is this long; two requests are sent shorter.
inline constexpr std::size_t kDatagramSize = 32;
// The card listens on this UDP port.
inline constexpr std::uint16_t kCardPort = 4000;

// The one Ethernet link of the process. Callers serialise; nothing here is locked.
struct NetLink {
    int socket = -1;                // the UDP socket, or -1 while the link is closed
    sockaddr_in cardAddress{};      // where every request goes (IPv4, port 4000)
    socklen_t addressLength = 0;    // size of cardAddress, 16 once opened
    bool cardAddressUsable = false; // false when the address text did not parse: nothing is sent
    int starts = 0;                 // starts made by Net_Init and not yet released by Net_Close
};

NetLink& Net_Link_Record();

// Starts the link (counted), fills the card address and opens a socket with 50 ms time-outs.
// Returns 0 on success, -1 when the socket or a time-out cannot be set up (no socket is kept then).
int Link_Open(const char* address, std::uint16_t port);
// One datagram of exactly length bytes to the card. Returns bytes sent or -1; -1 without any
// system call when the link is closed or the card address is unusable.
ssize_t Link_Send(const std::uint8_t* buffer, std::size_t length);
// One datagram from the card into buffer, waiting until 50 ms after the call on the monotonic
// clock (not the kernel's tick). Returns the bytes received, or -1 on time-out, error, a datagram
// from another address, or one longer than capacity.
ssize_t Link_Receive(std::uint8_t* buffer, std::size_t capacity);
// Throws away every datagram queued on the socket, without waiting for more. False when the
// queue was still not empty after 50 ms (a flood): no reply can then be told from a stale one.
bool Link_Discard_Queued();
// Closes the socket if one is held, then releases one start: 0 when a start was outstanding,
// -1 when none was.
int Link_Close();

inline bool Link_Is_Open() {
    return Net_Link_Record().socket >= 0;
}

} // namespace sarnel
