#pragma once

#include "QELClassicAccount/Calls/Proof/VoiceTranscript.h"
#include "QELClassicAccount/Calls/Wire/VoiceTLSCore.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qel {

// This device's long-lived LAN key pair (ECDSA P-256 and ML-DSA-87), apart
// from any account, and what it proves and shows: the legacy ID peers know
// it by, the fingerprint users compare, the session's TLS core and the
// handshake signatures. Immutable; the private halves live in Secrets.
// Errors are VoiceWireError: identity for keys, tls for the TLS core.
class LanIdentity {
public:
    static constexpr std::size_t scalarLength = 32;
    static constexpr std::size_t seedLength = 32;
    static constexpr std::size_t storedLength = 65;
    static constexpr std::uint8_t storedFormat = 0x01;
    // PKCS#8 PrivateKeyInfo of a P-256 key given by its scalar alone.
    static constexpr std::array<std::uint8_t, 35> pkcs8Prefix = {
        0x30, 0x41, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08,
        0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x04, 0x27, 0x30, 0x25, 0x02, 0x01, 0x01, 0x04, 0x20,
    };
    static constexpr std::string_view fingerprintLabel = "Yelto-PQ-identity-v2";

    LanIdentity(ByteView scalar, ByteView seed);
    // The 65-byte stored form: 0x01, the scalar, the seed.
    static LanIdentity fromStored(ByteView stored);
    static LanIdentity generate();

    LanIdentity(const LanIdentity& other)
        : scalar_(other.scalar_.copy()),
          seed_(other.seed_.copy()),
          spki_(other.spki_),
          pq_(other.pq_),
          legacyID_(other.legacyID_),
          fingerprint_(other.fingerprint_) {}
    LanIdentity(LanIdentity&&) noexcept = default;
    LanIdentity& operator=(LanIdentity&&) noexcept = default;

    // The caller wipes it.
    Bytes stored() const;
    const Bytes& spki() const noexcept { return spki_; }
    const Bytes& pq() const noexcept { return pq_; }
    // SHA-256 of the SPKI, 64 lower-case hex digits.
    const std::string& legacyID() const noexcept { return legacyID_; }
    const std::string& fingerprint() const noexcept { return fingerprint_; }

    // SHA-256 over the label, one zero byte, the SPKI and the ML-DSA key.
    static std::string fingerprint(ByteView spki, ByteView pq);
    // Groups of four characters, eight groups a line, lines joined by "\n".
    static std::string groups(std::string_view text);
    static std::string hex(ByteView bytes);

    std::shared_ptr<VoiceTLSCore> tlsCore(bool server) const;
    VoiceProofSignatures sign(const VoiceTranscript& transcript, bool server) const;

private:
    Secret scalar_;
    Secret seed_;
    Bytes spki_;
    Bytes pq_;
    std::string legacyID_;
    std::string fingerprint_;
};

// The contact card this device shows as text and QR code.
namespace LanCard {

inline constexpr std::uint16_t defaultPort = 45821;
inline constexpr std::string_view prefix = "yelto://contact/v1/";

// The prefix and URL-safe unpadded Base64 of compact JSON with "version",
// "legacy_id", "security_fingerprint", "name", "host" and "port".
std::string encode(std::string_view legacyID, std::string_view fingerprint, std::string_view name,
                   std::string_view host, std::uint16_t port);
// A JSON string literal of the text.
std::string quoted(std::string_view text);

}  // namespace LanCard

}  // namespace qel
