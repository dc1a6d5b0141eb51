#pragma once

#include "QELWire/Bytes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qel {

// One entry value of a keychain query or attribute set.
using KeychainValue = std::variant<bool, std::string, Bytes>;
// Attribute or query dictionary: keys are the names below.
using KeychainQuery = std::map<std::string, KeychainValue, std::less<>>;

namespace Keychain {

// Dictionary keys.
inline constexpr std::string_view itemClass = "kSecClass";
inline constexpr std::string_view attrService = "kSecAttrService";
inline constexpr std::string_view attrAccount = "kSecAttrAccount";
inline constexpr std::string_view attrSynchronizable = "kSecAttrSynchronizable";
inline constexpr std::string_view attrAccessible = "kSecAttrAccessible";
inline constexpr std::string_view useDataProtectionKeychain = "kSecUseDataProtectionKeychain";
inline constexpr std::string_view valueData = "kSecValueData";
inline constexpr std::string_view returnData = "kSecReturnData";
inline constexpr std::string_view matchLimit = "kSecMatchLimit";
// A small byte string kept beside an item, readable without its data.
inline constexpr std::string_view attrGeneric = "kSecAttrGeneric";

// Values.
inline constexpr std::string_view classGenericPassword = "kSecClassGenericPassword";
inline constexpr std::string_view matchLimitOne = "kSecMatchLimitOne";
inline constexpr std::string_view accessibleWhenUnlockedThisDeviceOnly =
    "kSecAttrAccessibleWhenUnlockedThisDeviceOnly";
inline constexpr std::string_view accessibleAfterFirstUnlockThisDeviceOnly =
    "kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly";

// Status codes.
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t unimplemented = -4;
inline constexpr std::int32_t param = -50;
inline constexpr std::int32_t notAvailable = -25291;
inline constexpr std::int32_t duplicateItem = -25299;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t interactionNotAllowed = -25308;
inline constexpr std::int32_t internalComponent = -26276;

}  // namespace Keychain

// The keychain as every part of the program reaches it. Statuses are the
// codes above; nothing else is reported.
class KeychainItems {
public:
    virtual ~KeychainItems() = default;
    // Adds one item; duplicateItem when one with the same service and account exists.
    virtual std::int32_t add(const KeychainQuery& attributes) = 0;
    // The status and, when found, the item's bytes (the caller wipes them).
    virtual std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& query) = 0;
    // Deletes every matching item; a query without an account matches every
    // account of the service.
    virtual std::int32_t deleteMatching(const KeychainQuery& query) = 0;
    // The first matching item's attributes, without its data: service,
    // account, accessible, synchronizable and, when it has one, generic.
    virtual std::pair<std::int32_t, std::optional<KeychainQuery>> copyAttributes(const KeychainQuery& query) {
        (void)query;
        return {Keychain::unimplemented, std::nullopt};
    }
    // Sets the attributes in `changes` (only generic may change) on every
    // matching item; itemNotFound when none matches.
    virtual std::int32_t update(const KeychainQuery& query, const KeychainQuery& changes) {
        (void)query;
        (void)changes;
        return Keychain::unimplemented;
    }
};

// The production keychain: generic-password items in the user's Secret
// Service (libsecret). Items are never written to plain files.
class SystemKeychain final : public KeychainItems {
public:
    std::int32_t add(const KeychainQuery& attributes) override;
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& query) override;
    std::int32_t deleteMatching(const KeychainQuery& query) override;
    std::pair<std::int32_t, std::optional<KeychainQuery>> copyAttributes(const KeychainQuery& query) override;
    std::int32_t update(const KeychainQuery& query, const KeychainQuery& changes) override;
};

}  // namespace qel
