#pragma once

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/Vault.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The account key of each account, as a 33-byte item: 0x01, then the key.
// Errors are DeviceKeyStoreError, or WireError for an empty account.
class AccountKeyStore {
public:
    static constexpr std::string_view defaultService = "net.qel.account-key";
    static constexpr std::uint8_t itemFormat = 1;
    static constexpr std::size_t itemLength = 33;
    static constexpr std::string_view accessibility = Keychain::accessibleWhenUnlockedThisDeviceOnly;

    AccountKeyStore(std::string service, KeychainItems& items) : service_(std::move(service)), items_(items) {}

    const std::string& service() const noexcept { return service_; }

    // No update path: an existing item makes this throw `exists`.
    void save(const AccountKey& key, std::string_view account);
    AccountKey load(std::string_view account);
    // Removing an item that is not there succeeds.
    void remove(std::string_view account);

private:
    std::string service_;
    KeychainItems& items_;
};

}  // namespace qel
