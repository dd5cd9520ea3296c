// The card's uri: "udp:ADDRESS[:PORT]" and "rs485:DEVICE[@BAUD]".
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace sarnel {

inline constexpr const char* kUdpScheme = "udp:";
inline constexpr const char* kRs485Scheme = "rs485:";

// Whether `uri` starts with `scheme`.
bool Uri_Is(const char* uri, const char* scheme);

// "ADDRESS[:PORT]" (what follows "udp:") into an IPv4 socket address; dotted-decimal is never
// looked up, any other ADDRESS is looked up once. SARNEL_OK or SARNEL_E_INVALID.
int Parse_Udp(const std::string& rest, sockaddr_in& address);

// "DEVICE[@BAUD]" (what follows "rs485:"). SARNEL_OK or SARNEL_E_INVALID.
int Parse_Rs485(const std::string& rest, std::string& device, std::uint32_t& baud);

} // namespace sarnel
