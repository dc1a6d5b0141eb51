/*
 * Keeps items in a map keyed by service and account, with their generic attributes in a second map
 * under the same key. Each operation first counts the call, then returns a forced failure if one
 * is set, and only then looks at the maps, so a forced failure changes no item. The maps and
 * switches are public, so a test can arrange or inspect state directly between calls.
 */
#pragma once

#include "QELAccountKeys/KeychainItems.h"
#include "QELWire/Bytes.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace qel::test {

// An in-memory keychain with the statuses of the real one. Each
// accessibility class can be locked on its own.
class MemoryKeychain final : public KeychainItems {
public:
    struct Item {
        Bytes data;
        std::string accessible;
    };

    // The lock is checked on the class named in the query, and before the duplicate check: adding
    // an existing key under a locked class gives interactionNotAllowed, not duplicateItem. An
    // existing item is never overwritten.
    std::int32_t add(const KeychainQuery& q) override {
        ++calls;
        if (failWith) return *failWith;
        const auto key = identity(q);
        const auto* data = std::get_if<Bytes>(&q.at(std::string(Keychain::valueData)));
        const auto* accessible = std::get_if<std::string>(&q.at(std::string(Keychain::attrAccessible)));
        if (locked.count(*accessible)) return Keychain::interactionNotAllowed;
        if (items.count(key)) return Keychain::duplicateItem;
        items[key] = Item{*data, *accessible};
        // A generic left under this key, say after a test erased only the entry in items, must not
        // attach to the new item.
        generics.erase(key);
        if (const auto g = q.find(Keychain::attrGeneric); g != q.end()) generics[key] = std::get<Bytes>(g->second);
        return Keychain::success;
    }

    // Has no lock check, unlike copyData: the attributes of an item in a locked class can still be
    // read, but not its data.
    std::pair<std::int32_t, std::optional<KeychainQuery>> copyAttributes(const KeychainQuery& q) override {
        ++calls;
        if (failWith) return {*failWith, std::nullopt};
        const auto found = items.find(identity(q));
        if (found == items.end()) return {Keychain::itemNotFound, std::nullopt};
        KeychainQuery out{{std::string(Keychain::attrService), found->first.first},
                          {std::string(Keychain::attrAccount), found->first.second},
                          {std::string(Keychain::attrAccessible), found->second.accessible},
                          {std::string(Keychain::attrSynchronizable), false}};
        if (const auto g = generics.find(found->first); g != generics.end()) {
            out[std::string(Keychain::attrGeneric)] = g->second;
        }
        return {Keychain::success, std::move(out)};
    }

    std::int32_t update(const KeychainQuery& q, const KeychainQuery& changes) override {
        ++calls;
        if (failWith) return *failWith;
        const auto found = items.find(identity(q));
        if (found == items.end()) return Keychain::itemNotFound;
        if (locked.count(found->second.accessible)) return Keychain::interactionNotAllowed;
        // All changes are checked before anything is written, so one unsupported key or type gives
        // param and leaves the item as it was. An empty set of changes succeeds.
        for (const auto& [key, value] : changes) {
            if (key != Keychain::attrGeneric || !std::holds_alternative<Bytes>(value)) return Keychain::param;
        }
        if (const auto g = changes.find(Keychain::attrGeneric); g != changes.end()) {
            generics[found->first] = std::get<Bytes>(g->second);
        }
        return Keychain::success;
    }

    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& q) override {
        ++calls;
        if (failWith) return {*failWith, std::nullopt};
        const auto found = items.find(identity(q));
        if (found == items.end()) return {Keychain::itemNotFound, std::nullopt};
        if (locked.count(found->second.accessible)) return {Keychain::interactionNotAllowed, std::nullopt};
        return {Keychain::success, found->second.data};
    }

    // Without an account the query matches every item of the service. The first pass only counts
    // and checks locks, so deletion is all or nothing: with accounts a (unlocked) and b (locked),
    // a query for the service alone removes neither, while one naming a removes a.
    std::int32_t deleteMatching(const KeychainQuery& q) override {
        ++calls;
        if (failWith) return *failWith;
        const std::string service = std::get<std::string>(q.at(std::string(Keychain::attrService)));
        const auto accountIt = q.find(Keychain::attrAccount);
        int matched = 0;
        for (const auto& [key, item] : items) {
            if (key.first != service) continue;
            if (accountIt != q.end() && key.second != std::get<std::string>(accountIt->second)) continue;
            if (locked.count(item.accessible)) return Keychain::interactionNotAllowed;
            ++matched;
        }
        if (matched == 0) return Keychain::itemNotFound;
        const auto matches = [&](const auto& entry) {
            return entry.first.first == service &&
                   (accountIt == q.end() || entry.first.second == std::get<std::string>(accountIt->second));
        };
        std::erase_if(items, matches);
        std::erase_if(generics, matches);
        return Keychain::success;
    }

    std::map<std::pair<std::string, std::string>, Item> items;
    // The generic attribute of the items that have one.
    std::map<std::pair<std::string, std::string>, Bytes> generics;
    // Accessibility values, compared as exact strings with the class stored in an item or given to
    // add.
    std::set<std::string> locked;
    // Stays in force for every call until the test resets it.
    std::optional<std::int32_t> failWith;
    int calls = 0;

private:
    static std::pair<std::string, std::string> identity(const KeychainQuery& q) {
        return {std::get<std::string>(q.at(std::string(Keychain::attrService))),
                std::get<std::string>(q.at(std::string(Keychain::attrAccount)))};
    }
};

}  // namespace qel::test
