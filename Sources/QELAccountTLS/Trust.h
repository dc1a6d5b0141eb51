#pragma once

#include "QELAccountTLS/Configuration.h"
#include "QELWire/Bytes.h"

#include <functional>
#include <string>
#include <vector>

namespace qel {

// What the trust decision learned of the server: the leaf's SPKI pin text,
// "sha256/" and the Base64 of the SHA-256 of its DER SubjectPublicKeyInfo.
struct TLSVerifiedPeer {
    std::string leafSPKIPin;
    friend bool operator==(const TLSVerifiedPeer&, const TLSVerifiedPeer&) = default;
};

// A permit under which a write is handed to the network. An implementation
// either runs `body` exactly once, synchronously on the calling thread, and
// returns, or throws without running it; the error becomes the write's error.
// It is called on the connection's strand and must not wait for it.
class TLSWriteAuthorization {
public:
    virtual ~TLSWriteAuthorization() = default;
    virtual void submitWhileAuthorized(const std::function<void()>& body) = 0;
};

namespace TLSTrustEvaluator {

// Judges the chain a server presented (DER, leaf first) for the configured
// host against the configured anchors or the system's roots at `nowSeconds`
// (seconds since 1970), then checks the leaf and its pin. Throws
// AccountTLSError authentication, pinMismatch or backend. No network fetches.
TLSVerifiedPeer evaluate(const std::vector<Bytes>& chain, const AccountTLSConfiguration& configuration,
                         double nowSeconds);

}  // namespace TLSTrustEvaluator

}  // namespace qel
