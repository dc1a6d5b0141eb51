#pragma once

// The cloud recovery code: a 32-byte secret the user holds as one line of
// text ("QELC1-" and 58 base32 characters carrying the secret and a 4-byte
// check). The cloud is shown only a key tag derived from it; every archive
// is sealed under its own key derived from it.

#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

class CloudRecoveryCode {
public:
    static constexpr std::size_t secretLength = 32;
    static constexpr std::size_t textLength = 64;
    static constexpr std::size_t textMax = 256;
    static constexpr std::string_view prefix = "QELC1-";
    // The base32 alphabet of RFC 4648.
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

    // Parses code text, also lower case and grouped by spaces or dashes;
    // CloudFormatError code on any failure.
    explicit CloudRecoveryCode(std::string_view text);

    CloudRecoveryCode(CloudRecoveryCode&&) noexcept = default;
    CloudRecoveryCode& operator=(CloudRecoveryCode&&) noexcept = default;
    CloudRecoveryCode copy() const { return CloudRecoveryCode(secret_.copy()); }

    // The 64-character text of a 32-byte secret; CloudFormatError code for
    // any other length. The text spells the secret, so it is a Secret too.
    static Secret encode(ByteView secret);

    const Secret& secret() const noexcept { return secret_; }
    // The first 16 bytes of HMAC-SHA256 over "QELC1-bind" and the scope;
    // CloudFormatError scope unless the scope is 16 bytes.
    std::array<std::uint8_t, 16> keyTag(ByteView scope) const;
    // HKDF-SHA256 with the salt over "QELC1-archive", the scope and the id.
    Secret archiveKey(ByteView scope, ByteView id, ByteView salt) const;

private:
    explicit CloudRecoveryCode(Secret secret) : secret_(std::move(secret)) {}
    Secret secret_;
};

}  // namespace qel
