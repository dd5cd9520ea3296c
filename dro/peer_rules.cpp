// The peer, token and origin rules.
#include "peer_rules.h"

namespace sarnel_dro {

bool is_local_peer(const boost::asio::ip::address& peer) {
    if (peer.is_v4())
        return peer.to_v4() == boost::asio::ip::address_v4::loopback();
    const auto v6 = peer.to_v6();
    // A mapped address is still an IPv6 one and would never equal the IPv6 loopback, so it is
    // turned back into IPv4 first.
    if (v6.is_v4_mapped())
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6) ==
               boost::asio::ip::address_v4::loopback();
    return v6 == boost::asio::ip::address_v6::loopback();
}

bool token_matches(const std::string& given, const std::string& token) {
    // An empty token matches nothing, not even an empty answer.
    if (token.empty() || given.size() != token.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ token[i]);
    return diff == 0;
}

bool origin_allowed(const std::string& origin, const std::string& host) {
    if (origin.empty())
        return true;
    // After the scheme the rest must equal Host to the letter, port included. An origin with
    // neither scheme, such as "null", ends in the refusal below.
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s = scheme;
        if (origin.compare(0, s.size(), s) == 0)
            return !host.empty() && origin.substr(s.size()) == host;
    }
    return false;
}

} // namespace sarnel_dro
