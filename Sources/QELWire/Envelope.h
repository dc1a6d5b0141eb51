#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <span>
#include <vector>

namespace qel {

// One allowed signer of an envelope.
struct Signer {
    KeyRole role;
    KeyObject key;

    friend bool operator==(const Signer&, const Signer&) = default;
};

// A signed record: {"r": record object, "s": [1...4 hybrid signatures in
// ascending fingerprint order]}. Each signature covers a label followed by
// the record's canonical encoding.
class Envelope {
public:
    static constexpr std::size_t maxSignatures = 4;

    // WireError::format for a wrong shape; a signature's own error unchanged.
    explicit Envelope(const CanonicalValue& canonical);
    // Canonical parse of the bytes, then the reading above.
    static Envelope parse(ByteView bytes);

    const CanonicalValue& r() const noexcept { return r_; }
    // The canonical encoding of r(), the bytes signatures and the id cover.
    const Bytes& body() const noexcept { return body_; }
    const std::vector<HybridSignature>& signatures() const noexcept { return signatures_; }

    CanonicalValue canonical() const;
    // SHA-256 of the prefix followed by body(); the signatures do not enter it.
    Bytes id(ByteView prefix) const;
    // Returns when the envelope is signed by exactly `signers`, each signature
    // verifying over prefix ‖ body(). WireError::signature for a count or
    // signer mismatch, a signature's own error, WireError::backend.
    void verify(ByteView prefix, std::span<const Signer> signers) const;

    friend bool operator==(const Envelope&, const Envelope&) = default;

private:
    CanonicalValue r_;
    Bytes body_;
    std::vector<HybridSignature> signatures_;
};

}  // namespace qel
