#pragma once

#include "QELWire/Secret.h"
#include "QELWire/Bytes.h"
#include "QELWire/Canonical.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qel {

// The account's 32-byte key. Live until wipe(), then wiped for good.
class AccountKey {
public:
    static constexpr std::size_t length = 32;

    // Exactly 32 bytes, else WireError "format".
    explicit AccountKey(ByteView bytes);
    static AccountKey generate();

    AccountKey(AccountKey&&) noexcept = default;
    AccountKey& operator=(AccountKey&&) noexcept = default;
    AccountKey(const AccountKey&) = delete;
    AccountKey& operator=(const AccountKey&) = delete;

    bool isWiped() const noexcept { return !secret_.has_value(); }
    void wipe() noexcept { secret_.reset(); }
    // The key bytes; nothing once wiped.
    const Secret* secret() const noexcept { return secret_ ? &*secret_ : nullptr; }

    // A fresh copy of the key bytes, "locked" once wiped; the caller wipes it.
    Bytes copyBytes() const;
    static void wipeCopy(Bytes& copy) { Secret::wipe(copy); }

private:
    std::optional<Secret> secret_;
};

// The module's one AES-256-GCM seal and open.
namespace AEAD {

// ciphertext ‖ 16-byte tag; "format" for a key other than 32 bytes or a nonce
// other than 12 bytes.
Bytes seal(const Secret& key, ByteView nonce, ByteView aad, ByteView plain);
// The plaintext; "auth" when the tag does not verify.
Bytes open(const Secret& key, ByteView nonce, ByteView aad, ByteView sealed);

}  // namespace AEAD

// What a key wrap's wrapping key comes from.
enum class WrapPurpose { pw, seed };

std::string_view rawValue(WrapPurpose purpose) noexcept;
// "pw" or "seed", matched exactly; nothing otherwise.
std::optional<WrapPurpose> wrapPurpose(std::string_view text) noexcept;
// As wrapPurpose, but throws WireError "format".
WrapPurpose wrapPurposeOf(std::string_view text);

// nonce (12) ‖ AES-256-GCM of the 32 account-key bytes (32) ‖ tag (16).
namespace KeyWrap {

inline constexpr std::size_t length = 60;

Bytes aad(std::string_view login, WrapPurpose purpose);
Bytes seal(const AccountKey& accountKey, ByteView key, std::string_view login, WrapPurpose purpose,
           ByteView nonce);
// Under a fresh random nonce.
Bytes seal(const AccountKey& accountKey, ByteView key, std::string_view login, WrapPurpose purpose);
AccountKey open(ByteView wrap, ByteView key, std::string_view login, WrapPurpose purpose);

}  // namespace KeyWrap

// The sealed account vault: nonce (12) ‖ ciphertext ‖ tag (16), under the
// account key, bound to the login and the revision.
namespace Vault {

inline constexpr std::size_t minimumLength = 28;

// "yelto-vault-1|" ‖ login ‖ "|" ‖ decimal revision.
Bytes aad(std::string_view login, std::int64_t rev);
// The revision an integer value holds; "format" for anything else.
std::int64_t rev(const CanonicalValue& value);
// UTF-8 without a byte-order mark whose JSON top level is an object.
void check(ByteView plain);
Bytes seal(ByteView plain, const AccountKey& accountKey, std::string_view login, std::int64_t rev,
           ByteView nonce);
Bytes seal(ByteView plain, const AccountKey& accountKey, std::string_view login, std::int64_t rev);
// The plaintext, which the caller wipes.
Bytes open(ByteView sealed, const AccountKey& accountKey, std::string_view login, std::int64_t rev);

}  // namespace Vault

}  // namespace qel
