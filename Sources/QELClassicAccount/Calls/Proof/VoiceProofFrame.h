#pragma once

#include "QELAccountHello/StrictJSON.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELClassicAccount/Calls/Proof/VoiceTranscript.h"
#include "QELWire/Bytes.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// One received proof frame ("hello", "identity", "authenticated", "trust"):
// a JSON object read strictly, and the readers of its members. Every
// refusal is VoiceWireError invalidFrame unless named otherwise.
class VoiceProofFrame {
public:
    static constexpr std::size_t maxFrame = 49152;
    static constexpr int depth = 64;
    static constexpr std::size_t maxFeatures = 16;
    static constexpr std::size_t maxFeatureScalars = 32;

    // Reads `data` as a frame of `type`; with `version`, "version" must be
    // the number 3 written as one digit. A text that is not one JSON object
    // fails with the strict reader's GreetingError.
    VoiceProofFrame(ByteView data, std::string_view type, bool version);

    // The "features" set; empty when absent.
    std::set<std::string> features() const;
    // A 64-digit hex nonce (either case), decoded.
    Bytes nonce(std::string_view key) const;
    // Strict Base64 of min...max decoded bytes.
    Bytes binary(std::string_view key, std::size_t min, std::size_t max) const;

    const StrictJSONObject& fields() const noexcept { return fields_; }

private:
    StrictJSONObject fields_;
};

// Whether a feature list may be sent: at most 16 entries of 1...32 scalars.
bool validVoiceFeatures(const std::vector<std::string>& features);

// The peer's identity as derived from its certificate and ML-DSA-87 key.
struct VoiceProofPeer {
    // VoiceWireError identity when the certificate's key is not a P-256
    // key; the key object's own errors otherwise.
    VoiceProofPeer(ByteView leaf, ByteView pq);

    KeyObject key;
    Fingerprint fingerprint;
    std::string legacyID;

    // VoiceWireError identity unless this is `expected`'s persona key.
    void expect(const VerifiedBundle& expected) const;
    // Verifies the peer's proof over `material`; WireError signature when
    // it fails.
    void verify(ByteView material, ByteView ec, ByteView pq) const;
};

// The frames this side writes, compact JSON.
namespace VoiceProofFrames {
Bytes hello(ByteView nonce, const std::vector<std::string>& features, ByteView pq);
Bytes identity(const std::vector<std::string>& features, ByteView nonce, ByteView pq, ByteView certificate,
               const VoiceProofSignatures& signatures);
Bytes authenticated(const VoiceProofSignatures& signatures);
// The fixed 16-byte {"type":"trust"}.
const Bytes& trust();
}  // namespace VoiceProofFrames

}  // namespace qel
