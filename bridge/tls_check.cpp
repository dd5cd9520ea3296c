// Checks at start that a CA file loads as certificates, so that a mistake is a usage error
// and not a TLS failure retried for ever.
#include "tls_check.h"

#include <cerrno>
#include <cstring>

#include <openssl/err.h>
#include <openssl/x509.h>
#include <sys/stat.h>

namespace sarnel_mqtt {

bool check_ca_file(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = "cannot read the CA file " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "the CA file " + path + " is not a regular file";
        return false;
    }
    X509_STORE* store = X509_STORE_new();
    X509_LOOKUP* lookup = store ? X509_STORE_add_lookup(store, X509_LOOKUP_file()) : nullptr;
    ERR_clear_error();
    const int loaded = lookup ? X509_load_cert_file(lookup, path.c_str(), X509_FILETYPE_PEM) : 0;
    if (loaded <= 0) {
        const unsigned long e = ERR_get_error();
        char text[256] = "no certificate in it";
        if (e != 0)
            ERR_error_string_n(e, text, sizeof text);
        error = "the CA file " + path + " holds no certificate that loads (" + text + ")";
    }
    ERR_clear_error();
    X509_STORE_free(store);
    return loaded > 0;
}

} // namespace sarnel_mqtt
