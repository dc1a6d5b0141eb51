#pragma once

// The values every part of the private cloud shares: the storage kind, one
// listed object, the cloud's policy for the account and the error set of the
// cloud's requests and archives.

#include "QELWire/Bytes.h"

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The storage kind of a cloud object.
enum class CloudR1Kind { temp, permanent };

namespace CloudR1Kinds {
inline constexpr std::array<CloudR1Kind, 2> allCases{CloudR1Kind::temp, CloudR1Kind::permanent};
// "temp" or "permanent".
std::string_view raw(CloudR1Kind kind) noexcept;
// The kind of exactly "temp" or "permanent"; nothing for any other text.
std::optional<CloudR1Kind> from(std::string_view text) noexcept;
}  // namespace CloudR1Kinds

// One object as the cloud reports it; identified by `id`.
struct CloudR1Item {
    std::string id;              // 32 lower-case hex characters
    std::int64_t revision = 0;   // at least 1 in every reply
    std::int64_t size = 0;       // at least 1 in every reply
    Bytes digest;                // SHA-256 of the stored bytes, 32 bytes
    CloudR1Kind kind = CloudR1Kind::permanent;
    std::int64_t committedAt = 0;               // Unix seconds, server clock
    std::optional<std::int64_t> expiresAt;      // absent for a permanent object

    friend bool operator==(const CloudR1Item&, const CloudR1Item&) = default;
};

// The cloud's policy for this account, read from "cloud_info".
struct CloudR1Info {
    std::string scope;                          // 32 lower-case hex characters
    std::optional<std::string> keyTag;          // absent while no code is bound
    std::optional<std::int64_t> quota;
    std::optional<std::int64_t> free;           // absent exactly when quota is
    std::optional<std::int64_t> temporarySeconds;
    std::int64_t maxObject = 0;                 // never above 8,388,608
    std::int64_t part = 0;                      // 1...65,536
    std::int64_t serverTime = 0;

    friend bool operator==(const CloudR1Info&, const CloudR1Info&) = default;
};

// The thrown error of the private cloud's requests and archives.
class CloudR1Error : public std::exception {
public:
    enum class Code { unavailable, readOnly, invalidReply, wrongCode, changed, tooLarge, empty };

    explicit CloudR1Error(Code code) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;

    friend bool operator==(const CloudR1Error& a, const CloudR1Error& b) noexcept { return a.code_ == b.code_; }

private:
    Code code_;
};

}  // namespace qel
