// Helpers of the TLS engine tests: identity keys in both PKCS#8 forms, a
// pump that moves drained bytes into the other end's feed, and ends built
// with libssl directly to play peers of other profiles.
#pragma once

#include "CQELCrypto/qel_crypto.h"
#include "CQELCrypto/qel_voice.h"
#include "QELWire/Bytes.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qel::voicetest {

struct CryptoFree {
    void operator()(qel_crypto_ctx* ctx) const { qel_crypto_destroy(ctx); }
};
struct HandleFree {
    void operator()(qel_voice_handle* handle) const { qel_voice_free(handle); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct SSLFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
struct SSLCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};

using Crypto = std::unique_ptr<qel_crypto_ctx, CryptoFree>;
using Handle = std::unique_ptr<qel_voice_handle, HandleFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// A P-256 identity key: its scalar, its public key and both written forms.
struct Identity {
    Bytes scalar;     // 32 bytes
    Bytes spki;       // 91 bytes
    Bytes shortForm;  // 67 bytes, private key only
    Bytes longForm;   // 138 bytes, with the public point
};

Identity makeIdentity(qel_crypto_ctx* ctx);

Bytes shortPkcs8(ByteView scalar);
Bytes longPkcs8(ByteView scalar, ByteView point65);

// One end of a handshake, as the pump sees it.
class Endpoint {
public:
    virtual ~Endpoint() = default;
    // 1 done, 0 wants input, -1 failed.
    virtual int handshake() = 0;
    // False when the end refused the bytes.
    virtual bool feed(ByteView bytes) = 0;
    // All waiting output; false when draining failed.
    virtual bool drain(Bytes& out) = 0;
};

class VoiceEndpoint final : public Endpoint {
public:
    explicit VoiceEndpoint(qel_voice_handle* handle) : handle_(handle) {}
    int handshake() override { return qel_voice_handshake(handle_); }
    bool feed(ByteView bytes) override;
    bool drain(Bytes& out) override;

private:
    qel_voice_handle* handle_;
};

// A libssl end in the default library context with its own memory buffers.
struct PeerProfile {
    int minVersion = TLS1_3_VERSION;
    int maxVersion = TLS1_3_VERSION;
    std::string groups = "SecP384r1MLKEM1024";
    std::string suites = "TLS_AES_256_GCM_SHA384";        // TLS 1.3
    std::string ciphers = "ECDHE-ECDSA-AES256-GCM-SHA384";  // TLS 1.2
    std::size_t certificatePadding = 0;  // bytes of filler in the server's certificate
};

class PeerEndpoint final : public Endpoint {
public:
    PeerEndpoint(bool server, const PeerProfile& profile);
    bool ready() const { return ssl_ != nullptr; }
    SSL* ssl() const { return ssl_.get(); }
    int handshake() override;
    bool feed(ByteView bytes) override;
    bool drain(Bytes& out) override;

private:
    std::unique_ptr<SSL, SSLFree> ssl_;
};

// The results of both ends once the pump stopped.
struct HandshakeOutcome {
    int client = 0;
    int server = 0;
    bool moved = true;  // false when a feed or drain failed on the way
};

// Runs both ends until each has finished or failed or nothing moves.
HandshakeOutcome runHandshake(Endpoint& client, Endpoint& server);

// Drains `from` and feeds all of it to `to`; false on a refusal.
bool transfer(qel_voice_handle* from, qel_voice_handle* to);

// Reads until `count` bytes came or the engine wants input; -1 on failure.
int readUpTo(qel_voice_handle* handle, std::size_t count, Bytes& out);

// A fresh P-256 key and a self-signed certificate, made with libssl; keys
// that sign without a digest (Ed25519) pass withDigest = false, and padding
// adds a comment extension of that many bytes.
Key makeP256Key();
Cert makeSelfSigned(EVP_PKEY* key, bool withDigest = true, std::size_t padding = 0);
Bytes derOf(X509* cert);

}  // namespace qel::voicetest
