/*
 * Decides whether a byte string is one certificate and nothing else, by parsing it and encoding
 * the result again.
 */
#include "QELAccountTLS/Detail/Certificates.h"

#include <openssl/x509.h>

#include <algorithm>
#include <climits>

namespace qel::detail {

bool isExactCertificate(ByteView der) {
    if (der.empty() || der.size() > LONG_MAX) return false;
    const unsigned char* p = der.data();
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (cert == nullptr) return false;
    // d2i_X509 advances p past what it parsed, so trailing bytes leave it short of the end.
    bool exact = p == der.data() + der.size();
    if (exact) {
        unsigned char* out = nullptr;
        const int n = i2d_X509(cert, &out);
        exact = n > 0 && static_cast<std::size_t>(n) == der.size() && std::equal(der.begin(), der.end(), out);
        OPENSSL_free(out);
    }
    X509_free(cert);
    return exact;
}

}  // namespace qel::detail
