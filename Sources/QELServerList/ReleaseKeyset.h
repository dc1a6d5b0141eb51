#pragma once

#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"
#include "QELWire/Keys.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qel {

// One numbered release key; its fingerprint is taken under the release role.
struct ReleaseKey {
    int n = 0;
    KeyObject key;
    Fingerprint fingerprint;

    friend bool operator==(const ReleaseKey&, const ReleaseKey&) = default;
};

// The release keys that sign server lists, how many signatures a list needs,
// how long a newer list waits before it takes effect, and the optional key
// that signs revocation lists (and may never sign a server list).
class ReleaseKeyset {
public:
    static constexpr std::size_t maxBytes = 65536;
    static constexpr std::size_t maxReleaseKeys = 9;
    static constexpr int maxDelayDays = 60;
    static constexpr std::int64_t secondsPerDay = 86400;

    // WireError::size above maxBytes, then the canonical reader's errors and
    // the checks of the value reader.
    static ReleaseKeyset parse(ByteView bytes);
    // WireError::format for a document breaking a rule (including a
    // "fingerprint" that does not match the rest); WireError::backend when
    // hashing fails.
    explicit ReleaseKeyset(const CanonicalValue& canonical);

    std::int64_t epoch() const noexcept { return epoch_; }
    int threshold() const noexcept { return threshold_; }
    int delayDays() const noexcept { return delayDays_; }
    std::int64_t delay() const noexcept { return std::int64_t{delayDays_} * secondsPerDay; }
    const std::vector<ReleaseKey>& release() const noexcept { return release_; }
    const std::optional<KeyObject>& revoke() const noexcept { return revoke_; }
    const std::optional<Fingerprint>& revokeFingerprint() const noexcept { return revokeFingerprint_; }
    const Bytes& fingerprint() const noexcept { return fingerprint_; }

    // The first release key with that fingerprint.
    const ReleaseKey* releaseKey(const Fingerprint& fingerprint) const noexcept;
    // The document written back, "fingerprint" included.
    CanonicalValue canonical() const;
    // SHA-256 over the keyset label and the encoding of a keyset object
    // without its "fingerprint" member.
    static Bytes fingerprintOf(const CanonicalValue& withoutFingerprint);

    friend bool operator==(const ReleaseKeyset&, const ReleaseKeyset&) = default;

private:
    std::int64_t epoch_ = 0;
    int threshold_ = 0;
    int delayDays_ = 0;
    std::vector<ReleaseKey> release_;
    std::optional<KeyObject> revoke_;
    std::optional<Fingerprint> revokeFingerprint_;
    Bytes fingerprint_;
};

}  // namespace qel
