/*
 * Reads a signed envelope, an object with exactly the members "r" and "s", and checks its
 * signatures. The constructor keeps the canonical encoding of "r" in body_, and both id and verify
 * work on a caller's prefix followed by those bytes.
 */
#include "QELWire/Envelope.h"

#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <map>

namespace qel {

namespace {

struct Shape {
    CanonicalValue r;
    std::vector<HybridSignature> signatures;
};

Shape readShape(const CanonicalValue& canonical) {
    const CanonicalValue::Object* object = canonical.objectValue();
    // Two members in total, with both names required below, leaves no room for an unknown one.
    if (object == nullptr || object->size() != 2) throw WireError::format;
    const CanonicalValue* r = canonical["r"];
    if (r == nullptr || r->objectValue() == nullptr) throw WireError::format;
    const CanonicalValue* s = canonical["s"];
    if (s == nullptr || s->arrayValue() == nullptr) throw WireError::format;
    const CanonicalValue::Array& list = *s->arrayValue();
    if (list.empty() || list.size() > Envelope::maxSignatures) throw WireError::format;
    Shape shape{*r, {}};
    shape.signatures.reserve(list.size());
    for (const CanonicalValue& element : list) shape.signatures.emplace_back(element);
    std::vector<ByteView> keys;
    keys.reserve(shape.signatures.size());
    for (const HybridSignature& signature : shape.signatures) keys.emplace_back(signature.key().bytes());
    // Strictly ascending keys give the list one order and rule out two signatures under the same
    // key; verify relies on the latter.
    if (!Canonical::isSortedSet(keys)) throw WireError::format;
    return shape;
}

}  // namespace

Envelope::Envelope(const CanonicalValue& canonical) {
    Shape shape = readShape(canonical);
    // Must come before the move below, which empties shape.r.
    body_ = Canonical::encode(shape.r);
    r_ = std::move(shape.r);
    signatures_ = std::move(shape.signatures);
}

Envelope Envelope::parse(ByteView bytes) { return Envelope(Canonical::parse(bytes)); }

CanonicalValue Envelope::canonical() const {
    CanonicalValue::Array list;
    list.reserve(signatures_.size());
    for (const HybridSignature& signature : signatures_) list.push_back(signature.canonical());
    return CanonicalValue::Object{{"r", r_}, {"s", std::move(list)}};
}

// Signatures are not hashed, so envelopes that differ only in them share an id.
Bytes Envelope::id(ByteView prefix) const {
    Bytes input(prefix.begin(), prefix.end());
    input.insert(input.end(), body_.begin(), body_.end());
    return WireHash::sha256(input);
}

void Envelope::verify(ByteView prefix, std::span<const Signer> signers) const {
    // Equal counts and distinct signature keys mean that each signer is matched exactly once. A
    // signer listed twice takes one map entry, which leaves some signature without a match.
    if (signers.size() != signatures_.size()) throw WireError::signature;
    std::map<Fingerprint, const Signer*> byKey;
    for (const Signer& signer : signers) byKey.emplace(Fingerprint::of(signer.role, signer.key), &signer);
    std::vector<const Signer*> matched;
    matched.reserve(signatures_.size());
    for (const HybridSignature& signature : signatures_) {
        const auto it = byKey.find(signature.key());
        if (it == byKey.end()) throw WireError::signature;
        // The pointers refer into the caller's span. All signatures are matched before the first
        // one is verified.
        matched.push_back(it->second);
    }
    Bytes message(prefix.begin(), prefix.end());
    message.insert(message.end(), body_.begin(), body_.end());
    for (std::size_t i = 0; i < signatures_.size(); ++i) {
        HybridSignature::verify(message, signatures_[i], matched[i]->key, matched[i]->role);
    }
}

}  // namespace qel
