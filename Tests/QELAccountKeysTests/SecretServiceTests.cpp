// Runs against a real Secret Service; started by run-secret-service-tests.sh.
#include "QELAccountKeys/AccountKeyStore.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/LocalAccountExit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <libsecret/secret.h>

namespace qel {
namespace {

using Code = DeviceKeyStoreError::Code;

// Returns the store's error code, or nothing if the call succeeded. Other exception types pass
// through and fail the test, so they cannot be mistaken for success.
template <typename F>
std::optional<Code> storeCode(F&& f) {
    try {
        f();
    } catch (const DeviceKeyStoreError& e) {
        return e.code();
    }
    return std::nullopt;
}

// Keeps two ways into the same service: the keychain under test, and a direct libsecret handle
// used to lock the collection behind its back. Items outlive a test, so each one starts by
// deleting what earlier ones left.
class SecretServiceKeychain : public ::testing::Test {
protected:
    void SetUp() override {
        GError* error = nullptr;
        service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
        ASSERT_NE(service, nullptr) << (error ? error->message : "no Secret Service");
        for (const char* s : {"qel.test.account", "qel.test.device", "qel.test.other"}) {
            // The query names no account, so it matches the items of every account under the
            // service. Its status is not checked, because having nothing to delete is normal here.
            KeychainQuery q{{std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
                            {std::string(Keychain::attrService), std::string(s)}};
            keychain.deleteMatching(q);
        }
    }
    void TearDown() override {
        // TearDown also runs when the assertion in SetUp has failed, and then there is no service
        // to release.
        if (service != nullptr) g_object_unref(service);
    }

    // Locks the default collection; unlocking needs a prompt, so the script
    // runs this test last, on its own.
    void lockCollection() {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                         SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr);
        // The list only borrows the collection. g_list_free releases the list's nodes and not the
        // object, so the collection can still be queried below and is released separately.
        GList* objects = g_list_append(nullptr, collection);
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
        g_list_free(objects);
        // Asks the collection itself, since the lock call's result is not looked at and the test
        // would mean nothing on an open collection.
        ASSERT_TRUE(secret_collection_get_locked(collection));
        g_object_unref(collection);
    }

    // HOME must be set, as its value goes straight into a path. The empty root list means that no
    // location is treated as volatile.
    static FileInstallMarker marker() {
        return FileInstallMarker(std::filesystem::path(std::getenv("HOME")) / "state" / "install", {});
    }

