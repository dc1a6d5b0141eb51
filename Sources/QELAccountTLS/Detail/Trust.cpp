/*
 * Decides whether a server's certificate chain is acceptable and reports the leaf's pin. evaluate
 * first hands the chain to judgeChain, which has OpenSSL verify it against the TrustStore held by
 * the configuration, and only then derives the pin from the same leaf bytes and compares it with
 * the configured digests. A TrustStore wraps one X509_STORE, filled either from given anchors or
 * from the system's roots, and frees it in its destructor. Rejections leave through refuse as an
 * AccountTLSError, so a caller gets either a verified peer or a code.
 */
#include "QELAccountTLS/Trust.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Detail/TrustStore.h"
#include "QELWire/Binary.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>

namespace qel {

namespace {

constexpr std::size_t kMaxLeaf = 65536;

// Where Linux distributions keep the system's root bundle.
constexpr std::array<const char*, 3> kSystemBundles = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/cert.pem",
};

// OpenSSL's error queue belongs to the thread and outlives the call, so it is emptied before
// throwing; otherwise later OpenSSL code on this thread could read these entries as its own.
[[noreturn]] void refuse(AccountTLSError::Code code) {
    ERR_clear_error();
    throw AccountTLSError(code);
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct CryptoFree {
    void operator()(qel_crypto_ctx* c) const { qel_crypto_destroy(c); }
};

// Null unless the bytes are exactly one DER certificate: d2i_X509 moves p past what it read, so
// with 900 bytes given and 880 consumed the certificate is dropped. The LONG_MAX test keeps the
// cast of the size from overflowing.
std::unique_ptr<X509, X509Free> parse(const Bytes& der) {
    if (der.empty() || der.size() > LONG_MAX) return nullptr;
    const unsigned char* p = der.data();
    std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert && p != der.data() + der.size()) cert.reset();
    return cert;
}

std::unique_ptr<X509_STORE, StoreFree> newStore() {
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) refuse(AccountTLSError::Code::configuration);
    return store;
}

// Steps 1 to 6: the chain for the host name, at the given time, against the
// anchors or the system's roots.
void judgeChain(const std::vector<Bytes>& chain, const AccountTLSConfiguration& configuration, double nowSeconds) {
    using Code = AccountTLSError::Code;
    // Turned away before floor and the cast to time_t below, as converting NaN, an infinity or a
    // double outside the integer's range is undefined.
    if (!std::isfinite(nowSeconds) || nowSeconds < -9.2e15 || nowSeconds > 9.2e15) refuse(Code::authentication);
    auto leaf = parse(chain.front());
    if (!leaf) refuse(Code::authentication);
    std::unique_ptr<STACK_OF(X509), StackFree> rest(sk_X509_new_null());
    if (!rest) refuse(Code::authentication);
    for (std::size_t i = 1; i < chain.size(); ++i) {
        auto cert = parse(chain[i]);
        if (!cert || sk_X509_push(rest.get(), cert.get()) <= 0) refuse(Code::authentication);
        // The stack owns the certificate only once the push succeeded; until then the unique_ptr
        // frees it when refuse throws.
        cert.release();
    }
    const auto& roots = configuration.trustStore();
    if (!roots) refuse(Code::authentication);
    // Borrows the leaf and the stack, so it is declared after them and destroyed first.
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), roots->get(), leaf.get(), rest.get()) != 1) {
        refuse(Code::authentication);
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(std::floor(nowSeconds)));
    // The name must be among the leaf's DNS names: a leaf without any is
    // not judged by the common name of its subject.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    const std::string& host = configuration.host();
    const int named = configuration.isIPAddress() ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                                  : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (named != 1) refuse(Code::authentication);
    if (X509_verify_cert(ctx.get()) != 1) refuse(Code::authentication);
    ERR_clear_error();
}

}  // namespace

namespace detail {

std::shared_ptr<const TrustStore> TrustStore::ofAnchors(const std::vector<Bytes>& anchors) {
    auto store = newStore();
    for (const Bytes& der : anchors) {
        auto anchor = parse(der);
        if (!anchor || X509_STORE_add_cert(store.get(), anchor.get()) != 1) {
            refuse(AccountTLSError::Code::configuration);
        }
    }
    // An anchor may be an intermediate: the chain ends in one of them, and only in them.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    ERR_clear_error();
    std::shared_ptr<const TrustStore> out(new TrustStore(store.get()));
    store.release();
    return out;
}

std::shared_ptr<const TrustStore> TrustStore::ofSystem() {
    auto store = newStore();
    X509_STORE_set_default_paths(store.get());
    // Loads the first bundle that exists and no other; with the error_code overload a path that
    // cannot be examined counts as absent instead of throwing.
    for (const char* bundle : kSystemBundles) {
        std::error_code ec;
        if (std::filesystem::exists(bundle, ec)) {
            X509_STORE_load_file(store.get(), bundle);
            break;
        }
    }
    ERR_clear_error();
    std::shared_ptr<const TrustStore> out(new TrustStore(store.get()));
    store.release();
    return out;
}

TrustStore::~TrustStore() { X509_STORE_free(store_); }

}  // namespace detail

TLSVerifiedPeer TLSTrustEvaluator::evaluate(const std::vector<Bytes>& chain,
                                            const AccountTLSConfiguration& configuration, double nowSeconds) {
    using Code = AccountTLSError::Code;
    if (chain.empty() || chain.front().empty()) refuse(Code::authentication);
    if (chain.front().size() > kMaxLeaf) refuse(Code::authentication);
    judgeChain(chain, configuration, nowSeconds);

    const double ms = nowSeconds * 1000.0;
    // The cast to int64 is defined only within its range: the lower bound, -2^63, is allowed, the
    // upper, 2^63, is one too many.
    if (!std::isfinite(ms) || ms < -9.2233720368547758e18 || ms >= 9.2233720368547758e18) {
        refuse(Code::authentication);
    }
    // Rounds down also before 1970: -0.0005 seconds is -0.5 ms and becomes -1, where a plain cast
    // would give 0.
    const auto nowMs = static_cast<std::int64_t>(std::floor(ms));
    const Bytes& leaf = chain.front();

    std::unique_ptr<qel_crypto_ctx, CryptoFree> crypto(qel_crypto_create());
    if (!crypto) refuse(Code::backend);
    std::array<std::uint8_t, 32> pin{};
    const int rc = qel_crypto_tls_leaf_pin(crypto.get(), leaf.data(), leaf.size(), nowMs, pin.data());
    if (rc < 0) refuse(Code::backend);
    if (rc != 1) refuse(Code::authentication);
    // Without configured digests the chain alone decides. Otherwise one match is enough; results
    // are or-ed over all digests, without stopping at the first hit.
    if (!configuration.pinDigests().empty()) {
        int matched = 0;
        for (const Bytes& digest : configuration.pinDigests()) {
            matched |= qel_crypto_equal32(pin.data(), digest.data());
        }
        if (matched != 1) refuse(Code::pinMismatch);
    }
    return TLSVerifiedPeer{std::string(Pin::prefix) + Base64::encode(pin)};
}

}  // namespace qel
