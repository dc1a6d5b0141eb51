/*
 * Keeps a bounded, ordered record of applied revocations. New values go to the back of each
 * vector, which makes the front the oldest and the first to be cut. Pins exempt list fingerprints
 * from that cut, and they can only be set for values already in the lists vector, so both merging
 * and adding append first and pin afterwards.
 */
#include "QELServerList/RevocationMemory.h"

#include <algorithm>
#include <limits>

namespace qel {

namespace {

// Appends each value of `more` that `values` lacks, in the order of `more`.
template <class Range>
void appendNew(std::vector<Bytes>& values, const Range& more) {
    // The set also takes in each appended value, so a repeat inside `more` is dropped too.
    std::set<Bytes> held(values.begin(), values.end());
    for (const Bytes& value : more) {
        if (held.insert(value).second) values.push_back(value);
    }
}

std::int64_t plus(std::int64_t count, std::size_t removed) noexcept {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // This test must come before the cast, which could otherwise turn a huge count negative.
    if (removed > static_cast<std::size_t>(largest)) return largest;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(count, static_cast<std::int64_t>(removed), &sum)) return largest;
    return sum;
}

}  // namespace

void RevocationMemory::merge(const RevocationMemory& other) {
    keys.insert(other.keys.begin(), other.keys.end());
    appendNew(digests, other.digests);
    appendNew(sha256, other.sha256);
    appendNew(lists, other.lists);
    // The larger count, not the sum, so merging the same memory twice does not count its evictions
    // twice.
    evicted = std::max(evicted, other.evicted);
    pin(other.pinned);
}

void RevocationMemory::add(const RevocationList& list, const std::unordered_set<Fingerprint>& keeping,
                           const std::set<Bytes>& held) {
    for (const Fingerprint& key : list.keys()) {
        if (keeping.contains(key)) keys.insert(key);
    }
    // The list's sets are in ascending byte order.
    appendNew(digests, list.digests());
    appendNew(sha256, list.sha256());
    appendNew(lists, list.lists());
    // Pinning has to precede the cut, or a held list that was just added could be dropped.
    pin(held);
    trim();
}

bool RevocationMemory::pin(const std::set<Bytes>& candidates) {
    if (candidates.empty()) return false;
    const std::set<Bytes> revoked(lists.begin(), lists.end());
    bool added = false;
    for (const Bytes& candidate : candidates) {
        if (revoked.contains(candidate) && pinned.insert(candidate).second) added = true;
    }
    return added;
}

void RevocationMemory::trim() {
    const std::size_t removed = cut(digests, maxDigests, {}) + cut(sha256, maxSHA256, {}) + cut(lists, maxLists, pinned);
    evicted = plus(evicted, removed);
}

std::size_t RevocationMemory::cut(std::vector<Bytes>& values, std::size_t limit, const std::set<Bytes>& kept) {
    if (values.size() <= limit) return 0;
    // Example with a limit of 256: of 258 values with the oldest pinned, the excess is 2 and the
    // second and third go. With 257 of them pinned only one can go, and 257 stay.
    const std::size_t excess = values.size() - limit;
    std::size_t dropped = 0;
    std::vector<Bytes> staying;
    staying.reserve(values.size() - excess);
    for (Bytes& value : values) {
        if (dropped < excess && !kept.contains(value)) {
            ++dropped;
        } else {
            staying.push_back(std::move(value));
        }
    }
    values = std::move(staying);
    return dropped;
}

}  // namespace qel
