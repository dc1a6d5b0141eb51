#pragma once

#include "QELAccountKeys/AccountKeys.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELWire/StorageProtection.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace qel {

// The error of the account-key and device-key stores.
class DeviceKeyStoreError : public std::exception {
public:
    enum class Code { failed, missing, unavailable, exists, damaged };

    explicit DeviceKeyStoreError(Code code, std::int32_t status = 0)
        : code_(code), status_(code == Code::failed ? status : 0) {}

    Code code() const noexcept { return code_; }
    // The keychain status of `failed`; 0 otherwise.
    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override;

    // The store error of a keychain status other than success.
    static DeviceKeyStoreError of(std::int32_t status);

    friend bool operator==(const DeviceKeyStoreError& a, const DeviceKeyStoreError& b) noexcept {
        return a.code_ == b.code_ && a.status_ == b.status_;
    }

private:
    Code code_;
    std::int32_t status_;
};

// The keychain identity of one item: class, service, account, never
// synchronised, data-protection keychain.
KeychainQuery keychainIdentity(std::string_view service, std::string_view account);

// The device key of each account, as a 65-byte item: 0x01, d (32), xi (32).
class DeviceKeyStore {
public:
    static constexpr std::string_view defaultService = "net.qel.device-key";
    static constexpr std::uint8_t itemFormat = 1;
    static constexpr std::size_t itemLength = 65;
    static constexpr std::string_view accessibility = Keychain::accessibleAfterFirstUnlockThisDeviceOnly;

    DeviceKeyStore(std::string service, KeychainItems& items) : service_(std::move(service)), items_(items) {}

    const std::string& service() const noexcept { return service_; }

    void save(const DeviceKey& key, std::string_view account);
    DeviceKey load(std::string_view account);
    void remove(std::string_view account);

    static std::string_view keychainClass(StorageProtection protection) noexcept;

private:
    std::string service_;
    KeychainItems& items_;
};

}  // namespace qel
