/*
 * Answers repeated checks of one key bundle from memory. verify hashes the bytes and asks found
 * for an entry; on a miss it runs the full verifier and hands the result to remember. The list
 * keeps the entries in order of use and the map points into it by digest, so both must change
 * together under the lock. The lock is free between lookup and insertion, so two threads may
 * verify the same new bundle at once.
 */
#include "QELBundleVerifier/VerifiedBundleCache.h"

#include "QELWire/WireHash.h"

#include <algorithm>

namespace qel {

namespace {

using Code = BundleVerificationError::Code;

VerifiedBundle verifyAfresh(std::span<const std::uint8_t> bundle, std::string_view expectedLogin,
                            const BundleVerificationTime& now, const std::optional<std::string>& pinnedFingerprint) {
    return BundleVerifier::verify(bundle, expectedLogin, now, pinnedFingerprint);
}

}  // namespace

// A capacity of 0 becomes 1, so the entry remember has just put in front survives its own eviction
// loop.
VerifiedBundleCache::VerifiedBundleCache(std::size_t capacity, Verify verify)
    : capacity_(std::max<std::size_t>(capacity, 1)), verify_(verify ? std::move(verify) : Verify(verifyAfresh)) {}

VerifiedBundleCache& VerifiedBundleCache::shared() {
    static VerifiedBundleCache cache;
    return cache;
}

VerifiedBundle VerifiedBundleCache::verify(std::span<const std::uint8_t> bundle, std::string_view expectedLogin,
                                           const BundleVerificationTime& now,
                                           const std::optional<std::string>& pinnedFingerprint) {
    // The verifier refuses an overlong bundle before reading it; so does this.
    if (bundle.size() > BundleVerifier::maxLength) return verify_(bundle, expectedLogin, now, pinnedFingerprint);

    Digest digest{};
    try {
        const Bytes hashed = WireHash::sha256(bundle);
        // Keeps the copy below inside the 32 bytes of the array.
        if (hashed.size() != digest.size()) throw BundleVerificationError(Code::backend);
        std::copy(hashed.begin(), hashed.end(), digest.begin());
    } catch (const BundleVerificationError&) {
        throw;
    } catch (...) {
        // Any other failure of the hashing becomes a backend error, so callers have one exception
        // type to handle here.
        throw BundleVerificationError(Code::backend);
    }

    // found returns a copy, so the checks below run without the lock and hold even if another
    // thread evicts the entry meanwhile.
    if (std::optional<VerifiedBundle> known = found(digest, bundle)) {
        // The bytes verified before: only what this call adds is checked,
        // in the verifier's order.
        if (known->login != expectedLogin) throw BundleVerificationError(Code::sender);
        if (pinnedFingerprint && *pinnedFingerprint != known->fingerprint) throw BundleVerificationError(Code::pinned);
        // An expired entry is refused but stays stored until it is evicted or cleared.
        if (BundleVerifier::expired(known->notAfter, now)) throw BundleVerificationError(Code::expired);
        return std::move(*known);
    }

    // Throws for a bundle that does not verify, and nothing is kept.
    VerifiedBundle checked = verify_(bundle, expectedLogin, now, pinnedFingerprint);
    // What is kept is what the bytes verified to; a substitute verifier that
    // answers for other bytes is not remembered.
    if (std::equal(checked.raw.begin(), checked.raw.end(), bundle.begin(), bundle.end())) remember(digest, checked);
    return checked;
}

std::optional<VerifiedBundle> VerifiedBundleCache::found(const Digest& digest, std::span<const std::uint8_t> bundle) {
    std::lock_guard hold(lock_);
    const auto at = index_.find(digest);
    if (at == index_.end()) return std::nullopt;
    const VerifiedBundle& known = at->second->bundle;
    if (!std::equal(known.raw.begin(), known.raw.end(), bundle.begin(), bundle.end())) return std::nullopt;
    // Relinks the node without copying it, so the iterators in index_ stay valid.
    entries_.splice(entries_.begin(), entries_, at->second);
    return known;
}

void VerifiedBundleCache::remember(const Digest& digest, const VerifiedBundle& bundle) {
    std::lock_guard hold(lock_);
    // Another thread may have stored this digest since the lookup missed; a second list node would
    // leave one the map does not know.
    if (const auto at = index_.find(digest); at != index_.end()) {
        entries_.splice(entries_.begin(), entries_, at->second);
        return;
    }
    entries_.push_front(Entry{digest, bundle});
    index_.emplace(digest, entries_.begin());
    // With capacity 2 and the order B, A, adding C gives C, B, A and drops A. The map entry goes
    // first, because its key is read from the list node.
    while (entries_.size() > capacity_) {
        index_.erase(entries_.back().digest);
        entries_.pop_back();
    }
}

std::size_t VerifiedBundleCache::size() const {
    std::lock_guard hold(lock_);
    return entries_.size();
}

void VerifiedBundleCache::clear() {
    std::lock_guard hold(lock_);
    index_.clear();
    entries_.clear();
}

}  // namespace qel
