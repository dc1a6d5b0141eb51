#pragma once

#include "QELServerList/Revocations.h"
#include "QELWire/Bytes.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

namespace qel {

// What the list store remembers of the revocations it applied: revoked
// release keys (only its own), the digest sets and revoked list
// fingerprints in the order they arrived (oldest first, no repeats), the
// revoked lists that must never be forgotten because a copy is still held,
// and how many remembered values have been dropped to stay within bounds.
struct RevocationMemory {
    static constexpr std::size_t maxDigests = 1024;
    static constexpr std::size_t maxSHA256 = 1024;
    static constexpr std::size_t maxLists = 256;

    std::unordered_set<Fingerprint> keys;
    std::vector<Bytes> digests;
    std::vector<Bytes> sha256;
    std::vector<Bytes> lists;
    std::set<Bytes> pinned;
    // Never decreases; stops at the largest value instead of wrapping.
    std::int64_t evicted = 0;

    // Folds in a memory read from disk: unions, the other's new values
    // appended in its order, the larger count, its pins. Nothing is cut.
    void merge(const RevocationMemory& other);
    // Applies a verified revocation list: keys in `keeping`, each set's new
    // values in ascending byte order, pins for the lists still `held`, then
    // the cut to the bounds.
    void add(const RevocationList& list, const std::unordered_set<Fingerprint>& keeping,
             const std::set<Bytes>& held);
    // Pins the candidates that are revoked lists; true when one is new.
    bool pin(const std::set<Bytes>& candidates);
    // Drops the oldest values beyond the bounds (pinned lists spared) and
    // counts them in `evicted`.
    void trim();

    friend bool operator==(const RevocationMemory&, const RevocationMemory&) = default;

private:
    // Removes the oldest values not in `kept` until `values` is down to
    // `limit`, or as far as the kept ones allow; the number removed.
    static std::size_t cut(std::vector<Bytes>& values, std::size_t limit, const std::set<Bytes>& kept);
};

}  // namespace qel
