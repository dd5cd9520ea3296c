// Who may change the readout: the machine itself, or a page that gave the token.
#pragma once

#include <string>

#include <boost/asio/ip/address.hpp>

namespace sarnel_dro {

// 127.0.0.1 and ::1 (also as ::ffff:127.0.0.1); any other address, other 127.x ones included, is not.
bool is_local_peer(const boost::asio::ip::address& peer);

// Compares in time independent of where the texts differ.
bool token_matches(const std::string& given, const std::string& token);

// A WebSocket upgrade is taken from a page the server served: no Origin (not a browser), or an
// Origin whose host and port are the request's Host. Another site's page in the same browser is refused.
bool origin_allowed(const std::string& origin, const std::string& host);

} // namespace sarnel_dro
