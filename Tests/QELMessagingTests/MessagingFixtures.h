/*
 * Stands in for the storage and side effects around one account, so tests can run real key stores,
 * a real local exit and a real vault session without a system keychain. AccountFixture owns the
 * in-memory parts and builds both key stores over one shared keychain, then the exit over those
 * stores. Tests reach into the public members to inspect what was stored or to make keychain calls
 * fail.
 */
#pragma once

// Substitutes for the account members the messaging core's parts are built
// from: an in-memory keychain, the local exit's side effects, and one
// account's key stores, exit and vault assembled over them.

#include "QELAccountKeys/AccountKeyStore.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELAccountKeys/Vault.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELWire/Bytes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

// Generic-password items by service and account, with one switch that
// answers every call with a given status.
class MemoryKeychain final : public KeychainItems {
public:
    // Never overwrites: a second add for the same service and account returns duplicateItem and
    // keeps the first value. The query must carry the value as Bytes, otherwise the lookup throws.
    std::int32_t add(const KeychainQuery& q) override {
        if (failWith) return *failWith;
        const auto key = identity(q);
        if (items.count(key)) return Keychain::duplicateItem;
        items[key] = std::get<Bytes>(q.at(std::string(Keychain::valueData)));
        return Keychain::success;
    }
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& q) override {
        if (failWith) return {*failWith, std::nullopt};
        const auto found = items.find(identity(q));
        if (found == items.end()) return {Keychain::itemNotFound, std::nullopt};
        return {Keychain::success, found->second};
    }
    // The account is optional here, unlike in add and copyData. With it at most one item goes;
    // without it the whole service is emptied and other services stay.
    std::int32_t deleteMatching(const KeychainQuery& q) override {
        if (failWith) return *failWith;
        const std::string service = std::get<std::string>(q.at(std::string(Keychain::attrService)));
        const auto account = q.find(Keychain::attrAccount);
        const auto removed = std::erase_if(items, [&](const auto& entry) {
            return entry.first.first == service &&
                   (account == q.end() || entry.first.second == std::get<std::string>(account->second));
        });
        // erase_if returns the number removed, so deleting nothing reports itemNotFound.
        return removed ? Keychain::success : Keychain::itemNotFound;
    }

    std::map<std::pair<std::string, std::string>, Bytes> items;
    // While set, calls return this status before touching `items`, so what was stored is still
    // there after a reset.
    std::optional<std::int32_t> failWith;

private:
    // Both attributes must be present as strings; a query without one throws instead of matching
    // loosely.
    static std::pair<std::string, std::string> identity(const KeychainQuery& q) {
        return {std::get<std::string>(q.at(std::string(Keychain::attrService))),
                std::get<std::string>(q.at(std::string(Keychain::attrAccount)))};
    }
};

struct NoVaultCache final : VaultCacheFile {
    void remove() override {}
};
struct NoHistory final : LocalHistory {
    void erase() override {}
};
struct NoSideEffects final : SignOutSideEffects {
    void removeNotifications() noexcept override {}
    void cancelBackgroundCheck() noexcept override {}
    void forgetShownUIDs() override {}
    void resetNotificationSetting() override {}
};
// Keeps at most one record per account when filled through write().
struct MemoryPendingExits final : PendingExitStore {
    std::vector<PendingExit> records;
    std::vector<PendingExit> pending() override { return records; }
    std::optional<PendingExit> pendingFor(std::string_view account) override {
        for (const PendingExit& exit : records) {
            if (exit.account == account) return exit;
        }
        return std::nullopt;
    }
    void write(const PendingExit& exit) override {
        // Removes the earlier record first, so pendingFor() cannot find an outdated one. A
        // rewritten record moves to the end of the list.
        clear(exit.account);
        records.push_back(exit);
    }
    void clear(std::string_view account) override {
        std::erase_if(records, [&](const PendingExit& exit) { return exit.account == account; });
    }
};

// One account's keychain-backed stores and its local exit.
struct AccountFixture {
    // Members are initialized in the order they are declared, so `keychain` and the other parts
    // must stay above the stores and the exit that are built from them. The exit takes `account`,
    // since `login` has already been moved from.
    explicit AccountFixture(std::string login)
        : account(std::move(login)),
          deviceKeys(std::make_shared<DeviceKeyStore>(std::string(DeviceKeyStore::defaultService), keychain)),
          accountKeys(std::make_shared<AccountKeyStore>(std::string(AccountKeyStore::defaultService), keychain)),
          exit(std::make_shared<LocalAccountExit>(account, nullptr, *deviceKeys,
                                                  *accountKeys, cache, history, effects, pending)) {}

    // A vault session of `login` opened with a fresh account key.
    static std::shared_ptr<VaultSession> openVault(const std::string& login) {
        auto vault = std::make_shared<VaultSession>(login);
        const std::string text = "{\"contacts\":[]}";
        const AccountKey key = AccountKey::generate();
        // Login, key and the number 1 are the same for sealing and opening. The key is not
        // returned, so callers work through the session alone.
        vault->open(key, Vault::seal(Bytes(text.begin(), text.end()), key, login, 1), 1);
        return vault;
    }

    std::string account;
    // One keychain serves both stores, so setting its `failWith` affects device keys and account
    // keys together.
    MemoryKeychain keychain;
    NoVaultCache cache;
    NoHistory history;
    NoSideEffects effects;
    MemoryPendingExits pending;
    std::shared_ptr<DeviceKeyStore> deviceKeys;
    std::shared_ptr<AccountKeyStore> accountKeys;
    std::shared_ptr<LocalAccountExit> exit;
};

}  // namespace qel::test
