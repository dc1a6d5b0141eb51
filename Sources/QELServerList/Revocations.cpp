/*
 * Reads revocation documents and decides whether a signed file of them may take effect under a
 * given keyset. The document reader checks every member and keeps two encodings, the whole
 * document and its keys and lists alone, because the two kinds of signer sign different messages.
 * File verification splits the frame, parses the document, checks the signatures against those
 * encodings, and then asks for cosigners only where something is withdrawn that the caller does
 * not already know as revoked.
 */
#include "QELServerList/Revocations.h"

#include "QELServerList/Detail/Document.h"
#include "QELServerList/ListFile.h"
#include "QELWire/Binary.h"
#include "QELWire/HybridSignature.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>

namespace qel {

namespace {

// A strictly ascending array of at most `limit` 64-digit lower-case hex strings.
std::set<Bytes> digestSet(const CanonicalValue& value, std::size_t limit) {
    const CanonicalValue::Array& list = detail::array(value);
    if (list.size() > limit) throw WireError::format;
    std::vector<std::string_view> texts;
    std::set<Bytes> out;
    for (const CanonicalValue& element : list) {
        const std::string& text = detail::string(element);
        texts.push_back(text);
        out.insert(Hex::decode(text, Fingerprint::length));
    }
    // Order and repeats are judged on the texts as written, because the set has already sorted and
    // merged its values and would hide both.
    if (!Canonical::isSortedSet(texts)) throw WireError::format;
    return out;
}

// No scalar below U+0020 and no U+007F; the text is already well-formed UTF-8,
// so only single bytes can be such scalars.
bool isNoteText(std::string_view text) noexcept {
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Plain char may be signed; without the cast, the bytes of a non-ASCII character would be
        // negative and count as below 0x20. Line breaks and tabs are refused as well.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7f;
    });
}

}  // namespace

RevocationList RevocationList::parse(ByteView bytes) {
    if (bytes.size() > maxBytes) throw WireError::format;
    return RevocationList(Canonical::parse(bytes));
}

RevocationList::RevocationList(const CanonicalValue& canonical) {
    detail::objectWithKeys(canonical, {"digests", "issued", "keys", "kind", "lists", "notes", "product", "sha256", "v"});
    detail::requireInteger(*canonical["v"], 2);
    detail::requireText(*canonical["product"], "Yelto");
    detail::requireText(*canonical["kind"], "revoked");
    issued_ = detail::integer(*canonical["issued"]);
    notes_ = detail::string(*canonical["notes"]);
    if (notes_.size() > maxNotesBytes || !isNoteText(notes_)) throw WireError::format;
    digests_ = digestSet(*canonical["digests"], maxDigests);
    sha256_ = digestSet(*canonical["sha256"], maxSHA256);
    for (const Bytes& key : digestSet(*canonical["keys"], maxKeys)) keys_.insert(Fingerprint::fromBytes(key));
    lists_ = digestSet(*canonical["lists"], maxLists);
    canonical_ = Canonical::encode(canonical);
    // Cosigners sign only these two members, so a cosignature does not depend on the notes, the
    // issue time or the digest sets.
    cosignMessage_ = Canonical::encode(
        CanonicalValue(CanonicalValue::Object{{"keys", *canonical["keys"]}, {"lists", *canonical["lists"]}}));
}

Bytes RevocationList::fingerprint() const {
    return WireHash::sha256(detail::labelled(WirePrefix::revocations(), canonical_));
}

CanonicalValue RevocationList::value() const {
    const auto hexArray = [](const auto& set) {
        CanonicalValue::Array out;
        for (const auto& element : set) out.emplace_back(Hex::encode(element));
        return out;
    };
    CanonicalValue::Array keys;
    for (const Fingerprint& key : keys_) keys.emplace_back(key.hex());
    return CanonicalValue::Object{
        {"digests", hexArray(digests_)},
        {"issued", issued_},
        {"keys", std::move(keys)},
        {"kind", "revoked"},
        {"lists", hexArray(lists_)},
        {"notes", notes_},
        {"product", "Yelto"},
        {"sha256", hexArray(sha256_)},
        {"v", 2},
    };
}

