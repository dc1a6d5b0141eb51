#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

namespace qel::stand {

// One half of a relay that ends the phones' own TLS itself (a test-mode
// switch that plays the man in the middle): a TLS 1.3 session with one phone
// over memory buffers, in the tunnel's profile (the hybrid group
// SecP384r1MLKEM1024, TLS_AES_256_GCM_SHA384, no tickets). Towards the
// waiting phone (the TLS server) it is the client; towards the connecting
// one the server, with the stand's leaf. It checks no certificate. Used on
// one strand only.
class TunnelSplice {
public:
    enum class Role { client, server };

    // Throws std::runtime_error when the library cannot set it up.
    TunnelSplice(Role role, const std::string& certificatePEM, const std::string& keyPEM);
    ~TunnelSplice();
    TunnelSplice(const TunnelSplice&) = delete;
    TunnelSplice& operator=(const TunnelSplice&) = delete;

    // Takes what the phone sent; false once the session has failed or ended.
    bool feed(std::string_view cipher);
    // Plaintext the phone sent, as far as it is decrypted.
    std::string takePlain();
    // Plaintext for the phone; held until the handshake is done.
    bool write(std::string_view plain);
    // Ciphertext for the phone (the client's first flight right after
    // construction).
    std::string takeCipher();
    bool failed() const { return failed_; }

private:
    bool advance();
    bool flush();

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;   // owned by ssl_
    BIO* out_ = nullptr;  // owned by ssl_
    bool done_ = false;
    bool failed_ = false;
    std::string pending_;
    std::string plain_;
};

}  // namespace qel::stand
