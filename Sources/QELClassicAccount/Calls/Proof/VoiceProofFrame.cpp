/*
 * Builds and reads the JSON frames with which two call sides prove their persona keys to each
 * other. A received frame is parsed and its type checked once, in the constructor; the member
 * readers then pull features, nonces and Base64 fields from the stored object, refusing what is
 * malformed. A certificate and post-quantum key become a VoiceProofPeer, which is compared with
 * the expected bundle and checks the peer's two signatures. Outgoing frames go through one
 * canonical encoder, apart from the fixed trust frame.
 */
#include "QELClassicAccount/Calls/Proof/VoiceProofFrame.h"

#include "CQELCrypto/qel_crypto.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireHash.h"

#include <array>
#include <exception>

namespace qel {

namespace {

[[noreturn]] void invalid() { throw VoiceWireError(VoiceWireError::Code::invalidFrame); }

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 & C0 is C0
// and counts, A9 & C0 is 80 and does not, so the result is 1.
std::size_t scalars(const std::string& text) {
    std::size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

bool validFeature(const std::string& feature) {
    const std::size_t n = scalars(feature);
    return n >= 1 && n <= VoiceProofFrame::maxFeatureScalars;
}

CanonicalValue featureArray(const std::vector<std::string>& features) {
    CanonicalValue::Array array;
    for (const auto& feature : features) array.emplace_back(feature);
    return CanonicalValue(std::move(array));
}

Bytes written(CanonicalValue::Object members) { return Canonical::encode(CanonicalValue(std::move(members))); }

}  // namespace

VoiceProofFrame::VoiceProofFrame(ByteView data, std::string_view type, bool version) {
    // Checked before parsing, so the size of the input bounds the parser's work.
    if (data.size() > maxFrame) invalid();
    fields_ = StrictJSON::object(data, depth);
    const StrictJSONValue* kind = fields_.find("type");
    // A missing member and a member that is not a string both end here, before the pointer is
    // followed.
    if (!kind || !kind->stringValue() || *kind->stringValue() != type) invalid();
    if (version) {
        const StrictJSONValue* v = fields_.find("version");
        // Compares the number's text, not its value, so 3.0 is refused.
        if (!v || !v->numberText() || *v->numberText() != "3") invalid();
    }
}

std::set<std::string> VoiceProofFrame::features() const {
    std::set<std::string> out;
    const StrictJSONValue* value = fields_.find("features");
    if (!value) return out;
    const auto* array = value->arrayValue();
    // The limit applies to the array before duplicates merge: 17 copies of one name are refused
    // although the set would hold one.
    if (!array || array->size() > maxFeatures) invalid();
    for (const auto& element : *array) {
        const std::string* text = element.stringValue();
        if (!text || !validFeature(*text)) invalid();
        out.insert(*text);
    }
    return out;
}

Bytes VoiceProofFrame::nonce(std::string_view key) const {
    const StrictJSONValue* value = fields_.find(key);
    if (!value || !value->stringValue() || value->stringValue()->size() != 64) invalid();
    std::string lower = *value->stringValue();
    // Folds to lower case before decoding, for example 'C' - 'A' + 'a' is 'c'. With all 64
    // characters known to be digits, the result is 32 bytes.
    for (char& c : lower) {
        if (c >= '0' && c <= '9') continue;
        if (c >= 'a' && c <= 'f') continue;
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
            continue;
        }
        invalid();
    }
    return Hex::decode(lower, 32);
}

Bytes VoiceProofFrame::binary(std::string_view key, std::size_t min, std::size_t max) const {
    const StrictJSONValue* value = fields_.find(key);
    if (!value || !value->stringValue()) invalid();
    const std::string& text = *value->stringValue();
    // Base64 uses 4 characters for each started group of 3 bytes, so max 72 allows 4 * (74 / 3) =
    // 96 characters. Longer text is refused before it is decoded.
    if (text.size() % 4 != 0 || text.size() > 4 * ((max + 2) / 3)) invalid();
    Bytes bytes;
    // Turns the decoder's own exceptions into the same invalidFrame as the other refusals.
    try {
        bytes = Base64::decode(text);
    } catch (const std::exception&) {
        invalid();
    }
    // Rounding up to whole groups can admit two bytes too many: max 73 allows 100 characters, up
    // to 75 bytes. Only the decoded size settles it.
    if (bytes.size() < min || bytes.size() > max) invalid();
    return bytes;
}

// Applies the limits that features() enforces on receipt, so a list passing here is not refused by
// a peer running the same reader.
bool validVoiceFeatures(const std::vector<std::string>& features) {
    if (features.size() > VoiceProofFrame::maxFeatures) return false;
    for (const auto& feature : features) {
        if (!validFeature(feature)) return false;
    }
    return true;
}

namespace {

Bytes spkiOf(ByteView leaf) {
    qel_crypto_ctx* ctx = qel_crypto_create();
    if (!ctx) throw VoiceWireError(VoiceWireError::Code::tls);
    Bytes spki(KeyObject::spkiLength, 0);
    const int r = qel_voice_spki(ctx, leaf.data(), leaf.size(), spki.data());
    // Released before the result is looked at, so the refusal below does not leak the context.
    qel_crypto_destroy(ctx);
    if (r != 1) throw VoiceWireError(VoiceWireError::Code::identity);
    return spki;
}

}  // namespace

// The fingerprint and legacyID are computed from key, so key must stay declared first in the
// struct: members initialise in declaration order.
VoiceProofPeer::VoiceProofPeer(ByteView leaf, ByteView pq)
    : key(spkiOf(leaf), Bytes(pq.begin(), pq.end())),
      fingerprint(Fingerprint::of(KeyRole::persona, key)),
      legacyID(Hex::encode(WireHash::sha256(key.spki()))) {}

void VoiceProofPeer::expect(const VerifiedBundle& expected) const {
    if (legacyID != expected.legacyID || fingerprint.hex() != expected.fingerprint ||
        key.spki() != expected.identitySPKI || key.mldsa() != expected.mldsaPublicKey) {
        throw VoiceWireError(VoiceWireError::Code::identity);
    }
}

void VoiceProofPeer::verify(ByteView material, ByteView ec, ByteView pq) const {
    // Tied to this peer's own fingerprint and the persona role, so the signature is checked
    // against the key the peer presented. Call expect() as well to know that it is the expected
    // key.
    const HybridSignature signature(fingerprint, Bytes(ec.begin(), ec.end()), Bytes(pq.begin(), pq.end()));
    HybridSignature::verify(material, signature, key, KeyRole::persona);
}

namespace VoiceProofFrames {

Bytes hello(ByteView nonce, const std::vector<std::string>& features, ByteView pq) {
    // The nonce is named "challenge" here but "nonce" in the identity frame; the reader must pass
    // the matching key to VoiceProofFrame::nonce.
    return written({{"type", "hello"},
                    {"version", 3},
                    {"challenge", Hex::encode(nonce)},
                    {"features", featureArray(features)},
                    {"pq_public", Base64::encode(pq)}});
}

Bytes identity(const std::vector<std::string>& features, ByteView nonce, ByteView pq, ByteView certificate,
               const VoiceProofSignatures& signatures) {
    return written({{"type", "identity"},
                    {"version", 3},
                    {"features", featureArray(features)},
                    {"nonce", Hex::encode(nonce)},
                    {"pq_public", Base64::encode(pq)},
                    {"certificate", Base64::encode(certificate)},
                    {"signature", Base64::encode(signatures.ec)},
                    {"pq_signature", Base64::encode(signatures.pq)}});
}

// Has no version member, as does trust(), so a VoiceProofFrame built with version set refuses it.
Bytes authenticated(const VoiceProofSignatures& signatures) {
    return written({{"type", "authenticated"},
                    {"signature", Base64::encode(signatures.ec)},
                    {"pq_signature", Base64::encode(signatures.pq)}});
}

const Bytes& trust() {
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid.
    static const Bytes fixed = [] {
        const std::string_view text = R"({"type":"trust"})";
        return Bytes(text.begin(), text.end());
    }();
    return fixed;
}

}  // namespace VoiceProofFrames

}  // namespace qel
