/*
 * Reads a keyset document into checked fields and writes those fields back as a document. The byte
 * reader bounds the size and decodes, then hands the value to the constructor, which throws at the
 * first broken rule, so a caller gets a fully checked keyset or none. The numbered keys are
 * gathered before the threshold and uniqueness checks that depend on them, and the fingerprint is
 * compared last. Revocation checking relies on what is settled here: distinct keys and a threshold
 * no larger than their number.
 */
#include "QELServerList/ReleaseKeyset.h"

#include "QELServerList/Detail/Document.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <set>
#include <unordered_set>

namespace qel {

ReleaseKeyset ReleaseKeyset::parse(ByteView bytes) {
    if (bytes.size() > maxBytes) throw WireError::size;
    return ReleaseKeyset(Canonical::parse(bytes));
}

ReleaseKeyset::ReleaseKeyset(const CanonicalValue& canonical) {
    detail::objectWithKeys(canonical, {"delay_days", "epoch", "fingerprint", "product", "release", "threshold", "v"},
                           "revoke");
    detail::requireInteger(*canonical["v"], 2);
    detail::requireText(*canonical["product"], "Yelto");
    epoch_ = detail::integer(*canonical["epoch"]);
    if (epoch_ < 1) throw WireError::format;
    const std::int64_t threshold = detail::integer(*canonical["threshold"]);
    const std::int64_t delayDays = detail::integer(*canonical["delay_days"]);
    if (delayDays < 1 || delayDays > maxDelayDays) throw WireError::format;
    const CanonicalValue::Array& release = detail::array(*canonical["release"]);
    if (release.empty() || release.size() > maxReleaseKeys) throw WireError::format;
    const std::string& fingerprintText = detail::string(*canonical["fingerprint"]);

    std::set<int> numbers;
    for (const CanonicalValue& element : release) {
        detail::objectWithKeys(element, {"ecdsa", "mldsa", "n"});
        const std::int64_t n = detail::integer(*element["n"]);
        if (n < 1 || n > static_cast<std::int64_t>(maxReleaseKeys)) throw WireError::format;
        // The key is rebuilt from its two halves alone, so "n" is not part of what the fingerprint
        // is taken over.
        KeyObject key(CanonicalValue(CanonicalValue::Object{{"ecdsa", *element["ecdsa"]}, {"mldsa", *element["mldsa"]}}));
        Fingerprint fingerprint = Fingerprint::of(KeyRole::release, key);
        release_.push_back(ReleaseKey{static_cast<int>(n), std::move(key), fingerprint});
        numbers.insert(static_cast<int>(n));
    }
    // A repeated number leaves the set smaller than the vector: 1, 1, 2 gives two numbers for
    // three keys and fails. Gaps are allowed, so 2, 5, 9 passes.
    if (numbers.size() != release_.size()) throw WireError::format;
    if (threshold < 1 || threshold > static_cast<std::int64_t>(release_.size())) throw WireError::format;
    threshold_ = static_cast<int>(threshold);
    delayDays_ = static_cast<int>(delayDays);

    if (const CanonicalValue* revoke = canonical["revoke"]) {
        revoke_.emplace(*revoke);
        revokeFingerprint_ = Fingerprint::of(KeyRole::release, *revoke_);
    }

    // Neither a whole key nor one of its halves may occur twice, the revoke key included.
    // Otherwise one key half could stand behind two numbered signers, or a release key could also
    // act as the revoke key.
    std::unordered_set<Fingerprint> fingerprints;
    std::unordered_set<std::string> spkis;
    std::unordered_set<std::string> mldsas;
    const auto addKey = [&](const KeyObject& key, const Fingerprint& fingerprint) {
        if (!fingerprints.insert(fingerprint).second) throw WireError::format;
        if (!spkis.insert(std::string(textOf(key.spki()))).second) throw WireError::format;
        if (!mldsas.insert(std::string(textOf(key.mldsa()))).second) throw WireError::format;
    };
    if (revoke_) addKey(*revoke_, *revokeFingerprint_);
    for (const ReleaseKey& key : release_) addKey(key.key, key.fingerprint);

    // The fingerprint cannot cover itself, so its member is removed from a copy before hashing.
    // The comparison is on text, so only the spelling Hex::encode produces is accepted.
    CanonicalValue::Object rest = *canonical.objectValue();
    rest.erase("fingerprint");
    fingerprint_ = fingerprintOf(CanonicalValue(std::move(rest)));
    if (Hex::encode(fingerprint_) != fingerprintText) throw WireError::format;
}

Bytes ReleaseKeyset::fingerprintOf(const CanonicalValue& withoutFingerprint) {
    return WireHash::sha256(detail::labelled(WirePrefix::keyset(), Canonical::encode(withoutFingerprint)));
}

// Returns null for an unknown key. The pointer refers into release_, so it must not outlive this
// keyset.
const ReleaseKey* ReleaseKeyset::releaseKey(const Fingerprint& fingerprint) const noexcept {
    for (const ReleaseKey& key : release_) {
        if (key.fingerprint == fingerprint) return &key;
    }
    return nullptr;
}

CanonicalValue ReleaseKeyset::canonical() const {
    CanonicalValue::Array release;
    for (const ReleaseKey& key : release_) {
        CanonicalValue::Object object = *key.key.canonical().objectValue();
        object.emplace("n", key.n);
        release.emplace_back(std::move(object));
    }
    CanonicalValue::Object object{
        {"delay_days", delayDays_},
        {"epoch", epoch_},
        {"fingerprint", Hex::encode(fingerprint_)},
        {"product", "Yelto"},
        {"release", std::move(release)},
        {"threshold", threshold_},
        {"v", 2},
    };
    if (revoke_) object.emplace("revoke", revoke_->canonical());
    return object;
}

}  // namespace qel
