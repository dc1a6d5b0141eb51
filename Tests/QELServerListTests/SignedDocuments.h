#pragma once

// Keys, lists, keysets, revocation files and permits made for tests. The
// keys are real hybrid key pairs from fixed seeds through the C crypto
// interface; nothing here is a deployed key.

#include "TestSigner.h"
#include "QELServerList/ListFile.h"
#include "QELServerList/ReleaseKeyset.h"
#include "QELServerList/Revocations.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "QELWire/Envelope.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/Keys.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// The WireError a call throws, or WireError("none") when it returns.
template <typename F>
WireError errorOf(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const WireError& e) {
        return e;
    }
    return WireError("none");
}

inline Bytes concat(ByteView a, ByteView b) {
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

using Signer = TestSigner;

// Signers made once per test program: 0-8 serve as release keys, 9 as the
// revoke key, 10 as the service key, 11 as a stranger.
inline const Signer& signer(std::size_t index) {
    static const std::vector<std::unique_ptr<Signer>> all = [] {
        std::vector<std::unique_ptr<Signer>> out;
        for (std::uint8_t n = 0; n < 12; ++n) out.push_back(std::make_unique<Signer>(n));
        return out;
    }();
    return *all.at(index);
}
inline const Signer& revokeSigner() { return signer(9); }
inline const Signer& serviceSigner() { return signer(10); }
inline const Signer& stranger() { return signer(11); }

inline std::string pinOf(std::uint8_t seed) {
    Bytes digest(32);
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(seed * 31 + i);
    return std::string(Pin::prefix) + Base64::encode(digest);
}

inline CanonicalValue ports(std::vector<int> numbers) {
    CanonicalValue::Array out;
    for (int n : numbers) out.emplace_back(n);
    return out;
}

// An account server entry with every field set; tests change members.
inline CanonicalValue::Object entry(std::string id, std::uint8_t keySeed) {
    return CanonicalValue::Object{
        {"connect", true},
        {"host", id + ".example.net"},
        {"id", id},
        {"key", shapedKey(keySeed).canonical()},
        {"neutral", false},
        {"pins", CanonicalValue::Array{pinOf(keySeed)}},
        {"ports", CanonicalValue::Object{{"account", ports({443})}, {"peer", ports({8443})}}},
        {"roles", CanonicalValue::Array{"account", "vote"}},
    };
}

// A list of `count` account servers "s1"...
inline CanonicalValue::Object listValue(std::size_t count = 3, std::int64_t seq = 7) {
    CanonicalValue::Array servers;
    for (std::size_t i = 0; i < count; ++i) {
        servers.emplace_back(entry("s" + std::to_string(i + 1), static_cast<std::uint8_t>(i * 2 + 1)));
    }
    return CanonicalValue::Object{
        {"issued", 1700000000}, {"kind", "servers"}, {"product", "Yelto"},
        {"seq", seq},           {"servers", std::move(servers)}, {"v", 1},
        {"service", serviceSigner().key().canonical()},
    };
}

// A keyset document of release signers 0..keys-1, with the revoke key when
// asked; `change` edits the object before the fingerprint is computed.
inline CanonicalValue::Object keysetValue(std::size_t keys, int threshold, bool withRevoke = true,
                                          const std::function<void(CanonicalValue::Object&)>& change = {}) {
    CanonicalValue::Array release;
    for (std::size_t i = 0; i < keys; ++i) {
        CanonicalValue::Object key = *signer(i).key().canonical().objectValue();
        key.emplace("n", static_cast<int>(i + 1));
        release.emplace_back(std::move(key));
    }
    CanonicalValue::Object object{
        {"delay_days", 3}, {"epoch", 1}, {"product", "Yelto"}, {"release", std::move(release)},
        {"threshold", threshold}, {"v", 2},
    };
    if (withRevoke) object.emplace("revoke", revokeSigner().key().canonical());
    if (change) change(object);
    object["fingerprint"] = Hex::encode(ReleaseKeyset::fingerprintOf(CanonicalValue(object)));
    return object;
}

inline ReleaseKeyset keyset(std::size_t keys, int threshold, bool withRevoke = true) {
    return ReleaseKeyset(CanonicalValue(keysetValue(keys, threshold, withRevoke)));
}

// The signatures of signers (by index) over a label and a document.
inline std::vector<HybridSignature> signatures(const Bytes& label, ByteView document,
                                               const std::vector<std::size_t>& signers) {
    const Bytes message = concat(label, document);
    std::vector<HybridSignature> out;
    for (std::size_t i : signers) out.push_back(signer(i).sign(message));
    return out;
}

inline Bytes listFile(ByteView listBytes, const std::vector<HybridSignature>& bundle) {
    return ListFile::frame(ListFile::magic, listBytes, ListFile::bundle(bundle));
}

inline Bytes listFile(ByteView listBytes, const std::vector<std::size_t>& signers) {
    return listFile(listBytes, signatures(WirePrefix::servers(), listBytes, signers));
}

inline Bytes cosignMessage(const CanonicalValue::Object& doc) {
    return Canonical::encode(CanonicalValue(CanonicalValue::Object{{"keys", doc.at("keys")}, {"lists", doc.at("lists")}}));
}

// A revocation file: the revoke key's signature unless left out, then
// cosignatures by the release signers listed.
inline Bytes revocationFile(const CanonicalValue::Object& doc, const std::vector<std::size_t>& cosigners, bool revokeSigns = true) {
    const Bytes bytes = Canonical::encode(CanonicalValue(doc));
    std::vector<HybridSignature> bundle;
    if (revokeSigns) bundle.push_back(revokeSigner().sign(concat(WirePrefix::revoke(), bytes)));
    for (const HybridSignature& s : signatures(WirePrefix::revokeCosign(), cosignMessage(doc), cosigners)) {
        bundle.push_back(s);
    }
    return ListFile::frame(RevocationFile::magic, bytes, ListFile::bundle(bundle));
}

// A permit envelope of a record, signed under the service label by one signer.
inline Envelope permitEnvelope(const CanonicalValue::Object& record, const Signer& by) {
    const Bytes body = Canonical::encode(CanonicalValue(record));
    const HybridSignature signature = by.sign(concat(WirePrefix::service(), body), KeyRole::service);
    return Envelope(CanonicalValue(CanonicalValue::Object{{"r", record}, {"s", CanonicalValue::Array{signature.canonical()}}}));
}

}  // namespace qel::test