// Only the key set changes. The stored encodings are copied as they are, so fingerprint() still
// identifies the document that was signed, while value() lacks the key.
RevocationList RevocationList::withoutKey(const Fingerprint& key) const {
    RevocationList out = *this;
    out.keys_.erase(key);
    return out;
}

int RevocationFile::cosignsRequired(const ReleaseKeyset& keyset) noexcept { return keyset.threshold(); }

int RevocationFile::listCosignsRequired(const ReleaseKeyset& keyset) noexcept {
    // With 5 keys and a threshold of 3 this gives 2; with 3 keys and a threshold of 3 the
    // difference is 0 and is raised to 1.
    return std::max(1, static_cast<int>(keyset.release().size()) - keyset.threshold());
}

VerifiedRevocations RevocationFile::verify(ByteView bytes, const ReleaseKeyset& keyset,
                                           const std::unordered_set<Fingerprint>& revokedKeys,
                                           const std::set<Bytes>& revokedLists) {
    if (bytes.size() > maxBytes || bytes.size() < ListFile::headerLength ||
        textOf(bytes.first(magic.size())) != magic) {
        throw WireError::format;
    }
    // The magic takes bytes 0 to 13, so the length starts at 14; bytes 0, 0, 1, 2 mean 258.
    // Widening to size_t first keeps the shift by 24 out of int's sign bit.
    const std::size_t length = (std::size_t{bytes[14]} << 24) | (std::size_t{bytes[15]} << 16) |
                               (std::size_t{bytes[16]} << 8) | bytes[17];
    // The header length is subtracted from a size already known to be at least that large, so
    // nothing can wrap whatever length the file claims.
    if (bytes.size() - ListFile::headerLength < length) throw WireError::format;
    const RevocationList list = RevocationList::parse(bytes.subspan(ListFile::headerLength, length));
    const std::vector<HybridSignature> signatures =
        ListFile::entries(bytes.subspan(ListFile::headerLength + length), maxBundleBytes, maxBundleEntries);
    // A keyset without a revoke key accepts no revocation file at all.
    if (!keyset.revoke()) throw WireError::signature;
    const Fingerprint& revokeFingerprint = *keyset.revokeFingerprint();

    const Bytes revokeMessage = detail::labelled(WirePrefix::revoke(), list.canonical());
    const Bytes cosignMessage = detail::labelled(WirePrefix::revokeCosign(), list.cosignMessage());
    bool signedByRevokeKey = false;
    std::set<int> cosigners;
    for (const HybridSignature& signature : signatures) {
        if (signature.key() == revokeFingerprint) {
            HybridSignature::verify(revokeMessage, signature, *keyset.revoke(), KeyRole::release);
            signedByRevokeKey = true;
            continue;
        }
        const ReleaseKey* key = keyset.releaseKey(signature.key());
        // Signatures by keys outside the keyset are passed over, but a bad one by a known key
        // throws and rejects the whole file.
        if (key == nullptr) continue;
        HybridSignature::verify(cosignMessage, signature, key->key, KeyRole::release);
        // A key that this list withdraws, or that is already revoked, cannot help to reach the
        // count. The set holds key numbers, so two signatures by one key count once.
        if (!list.keys().contains(signature.key()) && !revokedKeys.contains(signature.key())) {
            cosigners.insert(key->n);
        }
    }
    if (!signedByRevokeKey) throw WireError::signature;

    // The revoke key's own entry is taken out before the test for new keys, so naming it calls for
    // no cosigners.
    const RevocationList reduced = list.withoutKey(revokeFingerprint);
    const bool keysKnown = std::all_of(reduced.keys().begin(), reduced.keys().end(),
                                       [&](const Fingerprint& key) { return revokedKeys.contains(key); });
    // An empty or fully known key set needs no cosigners, since all_of is true for it. With a
    // threshold of 2, one new key among known ones already requires two cosigners.
    if (!keysKnown && static_cast<int>(cosigners.size()) < cosignsRequired(keyset)) throw WireError::signature;
    const bool listsKnown = std::all_of(list.lists().begin(), list.lists().end(),
                                        [&](const Bytes& fp) { return revokedLists.contains(fp); });
    if (!listsKnown && static_cast<int>(cosigners.size()) < listCosignsRequired(keyset)) throw WireError::signature;
    return VerifiedRevocations{reduced, std::vector<int>(cosigners.begin(), cosigners.end())};
}

}  // namespace qel
