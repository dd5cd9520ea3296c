// Watches OpenSSL's check of the broker's certificate under libmosquitto, so that a refusal is
// named (a CA that did not sign it, an expired certificate, a certificate for another host)
// instead of libmosquitto's one "A TLS error occurred." for all of them.
#pragma once

#include <string>

#include <openssl/types.h>

namespace sarnel_mqtt {

// One per broker connection attempt, used on the MQTT thread only.
class TlsWatch {
public:
    TlsWatch(std::string host, std::string ca_file);
    ~TlsWatch();
    TlsWatch(const TlsWatch&) = delete;
    TlsWatch& operator=(const TlsWatch&) = delete;

    // A context for MOSQ_OPT_SSL_CTX, to be used with MOSQ_OPT_SSL_CTX_WITH_DEFAULTS so that
    // libmosquitto applies its own settings (the CA file, TLS versions, peer verification) on top;
    // this one checks the broker's chain and host itself and keeps what the check said. Null when
    // OpenSSL fails.
    SSL_CTX* context() const { return context_; }

    // Why the broker's certificate was refused, empty when it was not.
    std::string refusal() const;

    // The text for an X509_V_ERR_ code found at `depth` of the chain (0: the broker's certificate).
    static std::string describe(int error, int depth, const std::string& host, const std::string& ca_file);

private:
    static int check_chain(X509_STORE_CTX* store, void* self);

    std::string host_;
    std::string ca_file_;
    SSL_CTX* context_ = nullptr;
    int error_ = 0; // X509_V_OK
    int depth_ = 0;
};

} // namespace sarnel_mqtt
