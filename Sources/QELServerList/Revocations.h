#pragma once

#include "QELServerList/ReleaseKeyset.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qel {

// A document withdrawing release keys and server lists (by fingerprint),
// with two further digest sets and a note for people.
class RevocationList {
public:
    static constexpr std::size_t maxBytes = 32768;
    static constexpr std::size_t maxDigests = 128;
    static constexpr std::size_t maxSHA256 = 128;
    static constexpr std::size_t maxKeys = 32;
    static constexpr std::size_t maxLists = 32;
    static constexpr std::size_t maxNotesBytes = 2048;

    // WireError::format above maxBytes too, unlike the list readers.
    static RevocationList parse(ByteView bytes);
    explicit RevocationList(const CanonicalValue& canonical);

    std::int64_t issued() const noexcept { return issued_; }
    const std::set<Bytes>& digests() const noexcept { return digests_; }
    const std::set<Bytes>& sha256() const noexcept { return sha256_; }
    const std::set<Fingerprint>& keys() const noexcept { return keys_; }
    const std::set<Bytes>& lists() const noexcept { return lists_; }
    const std::string& notes() const noexcept { return notes_; }
    // The document's canonical JSON.
    const Bytes& canonical() const noexcept { return canonical_; }
    // The canonical JSON of {"keys", "lists"} as written, which cosigners sign.
    const Bytes& cosignMessage() const noexcept { return cosignMessage_; }

    // SHA-256 over the revocations label and canonical().
    Bytes fingerprint() const;
    // The fields written back as a document.
    CanonicalValue value() const;
    // The same document without one withdrawn key.
    RevocationList withoutKey(const Fingerprint& key) const;

    friend bool operator==(const RevocationList&, const RevocationList&) = default;

private:
    std::int64_t issued_ = 0;
    std::set<Bytes> digests_;
    std::set<Bytes> sha256_;
    std::set<Fingerprint> keys_;
    std::set<Bytes> lists_;
    std::string notes_;
    Bytes canonical_;
    Bytes cosignMessage_;
};

// A revocation list checked against a keyset: its keys no longer hold the
// keyset's own revoke key, and the numbers of the release keys whose
// cosignatures counted, ascending.
struct VerifiedRevocations {
    RevocationList list;
    std::vector<int> cosigners;
};

// The signed revocation file: magic, 4-byte big-endian length, the
// revocation list, a signature bundle. The revoke key signs the whole
// document; release keys cosign which keys and lists it withdraws.
namespace RevocationFile {

inline constexpr std::string_view magic = "QEL-REVOKED-2\n";
inline constexpr std::size_t maxBytes = 112640;
inline constexpr std::size_t maxBundleBytes = 77824;
inline constexpr std::size_t maxBundleEntries = 16;

// WireError::format for the frame and the document, "signature" for the
// bundle, a missing revoke-key signature or too few cosigners, and a failing
// signature's own error.
VerifiedRevocations verify(ByteView bytes, const ReleaseKeyset& keyset,
                           const std::unordered_set<Fingerprint>& revokedKeys,
                           const std::set<Bytes>& revokedLists);

// The cosignatures needed to withdraw new keys: the threshold.
int cosignsRequired(const ReleaseKeyset& keyset) noexcept;
// The cosignatures needed to withdraw new lists: max(1, keys - threshold).
int listCosignsRequired(const ReleaseKeyset& keyset) noexcept;

}  // namespace RevocationFile

}  // namespace qel