    SecretService* service = nullptr;
    SystemKeychain keychain;
};

TEST_F(SecretServiceKeychain, StoresLoadsAndRemovesKeys) {
    AccountKeyStore accounts("qel.test.account", keychain);
    DeviceKeyStore devices("qel.test.device", keychain);
    const AccountKey key = AccountKey::generate();
    const DeviceKey device = DeviceKey::generate();
    // Run before the first save, this shows that an absent key is reported as missing, not as
    // unavailable.
    EXPECT_EQ(storeCode([&] { accounts.load("alice"); }), Code::missing);
    accounts.save(key, "alice");
    devices.save(device, "alice");
    // save() does not overwrite. The load that follows compares against the first key to prove
    // that the refused one left no trace.
    EXPECT_EQ(storeCode([&] { accounts.save(AccountKey::generate(), "alice"); }), Code::exists);
    EXPECT_EQ(accounts.load("alice").copyBytes(), key.copyBytes());
    EXPECT_EQ(devices.load("alice").fingerprint(), device.fingerprint());
    EXPECT_EQ(storeCode([&] { accounts.load("bob"); }), Code::missing);
    accounts.remove("alice");
    // Removing an absent key is not an error.
    accounts.remove("alice");
    EXPECT_EQ(storeCode([&] { accounts.load("alice"); }), Code::missing);
    // The device key has the same login but another service, so removing the account key must
    // leave it alone.
    EXPECT_NO_THROW(devices.load("alice"));
}

TEST_F(SecretServiceKeychain, LockedLast_CollectionIsUnavailable) {
    AccountKeyStore accounts("qel.test.account", keychain);
    // Saved while the collection is open, so the later refusal to load alice comes from the lock
    // and not from a missing item.
    accounts.save(AccountKey::generate(), "alice");
    lockCollection();
    EXPECT_EQ(storeCode([&] { accounts.load("alice"); }), Code::unavailable);
    EXPECT_EQ(storeCode([&] { accounts.save(AccountKey::generate(), "bob"); }), Code::unavailable);
    EXPECT_EQ(storeCode([&] { accounts.remove("alice"); }), Code::unavailable);
    FileInstallMarker installMarker = marker();
    const auto outcome = FirstLaunch::clearKeychainAfterReinstall(
        installMarker, keychain, {"qel.test.account"}, [] { return false; });
    // A locked collection must not pass for an empty one: the clearing would then create its
    // marker and the old keys would stay for good.
    EXPECT_EQ(outcome.kind, FirstLaunch::Outcome::Kind::keychainUnavailable);
}

TEST_F(SecretServiceKeychain, ReinstallClearingDeletesEveryAccountOfTheServices) {
    AccountKeyStore accounts("qel.test.account", keychain);
    AccountKeyStore others("qel.test.other", keychain);
    DeviceKeyStore devices("qel.test.device", keychain);
    for (const char* login : {"alice", "bob"}) {
        accounts.save(AccountKey::generate(), login);
        devices.save(DeviceKey::generate(), login);
    }
    // Has the same login as a deleted item but a service that is not passed to the clearing, so it
    // has to survive.
    others.save(AccountKey::generate(), "alice");
    FileInstallMarker installMarker = marker();
    const auto outcome = FirstLaunch::clearKeychainAfterReinstall(
        installMarker, keychain, {"qel.test.device", "qel.test.account"}, [] { return false; });
    EXPECT_EQ(outcome.kind, FirstLaunch::Outcome::Kind::cleared);
    for (const char* login : {"alice", "bob"}) {
        EXPECT_EQ(storeCode([&] { accounts.load(login); }), Code::missing);
        EXPECT_EQ(storeCode([&] { devices.load(login); }), Code::missing);
    }
    EXPECT_NO_THROW(others.load("alice"));
    EXPECT_TRUE(installMarker.exists());
    // The marker lies under HOME and would outlast the test. Left there, it would make the next
    // clearing stop with markerPresent.
    std::filesystem::remove_all(installMarker.url().parent_path());
}

TEST_F(SecretServiceKeychain, ReadsBackAndUpdatesTheGenericMark) {
    // Identifies one item by class, service, account and the synchronizable flag. The items added
    // below are built from it.
    const KeychainQuery q{{std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
                          {std::string(Keychain::attrService), std::string("qel.test.other")},
                          {std::string(Keychain::attrAccount), std::string("mark")},
                          {std::string(Keychain::attrSynchronizable), false}};
    // An update does not create the item it fails to find.
    EXPECT_EQ(keychain.update(q, {{std::string(Keychain::attrGeneric), Bytes{1}}}), Keychain::itemNotFound);
    EXPECT_EQ(keychain.copyAttributes(q).first, Keychain::itemNotFound);
    KeychainQuery item = q;
    item[std::string(Keychain::attrAccessible)] = std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly);
    // A single zero byte is a value of its own and must not read back as empty or absent.
    item[std::string(Keychain::attrGeneric)] = Bytes{0x00};
    item[std::string(Keychain::valueData)] = Bytes(32, 7);
    ASSERT_EQ(keychain.add(item), Keychain::success);
    auto [status, attributes] = keychain.copyAttributes(q);
    ASSERT_EQ(status, Keychain::success);
    EXPECT_EQ(std::get<Bytes>(attributes->at(std::string(Keychain::attrGeneric))), Bytes{0x00});
    EXPECT_EQ(std::get<std::string>(attributes->at(std::string(Keychain::attrAccount))), "mark");
    EXPECT_EQ(std::get<std::string>(attributes->at(std::string(Keychain::attrAccessible))),
              Keychain::accessibleWhenUnlockedThisDeviceOnly);
    ASSERT_EQ(keychain.update(q, {{std::string(Keychain::attrGeneric), Bytes{0x01}}}), Keychain::success);
    EXPECT_EQ(std::get<Bytes>(keychain.copyAttributes(q).second->at(std::string(Keychain::attrGeneric))), Bytes{0x01});
    // The data is untouched and only the mark may change.
    EXPECT_EQ(keychain.copyData(q).second, Bytes(32, 7));
    // The account is part of what identifies an item, so changing it through update() is refused
    // as a bad parameter.
    EXPECT_EQ(keychain.update(q, {{std::string(Keychain::attrAccount), std::string("other")}}), Keychain::param);
    // An item without a mark reads back without one.
    KeychainQuery plain = item;
    plain[std::string(Keychain::attrAccount)] = std::string("plain");
    plain.erase(std::string(Keychain::attrGeneric));
    ASSERT_EQ(keychain.add(plain), Keychain::success);
    KeychainQuery plainQuery = q;
    plainQuery[std::string(Keychain::attrAccount)] = std::string("plain");
    // The attribute is absent from the result instead of present with empty bytes, so callers can
    // tell an unmarked item from a marked one.
    EXPECT_EQ(keychain.copyAttributes(plainQuery).second->count(std::string(Keychain::attrGeneric)), 0u);
}

TEST_F(SecretServiceKeychain, RefusesSynchronisedOrClasslessItems) {
    KeychainQuery q = keychainIdentity("qel.test.other", "alice");
    // Asks for an item that would be synchronised; add() refuses it instead of storing it with the
    // flag ignored.
    q[std::string(Keychain::attrSynchronizable)] = true;
    q[std::string(Keychain::valueData)] = Bytes{1};
    EXPECT_EQ(keychain.add(q), Keychain::param);
    KeychainQuery noClass = keychainIdentity("qel.test.other", "alice");
    noClass.erase(std::string(Keychain::itemClass));
    // A query without a class is a bad parameter, which is distinct from finding nothing.
    EXPECT_EQ(keychain.copyData(noClass).first, Keychain::param);
}

}  // namespace
}  // namespace qel
