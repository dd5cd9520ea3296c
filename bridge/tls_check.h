// Checks at start that a CA file loads as certificates, so that a mistake is a usage error
// and not a TLS failure retried for ever.
#pragma once

#include <string>

namespace sarnel_mqtt {

// True when `path` is a regular file holding at least one PEM certificate that OpenSSL loads;
// else false with a one-line reason.
bool check_ca_file(const std::string& path, std::string& error);

} // namespace sarnel_mqtt
