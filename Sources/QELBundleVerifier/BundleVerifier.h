#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Whole seconds since 1970 as a bundle's expiry carries them. A distinct
// type, so that milliseconds cannot be passed where seconds are meant.
struct UnixSeconds {
    std::uint64_t value = 0;
    constexpr explicit UnixSeconds(std::uint64_t seconds) noexcept : value(seconds) {}
    friend constexpr auto operator<=>(const UnixSeconds&, const UnixSeconds&) = default;
};

// A checked signed key bundle of an account.
struct VerifiedBundle {
    std::string login;
    std::vector<std::uint8_t> identitySPKI;
    std::vector<std::uint8_t> mldsaPublicKey;
    std::uint32_t epoch = 0;
    UnixSeconds notAfter{0};
    std::vector<std::uint8_t> x25519PublicKey;
    std::vector<std::uint8_t> mlkemPublicKey;
    std::string fingerprint;  // 64 lower-case hex digits
    std::string legacyID;     // 64 lower-case hex digits
    std::vector<std::uint8_t> raw;
};

class BundleVerificationTimeError : public std::exception {
public:
    enum class Code { invalidTime };
    Code code() const noexcept { return Code::invalidTime; }
    const char* what() const noexcept override { return "invalidTime"; }
};

// A point in time in seconds since 1970, as a sign and decimal digits, so
// that any integer compares without overflow.
class BundleVerificationTime {
public:
    static BundleVerificationTime fromUnixSeconds(std::int64_t seconds);
    // Optional sign, then ASCII digits; throws BundleVerificationTimeError.
    static BundleVerificationTime fromDecimalString(std::string_view text);

    bool negative() const noexcept { return negative_; }
    // Decimal digits without leading zeros; "0" for zero.
    const std::string& magnitude() const noexcept { return magnitude_; }

    friend bool operator==(const BundleVerificationTime&, const BundleVerificationTime&) = default;

private:
    BundleVerificationTime(bool negative, std::string magnitude)
        : negative_(negative), magnitude_(std::move(magnitude)) {}
    bool negative_;
    std::string magnitude_;
};

class BundleVerificationError : public std::exception {
public:
    enum class Code { format, sender, pinned, signature, expired, backend };

    explicit BundleVerificationError(Code code) : code_(code) {}
    Code code() const noexcept { return code_; }
    // "format", "sender", ...: what callers report.
    static std::string_view rawValue(Code code) noexcept;
    const char* what() const noexcept override { return rawValue(code_).data(); }
    friend bool operator==(const BundleVerificationError& a, const BundleVerificationError& b) noexcept {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

// The one reader of signed key bundles.
namespace BundleVerifier {

inline constexpr std::size_t maxLength = 393269;

VerifiedBundle verify(std::span<const std::uint8_t> bundle, std::string_view expectedLogin,
                      const BundleVerificationTime& now,
                      const std::optional<std::string>& pinnedFingerprint = std::nullopt);

// Whether a bundle valid through `notAfter` has expired at `now`: never for
// a negative `now`, and not yet at the very second `notAfter` names.
bool expired(UnixSeconds notAfter, const BundleVerificationTime& now);

// The C crypto layer's version text.
std::string backendVersion();

}  // namespace BundleVerifier

}  // namespace qel
