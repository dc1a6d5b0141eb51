#pragma once

#include "QELBundleVerifier/BundleVerifier.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qel {

// Remembers the bundles that verified, so that a contact's bundle read again
// from the store for every letter is not put through both signature checks
// each time. An entry is found by the SHA-256 of the whole bundle (the
// signed fields, and so the signing keys, and both signatures) and is used
// only when its bytes equal the given ones exactly; what depends on the
// call rather than on the bytes (the expected login, the pin and the
// expiry against `now`) is checked again on every call, in the verifier's
// order, so a hit gives what BundleVerifier::verify would. A failure is
// never kept. At most `capacity` entries; the least recently used goes
// first. Safe to use from several threads at once.
class VerifiedBundleCache {
public:
    // BundleVerifier::verify in production; tests count the calls.
    using Verify = std::function<VerifiedBundle(std::span<const std::uint8_t> bundle, std::string_view expectedLogin,
                                                const BundleVerificationTime& now,
                                                const std::optional<std::string>& pinnedFingerprint)>;

    static constexpr std::size_t defaultCapacity = 128;

    explicit VerifiedBundleCache(std::size_t capacity = defaultCapacity, Verify verify = nullptr);
    VerifiedBundleCache(const VerifiedBundleCache&) = delete;
    VerifiedBundleCache& operator=(const VerifiedBundleCache&) = delete;

    // As BundleVerifier::verify; throws BundleVerificationError.
    VerifiedBundle verify(std::span<const std::uint8_t> bundle, std::string_view expectedLogin,
                          const BundleVerificationTime& now,
                          const std::optional<std::string>& pinnedFingerprint = std::nullopt);

    std::size_t size() const;
    void clear();

    // The one the letters module checks contacts' bundles with.
    static VerifiedBundleCache& shared();

private:
    using Digest = std::array<std::uint8_t, 32>;
    struct Entry {
        Digest digest;
        VerifiedBundle bundle;
    };

    std::optional<VerifiedBundle> found(const Digest& digest, std::span<const std::uint8_t> bundle);
    void remember(const Digest& digest, const VerifiedBundle& bundle);

    const std::size_t capacity_;
    const Verify verify_;
    // Guards everything below; held only while the maps are read or changed,
    // never during a verification.
    mutable std::mutex lock_;
    std::list<Entry> entries_;  // most recently used first
    std::map<Digest, std::list<Entry>::iterator> index_;
};

}  // namespace qel
