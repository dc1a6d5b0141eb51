#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELWire/Bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The key-pinning policy of one contact for one operation. Mutating
// operations change the record and the cache inside the value; the caller
// reads storedContact(), cache() and lastEvent() afterwards and keeps what
// changed. Times are whole seconds since 1970.
class TrustRules {
public:
    enum class ServerFamily { family, foreign, undetermined };
    enum class Event { keyChanged, developerMismatch };

    struct Contact {
        std::optional<std::string> fingerprint;
        bool verified = false;
        bool proved = false;
        bool confirmed = false;
        std::vector<std::string> conflict;
        std::vector<std::string> rejected;
        bool operator==(const Contact&) const = default;

        // The keyed form: "fingerprint" (left out when absent), "verified",
        // "proved", "confirmed", "conflict", "rejected"; decoding needs every
        // key but "fingerprint" and throws WireError "format" otherwise.
        nlohmann::json encoded() const;
        static Contact decoded(const nlohmann::json& value);
    };

    struct Epoch {
        std::string fingerprint;
        std::uint32_t number = 0;
        bool operator==(const Epoch&) const = default;
    };

    struct Cache {
        std::optional<Bytes> bundle;
        std::int64_t fetchedAt = 0;
        std::optional<Bytes> pending;
        std::vector<Epoch> epochs;  // oldest first
        bool operator==(const Cache&) const = default;

        // The keyed form: "bundle" and "pending" as Base64 (left out when
        // absent), "fetchedAt", "epochs" as [{"fingerprint", "number"}].
        nlohmann::json encoded() const;
        static Cache decoded(const nlohmann::json& value);
    };

    struct PinEvidence {
        enum class Kind { kept, confirmed };
        Kind kind = Kind::kept;
        bool proved = false;
        static PinEvidence kept(bool proved) { return {Kind::kept, proved}; }
        static PinEvidence confirmed() { return {Kind::confirmed, false}; }
    };

    class Refusal : public std::exception {
    public:
        enum class Code { keys, expired, invalid, unknown, keyChanged, keyMismatch, developerMismatch, backend };
        explicit Refusal(Code code) : code_(code) {}
        Code code() const noexcept { return code_; }
        // "keys", "expired", "invalid", "unknown", "key_changed", "key_mismatch" (both mismatches), "backend".
        std::string_view codeText() const noexcept;
        const char* what() const noexcept override { return codeText().data(); }
        bool operator==(const Refusal& other) const noexcept { return code_ == other.code_; }

    private:
        Code code_;
    };

    // The developer account the rules hold to its listed keys.
    struct Developer {
        std::string login;
        std::set<std::string> fingerprints;
        // DeveloperKeys' login and fingerprints.
        static Developer builtIn();
    };

    // Checks a signed bundle for a login at a time; throws
    // BundleVerificationError. In production BundleVerifier::verify through
    // the shared VerifiedBundleCache, so that bytes that verified once are
    // not verified again.
    using BundleCheck =
        std::function<VerifiedBundle(ByteView bundle, std::string_view login, const BundleVerificationTime& now)>;
    static BundleCheck verifierCheck();

    // Throws WireError "login_invalid" for a login that does not normalise.
    TrustRules(std::string_view login, ServerFamily family, Contact contact, Cache cache);
    TrustRules(std::string_view login, ServerFamily family, Contact contact, Cache cache, Developer developer,
               BundleCheck check = verifierCheck());

    const std::string& login() const noexcept { return login_; }
    const Contact& storedContact() const noexcept { return stored_; }
    const Cache& cache() const noexcept { return cache_; }
    std::optional<Event> lastEvent() const noexcept { return lastEvent_; }

    // The stored record, with its flags read as false for a developer pin
    // that is not listed.
    Contact contact() const;
    bool allowsTrustNew() const noexcept { return !developerGate_; }
    bool vouched() const;
    std::optional<std::string> changedFingerprint() const;
    std::optional<Bytes> pendingForConfirmation(std::string_view fingerprint) const;

    std::string pinnedForSending() const;
    std::optional<VerifiedBundle> cached(std::int64_t now, bool fresh, bool afterNetworkFailure,
                                         const std::optional<std::string>& expect);
    VerifiedBundle received(ByteView bundle, std::int64_t now, const std::optional<std::string>& expect);
    void pin(const VerifiedBundle& bundle, PinEvidence evidence);
    void trustNewKey(std::string_view fingerprint, ByteView raw, std::int64_t now, bool verifiedByOwner);
    void distrustKey(std::string_view fingerprint);

    static bool isFingerprint(std::string_view text);

    // How long a fetched bundle serves without asking the server again, and
    // whether one fetched at `fetchedAt` still does at `now` (both in seconds).
    static constexpr std::int64_t freshSeconds = 299;
    static bool freshAt(std::int64_t fetchedAt, std::int64_t now) noexcept;

private:
    VerifiedBundle verified(ByteView bundle, std::int64_t now) const;
    std::optional<VerifiedBundle> verifiedQuietly(const std::optional<Bytes>& bundle) const;
    void observeEpoch(const VerifiedBundle& bundle);
    void checkConflict(const std::optional<std::string>& expect);
    void choose(const std::string& fingerprint, bool verifiedFlag);
    void store(const VerifiedBundle& bundle, std::int64_t now);
    bool listed(const std::string& fingerprint) const { return developer_.fingerprints.contains(fingerprint); }
    bool anyValidConflict() const;
    bool epochWentBack(const VerifiedBundle& bundle) const;

    std::string login_;
    Contact stored_;
    Cache cache_;
    std::optional<Event> lastEvent_;
    bool developerGate_ = false;
    Developer developer_;
    BundleCheck check_;
};

}  // namespace qel
