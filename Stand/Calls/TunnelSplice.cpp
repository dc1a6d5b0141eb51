#include "Calls/TunnelSplice.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace qel::stand {

namespace {

constexpr const char* kGroup = "SecP384r1MLKEM1024";
constexpr const char* kSuite = "TLS_AES_256_GCM_SHA384";

void expect(bool ok, const char* what) {
    if (!ok) {
        ERR_clear_error();
        throw std::runtime_error(std::string("tunnel splice: ") + what);
    }
}

}  // namespace

TunnelSplice::TunnelSplice(Role role, const std::string& certificatePEM, const std::string& keyPEM) {
    context_ = SSL_CTX_new(role == Role::server ? TLS_server_method() : TLS_client_method());
    expect(context_ != nullptr, "context");
    expect(SSL_CTX_set_min_proto_version(context_, TLS1_3_VERSION) == 1 &&
               SSL_CTX_set_max_proto_version(context_, TLS1_3_VERSION) == 1 &&
               SSL_CTX_set1_groups_list(context_, kGroup) == 1 && SSL_CTX_set_ciphersuites(context_, kSuite) == 1 &&
               SSL_CTX_set_num_tickets(context_, 0) == 1,
           "profile");
    SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
    SSL_CTX_set_verify(context_, SSL_VERIFY_NONE, nullptr);
    if (role == Role::server) {
        BIO* cert = BIO_new_mem_buf(certificatePEM.data(), static_cast<int>(certificatePEM.size()));
        X509* x509 = cert != nullptr ? PEM_read_bio_X509(cert, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(cert);
        BIO* key = BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size()));
        EVP_PKEY* pkey = key != nullptr ? PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(key);
        const bool ok = x509 != nullptr && pkey != nullptr && SSL_CTX_use_certificate(context_, x509) == 1 &&
                        SSL_CTX_use_PrivateKey(context_, pkey) == 1;
        X509_free(x509);
        EVP_PKEY_free(pkey);
        expect(ok, "certificate");
    }
    ssl_ = SSL_new(context_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    if (ssl_ == nullptr || in_ == nullptr || out_ == nullptr) {
        BIO_free(in_);
        BIO_free(out_);
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        expect(false, "session");
    }
    SSL_set_bio(ssl_, in_, out_);
    if (role == Role::server) {
        SSL_set_accept_state(ssl_);
    } else {
        SSL_set_connect_state(ssl_);
        advance();
    }
}

TunnelSplice::~TunnelSplice() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

bool TunnelSplice::feed(std::string_view cipher) {
    if (failed_) return false;
    if (!cipher.empty() && BIO_write(in_, cipher.data(), static_cast<int>(cipher.size())) != static_cast<int>(cipher.size())) {
        failed_ = true;
        return false;
    }
    return advance();
}

bool TunnelSplice::advance() {
    if (!done_) {
        const int r = SSL_do_handshake(ssl_);
        if (r != 1) {
            const int why = SSL_get_error(ssl_, r);
            if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) failed_ = true;
            ERR_clear_error();
            return !failed_;
        }
        done_ = true;
        if (!flush()) return false;
    }
    std::array<char, 16384> chunk{};
    for (;;) {
        const int n = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
        if (n > 0) {
            plain_.append(chunk.data(), static_cast<std::size_t>(n));
            continue;
        }
        const int why = SSL_get_error(ssl_, n);
        ERR_clear_error();
        if (why == SSL_ERROR_WANT_READ) return true;
        failed_ = true;
        return false;
    }
}

bool TunnelSplice::flush() {
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::size_t piece = std::min<std::size_t>(16384, pending_.size() - at);
        if (SSL_write(ssl_, pending_.data() + at, static_cast<int>(piece)) != static_cast<int>(piece)) {
            ERR_clear_error();
            failed_ = true;
            return false;
        }
        at += piece;
    }
    pending_.clear();
    return true;
}

bool TunnelSplice::write(std::string_view plain) {
    if (failed_) return false;
    pending_.append(plain);
    return !done_ || flush();
}

std::string TunnelSplice::takePlain() { return std::exchange(plain_, std::string()); }

std::string TunnelSplice::takeCipher() {
    std::string out;
    std::array<char, 16384> chunk{};
    for (;;) {
        const int n = BIO_read(out_, chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) break;
        out.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace qel::stand
