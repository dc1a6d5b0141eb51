/*
 * Checks and writes signed files whose document is followed by a bundle of hybrid signatures.
 * Verification runs front to back: size, frame, document, bundle, and last the thresholds, so the
 * parsed list leaves only after the signatures have passed. The writers lay out the bytes in the
 * order the readers take them apart. Nothing is kept between calls, and a refusal is a thrown
 * WireError.
 */
#include "QELServerList/ListFile.h"

#include "QELServerList/Detail/Document.h"
#include "QELWire/WireError.h"
#include "QELWire/WirePrefix.h"

#include <algorithm>
#include <set>

namespace qel {

namespace {

// Takes bytes off the front of a bundle; a take past the end refuses it.
class Cursor {
public:
    explicit Cursor(ByteView bytes) : bytes_(bytes) {}

    // Compares n with what is left, not offset_ + n with the size, so a large n cannot wrap;
    // offset_ never passes the end. The view returned borrows the caller's bytes.
    ByteView take(std::size_t n) {
        if (bytes_.size() - offset_ < n) throw WireError::signature;
        const ByteView out = bytes_.subspan(offset_, n);
        offset_ += n;
        return out;
    }
    // Big-endian: the bytes 0x12 0x13 give 4627.
    std::size_t length16() {
        const ByteView b = take(2);
        return (std::size_t{b[0]} << 8) | b[1];
    }
    bool atEnd() const noexcept { return offset_ == bytes_.size(); }

private:
    ByteView bytes_;
    std::size_t offset_ = 0;
};

void appendLength16(Bytes& out, std::size_t n) {
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
}

}  // namespace

ServerList ListFile::verify(ByteView bytes, std::span<const ReleaseKeyset> releaseKeysets,
                            const std::unordered_set<Fingerprint>& revoked) {
    if (bytes.size() > maxBytes) throw WireError::size;
    // The length test must come first, since it keeps first() and the reads of bytes 14 to 17 in
    // range.
    if (bytes.size() < headerLength || textOf(bytes.first(magic.size())) != magic) throw WireError::format;
    // The magic fills bytes 0 to 13. Each high byte is widened before its shift, so 00 00 01 2C
    // gives 300.
    const std::size_t length = (std::size_t{bytes[14]} << 24) | (std::size_t{bytes[15]} << 16) |
                               (std::size_t{bytes[16]} << 8) | bytes[17];
    if (bytes.size() - headerLength < length) throw WireError::format;
    ServerList list = ServerList::parse(bytes.subspan(headerLength, length));
    // Whatever follows the document is taken as the bundle, so stray bytes at the end of the file
    // are refused there.
    const std::vector<HybridSignature> signatures =
        entries(bytes.subspan(headerLength + length), maxBundleBytes, maxBundleEntries);
    // The signed message is built from the parsed list's canonical form under the server-list
    // label, not from the bytes received.
    const Bytes message = detail::labelled(WirePrefix::servers(), list.canonical());
    checkThreshold(message, signatures, releaseKeysets, revoked);
    return list;
}

std::vector<HybridSignature> ListFile::entries(ByteView bundle, std::size_t byteLimit, std::size_t entryLimit) {
    if (bundle.size() > byteLimit) throw WireError::signature;
    // The <= demands a byte beyond the magic, which is the count read next.
    if (bundle.size() <= bundleMagic.size() || textOf(bundle.first(bundleMagic.size())) != bundleMagic) {
        throw WireError::signature;
    }
    const std::size_t count = bundle[4];
    if (count == 0 || count > entryLimit) throw WireError::signature;
    Cursor cursor(bundle.subspan(5));
    std::vector<HybridSignature> out;
    std::set<Fingerprint> seen;
    for (std::size_t i = 0; i < count; ++i) {
        const Fingerprint key = Fingerprint::fromBytes(cursor.take(Fingerprint::length));
        const std::size_t ecdsaLength = cursor.length16();
        if (ecdsaLength < HybridSignature::ecdsaMinLength || ecdsaLength > HybridSignature::ecdsaMaxLength) {
            throw WireError::signature;
        }
        const ByteView ecdsa = cursor.take(ecdsaLength);
        if (cursor.length16() != HybridSignature::mldsaLength) throw WireError::signature;
        const ByteView mldsa = cursor.take(HybridSignature::mldsaLength);
        // A repeated key would otherwise count twice towards a threshold.
        if (!seen.insert(key).second) throw WireError::signature;
        out.emplace_back(key, Bytes(ecdsa.begin(), ecdsa.end()), Bytes(mldsa.begin(), mldsa.end()));
    }
    // The count has to account for the whole bundle.
    if (!cursor.atEnd()) throw WireError::signature;
    return out;
}

void ListFile::checkThreshold(ByteView message, std::span<const HybridSignature> bundle,
                              std::span<const ReleaseKeyset> keysets, const std::unordered_set<Fingerprint>& revoked) {
    // With no keysets the loop would not run and the message would pass unsigned.
    if (keysets.empty()) throw WireError::signature;
    bool neededWithdrawn = false;
    for (const ReleaseKeyset& keyset : keysets) {
        int valid = 0;
        int withdrawn = 0;
        for (const HybridSignature& signature : bundle) {
            if (keyset.revokeFingerprint() && signature.key() == *keyset.revokeFingerprint()) {
                throw WireError::signature;
            }
            const ReleaseKey* key = keyset.releaseKey(signature.key());
            // A signer this keyset does not know counts for nothing here, so one bundle can carry
            // signatures for several keysets.
            if (key == nullptr) continue;
            // Runs before the revoked test, so a withdrawn key's signature must also be genuine to
            // be counted.
            HybridSignature::verify(message, signature, key->key, KeyRole::release);
            if (revoked.contains(signature.key())) {
                ++withdrawn;
            } else {
                ++valid;
            }
        }
        if (valid >= keyset.threshold()) continue;
        // With threshold 2, one valid and one withdrawn signature land here; one withdrawn alone
        // goes on to the throw below.
        if (valid + withdrawn >= keyset.threshold()) {
            neededWithdrawn = true;
            continue;
        }
        throw WireError::signature;
    }
    // Held back until the loop ends, so a keyset that falls short outright is reported as
    // signature whatever the order of keysets.
    if (neededWithdrawn) throw WireError::revoked;
}

// Keeps the given order, which entries() gives back.
Bytes ListFile::bundle(std::span<const HybridSignature> signatures) {
    Bytes out(bundleMagic.begin(), bundleMagic.end());
    out.push_back(static_cast<std::uint8_t>(signatures.size()));
    for (const HybridSignature& signature : signatures) {
        out.insert(out.end(), signature.key().bytes().begin(), signature.key().bytes().end());
        appendLength16(out, signature.ecdsa().size());
        out.insert(out.end(), signature.ecdsa().begin(), signature.ecdsa().end());
        appendLength16(out, signature.mldsa().size());
        out.insert(out.end(), signature.mldsa().begin(), signature.mldsa().end());
    }
    return out;
}

Bytes ListFile::frame(std::string_view fileMagic, ByteView document, ByteView bundle) {
    Bytes out(fileMagic.begin(), fileMagic.end());
    const auto length = static_cast<std::uint32_t>(document.size());
    // Most significant byte first: 300 becomes 00 00 01 2C, as verify() reads it.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), document.begin(), document.end());
    out.insert(out.end(), bundle.begin(), bundle.end());
    return out;
}

}  // namespace qel
