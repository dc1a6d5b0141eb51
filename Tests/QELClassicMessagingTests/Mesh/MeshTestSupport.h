/*
 * Gives the mesh tests a check for pairing errors, a plain HMAC to compare with, a few ready
 * identities and a keychain held in memory. The keychain files items by service and account; tests
 * can make its writes fail through flags and read back the mark left on an item.
 */
#pragma once

#include "QELClassicMessaging/Mesh/Crypto/MeshBytes.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshDeviceIdentity.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELClassicMessaging/Mesh/Crypto/MeshPairError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qel::test {

// Runs `run` and checks it throws MeshPairError with `code`.
inline void expectPairError(const std::function<void()>& run, MeshPairError::Code code) {
    // No error and a wrong code both fail the test but let it run on. An exception of another type
    // is not caught here.
    try {
        run();
        ADD_FAILURE() << "no error";
    } catch (const MeshPairError& e) {
        EXPECT_EQ(e.code(), code) << e.what();
    }
}

// Plain HMAC-SHA256 (keys up to 64 bytes), written out from RFC 2104.
inline Bytes plainHmac(ByteView key, ByteView message) {
    // Shorter keys are filled up with zeros to one block. A longer key would have to be hashed
    // first, which is not done here.
    Bytes k(64, 0);
    std::copy(key.begin(), key.end(), k.begin());
    Bytes inner(64), outer(64);
    for (int i = 0; i < 64; ++i) {
        inner[i] = k[i] ^ 0x36;
        outer[i] = k[i] ^ 0x5c;
    }
    inner.insert(inner.end(), message.begin(), message.end());
    const Bytes ih = MeshBytes::sha256(inner);
    outer.insert(outer.end(), ih.begin(), ih.end());
    return MeshBytes::sha256(outer);
}

// Identities are slow to make; tests share a few per process.
inline const MeshDeviceIdentity& sharedIdentity(int which) {
    // All four are made on the first call and live until the process ends. `which` must be 0 to 3;
    // a test that needs its own identity takes a copy().
    static MeshDeviceIdentity ids[4] = {MeshDeviceIdentity::generate(), MeshDeviceIdentity::generate(),
                                        MeshDeviceIdentity::generate(), MeshDeviceIdentity::generate()};
    return ids[which];
}

// An in-memory keychain keeping data and the generic mark per item.
class MarkedKeychain final : public KeychainItems {
public:
    struct Item {
        Bytes data;
        std::optional<Bytes> generic;
    };
    static std::pair<std::string, std::string> id(const KeychainQuery& q) {
        return {std::get<std::string>(q.at(std::string(Keychain::attrService))),
                std::get<std::string>(q.at(std::string(Keychain::attrAccount)))};
    }
    std::int32_t add(const KeychainQuery& q) override {
        // Comes before the duplicate check, so it also answers for an item that exists.
        if (failAdd) return Keychain::internalComponent;
        // The stored data stays as it was; new data needs a delete first, as update changes only
        // the mark.
        if (items.count(id(q))) return Keychain::duplicateItem;
        Item item{std::get<Bytes>(q.at(std::string(Keychain::valueData))), std::nullopt};
        if (auto g = q.find(Keychain::attrGeneric); g != q.end()) item.generic = std::get<Bytes>(g->second);
        items[id(q)] = item;
        return Keychain::success;
    }
    std::pair<std::int32_t, std::optional<Bytes>> copyData(const KeychainQuery& q) override {
        const auto found = items.find(id(q));
        if (found == items.end()) return {Keychain::itemNotFound, std::nullopt};
        return {Keychain::success, found->second.data};
    }
    std::int32_t deleteMatching(const KeychainQuery& q) override {
        return items.erase(id(q)) ? Keychain::success : Keychain::itemNotFound;
    }
    std::pair<std::int32_t, std::optional<KeychainQuery>> copyAttributes(const KeychainQuery& q) override {
        const auto found = items.find(id(q));
        if (found == items.end()) return {Keychain::itemNotFound, std::nullopt};
        KeychainQuery out;
        // An item without a mark gives success and an empty result, unlike a missing item.
        if (found->second.generic) out[std::string(Keychain::attrGeneric)] = *found->second.generic;
        return {Keychain::success, out};
    }
    std::int32_t update(const KeychainQuery& q, const KeychainQuery& changes) override {
        if (failUpdate) return Keychain::internalComponent;
        const auto found = items.find(id(q));
        if (found == items.end()) return Keychain::itemNotFound;
        found->second.generic = std::get<Bytes>(changes.at(std::string(Keychain::attrGeneric)));
        return Keychain::success;
    }
    std::optional<Bytes> mark(const std::string& accountID) const {
        const auto found = items.find({"net.qel.test.mesh", accountID});
        // A missing item and an unmarked one both give nullopt here; copyAttributes tells them
        // apart.
        return found == items.end() ? std::nullopt : found->second.generic;
    }

    std::map<std::pair<std::string, std::string>, Item> items;
    bool failAdd = false;
    bool failUpdate = false;
};

}  // namespace qel::test
