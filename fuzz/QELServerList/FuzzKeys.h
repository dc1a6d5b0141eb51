#pragma once

#include "QELServerList/ReleaseKeyset.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/Keys.h"

#include <cstdint>

// Keys shaped like real ones (header and lengths) for readers that only
// compare fingerprints: no input can carry a signature that verifies
// against them, so verification runs to its refusal.
inline qel::KeyObject fuzzKey(std::uint8_t seed) {
    qel::Bytes spki(qel::KeyObject::spkiPrefix.begin(), qel::KeyObject::spkiPrefix.end());
    for (std::size_t i = 0; i < 64; ++i) spki.push_back(static_cast<std::uint8_t>(i * 3 + seed));
    qel::Bytes mldsa(qel::KeyObject::mldsaLength, seed);
    return qel::KeyObject(std::move(spki), std::move(mldsa));
}

inline const qel::ReleaseKeyset& fuzzKeyset() {
    static const qel::ReleaseKeyset keyset = [] {
        qel::CanonicalValue::Array release;
        for (std::uint8_t n = 1; n <= 3; ++n) {
            qel::CanonicalValue::Object key = *fuzzKey(n).canonical().objectValue();
            key.emplace("n", n);
            release.emplace_back(std::move(key));
        }
        qel::CanonicalValue::Object object{
            {"delay_days", 1}, {"epoch", 1}, {"product", "Yelto"}, {"release", std::move(release)},
            {"revoke", fuzzKey(9).canonical()}, {"threshold", 2}, {"v", 2},
        };
        object["fingerprint"] = qel::Hex::encode(qel::ReleaseKeyset::fingerprintOf(qel::CanonicalValue(object)));
        return qel::ReleaseKeyset(qel::CanonicalValue(object));
    }();
    return keyset;
}
