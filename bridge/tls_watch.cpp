// Watches OpenSSL's check of the broker's certificate under libmosquitto, so that a refusal is
// named (a CA that did not sign it, an expired certificate, a certificate for another host)
// instead of libmosquitto's one "A TLS error occurred." for all of them.
#include "tls_watch.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace sarnel_mqtt {

TlsWatch::TlsWatch(std::string host, std::string ca_file)
    : host_(std::move(host)), ca_file_(std::move(ca_file)), context_(SSL_CTX_new(TLS_client_method())) {
    if (context_)
        SSL_CTX_set_cert_verify_callback(context_, &TlsWatch::check_chain, this);
}

TlsWatch::~TlsWatch() {
    SSL_CTX_free(context_); // libmosquitto holds a reference of its own while it uses it
}

namespace {

// OpenSSL's own verdict at each certificate, unchanged.
int keep_verdict(int ok, X509_STORE_CTX*) {
    return ok;
}

} // namespace

int TlsWatch::check_chain(X509_STORE_CTX* store, void* user) {
    auto* self = static_cast<TlsWatch*>(user);
    // The chain up to a CA of the file, every certificate's times and the host (an address in
    // the certificate's IP names, a name in its DNS names) are all checked by OpenSSL here, as
    // libmosquitto's verify callback would have them; that callback is not used in this call
    // (it does not find its client from inside it and refuses every certificate).
    X509_STORE_CTX_set_verify_cb(store, &keep_verdict);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(store);
    in_addr v4{};
    in6_addr v6{};
    const bool address = inet_pton(AF_INET, self->host_.c_str(), &v4) == 1 ||
                         inet_pton(AF_INET6, self->host_.c_str(), &v6) == 1;
    const int set = address ? X509_VERIFY_PARAM_set1_ip_asc(param, self->host_.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, self->host_.c_str(), self->host_.size());
    if (set != 1)
        return 0;
    const int ok = X509_verify_cert(store);
    if (ok != 1) {
        self->error_ = X509_STORE_CTX_get_error(store);
        self->depth_ = X509_STORE_CTX_get_error_depth(store);
        if (self->error_ == X509_V_OK)
            self->error_ = X509_V_ERR_UNSPECIFIED;
    }
    return ok;
}

std::string TlsWatch::refusal() const {
    return error_ == X509_V_OK ? std::string() : describe(error_, depth_, host_, ca_file_);
}

std::string TlsWatch::describe(int error, int depth, const std::string& host, const std::string& ca_file) {
    const std::string whose =
        depth == 0 ? "the broker's certificate" : "a CA certificate of the broker's chain";
    std::string what;
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        what = whose + " has expired";
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        what = whose + " is not valid yet";
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        what = "the broker's certificate is not for " + host;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        what = "the broker's certificate is not signed by a CA in " + ca_file;
        break;
    default:
        what = "the broker's certificate was refused";
        break;
    }
    return what + " (" + X509_verify_cert_error_string(error) + ")";
}

} // namespace sarnel_mqtt
