/*
 * Drives the account key store and the device key store against one in-memory keychain, checking
 * stored bytes, access classes and how keychain results turn into errors. Failures of the store
 * arrive as DeviceKeyStoreError and are caught by storeError, while refused arguments are read as
 * codes through wireCode. Both stores use the same account names in the same keychain, so the
 * service string is what keeps their items apart.
 */
#include "QELAccountKeys/AccountKeyStore.h"
#include "QELAccountKeys/DeviceKeyStore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace qel {
namespace {

using Code = DeviceKeyStoreError::Code;

// Returns the error by value so that a test can compare code and status in one expression. No
// throw gives nullopt, which makes a comparison with an expected error fail; other exception types
// pass through and fail the test.
template <typename F>
std::optional<DeviceKeyStoreError> storeError(F&& f) {
    try {
        f();
    } catch (const DeviceKeyStoreError& e) {
        return e;
    }
    return std::nullopt;
}

class KeyStores : public ::testing::Test {
protected:
    // Declared before the stores because members are built in declaration order and both
    // constructors take it.
    test::MemoryKeychain keychain;
    AccountKeyStore accountKeys{std::string(AccountKeyStore::defaultService), keychain};
    DeviceKeyStore deviceKeys{std::string(DeviceKeyStore::defaultService), keychain};
};

TEST_F(KeyStores, AccountKeyItemFormatAndNoUpdate) {
    const AccountKey first = AccountKey::generate();
    accountKeys.save(first, "alice");
    // The service name is spelled out rather than taken from defaultService, so changing the
    // constant fails here. Items already saved under the old name would no longer be found.
    const auto& item = keychain.items.at({"net.qel.account-key", "alice"});
    // One format byte followed by 32 key bytes.
    ASSERT_EQ(item.data.size(), 33u);
    EXPECT_EQ(item.data[0], 0x01);
    EXPECT_EQ(item.accessible, Keychain::accessibleWhenUnlockedThisDeviceOnly);
    // A second save must not replace the key. The load below shows that the first one is still
    // stored.
    EXPECT_EQ(storeError([&] { accountKeys.save(AccountKey::generate(), "alice"); }), DeviceKeyStoreError(Code::exists));
    EXPECT_EQ(accountKeys.load("alice").copyBytes(), first.copyBytes());
}

TEST_F(KeyStores, MissingAndRemove) {
    EXPECT_EQ(storeError([&] { accountKeys.load("bob"); }), DeviceKeyStoreError(Code::missing));
    EXPECT_EQ(storeError([&] { deviceKeys.load("bob"); }), DeviceKeyStoreError(Code::missing));
    EXPECT_NO_THROW(accountKeys.remove("bob"));
    accountKeys.save(AccountKey::generate(), "bob");
    accountKeys.remove("bob");
    // Removing an absent item is no error, unlike loading one, so a removal can be repeated.
    accountKeys.remove("bob");
    EXPECT_TRUE(keychain.items.empty());
}

TEST_F(KeyStores, DamagedItems) {
    struct Case {
        const char* name;
        const char* service;
        Bytes data;
    };
    // The scalar takes bytes 1 to 32, after the format byte. Byte 40 lies in the second half, so
    // only the scalar is zero here and the refusal can't come from an item that is blank
    // throughout.
    Bytes zeroScalar(65, 0);
    zeroScalar[0] = 1;
    zeroScalar[40] = 7;
    // 32 bytes of 0xFF exceed the group order, which starts ffffffff00000000.
    Bytes highScalar(65, 0xFF);
    highScalar[0] = 1;
    // The length of 33 is right, so only the format byte can cause the refusal.
    Bytes wrongFormat(33, 5);
    wrongFormat[0] = 2;
    const Case cases[] = {
        {"account format 2", "net.qel.account-key", wrongFormat},
        {"account 32 bytes", "net.qel.account-key", Bytes(32, 1)},
        {"account empty", "net.qel.account-key", Bytes{}},
        {"device zero scalar", "net.qel.device-key", zeroScalar},
        {"device scalar above order", "net.qel.device-key", highScalar},
        {"device 64 bytes", "net.qel.device-key", Bytes(64, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put straight into the map, so the bytes reach load without passing through save.
        keychain.items[{c.service, "carol"}] = {c.data, std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly)};
        if (std::string_view(c.service) == "net.qel.account-key") {
            EXPECT_EQ(storeError([&] { accountKeys.load("carol"); }), DeviceKeyStoreError(Code::damaged));
        } else {
            EXPECT_EQ(storeError([&] { deviceKeys.load("carol"); }), DeviceKeyStoreError(Code::damaged));
        }
        keychain.items.clear();
    }
}

TEST_F(KeyStores, DeviceKeyRoundTrip) {
    const DeviceKey key = DeviceKey::generate();
    deviceKeys.save(key, "alice");
    const auto& item = keychain.items.at({"net.qel.device-key", "alice"});
    // One format byte and two halves of 32 bytes: 1 + 32 + 32 = 65.
    ASSERT_EQ(item.data.size(), 65u);
    EXPECT_EQ(item.data[0], 0x01);
    EXPECT_EQ(item.accessible, Keychain::accessibleAfterFirstUnlockThisDeviceOnly);
    const DeviceKey loaded = deviceKeys.load("alice");
    EXPECT_EQ(loaded.key(), key.key());
    EXPECT_EQ(loaded.fingerprint(), key.fingerprint());
    EXPECT_EQ(loaded.id(), key.id());
    EXPECT_EQ(storeError([&] { deviceKeys.save(DeviceKey::generate(), "alice"); }), DeviceKeyStoreError(Code::exists));
}

// Locked after a restart: the when-unlocked account key is out of reach,
// the after-first-unlock device key is not.
TEST_F(KeyStores, LockedClassIsUnavailable) {
    accountKeys.save(AccountKey::generate(), "alice");
    deviceKeys.save(DeviceKey::generate(), "alice");
    // The fake locks by access class, so this one entry blocks the account key and leaves the
    // device key readable.
    keychain.locked.insert(std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    // A locked item has to be told apart from a missing one; otherwise a caller could take a key
    // that still exists for one that is gone.
    EXPECT_EQ(storeError([&] { accountKeys.load("alice"); }), DeviceKeyStoreError(Code::unavailable));
    EXPECT_EQ(storeError([&] { accountKeys.remove("alice"); }), DeviceKeyStoreError(Code::unavailable));
    // Saving fails as well, even though bob has no item yet.
    EXPECT_EQ(storeError([&] { accountKeys.save(AccountKey::generate(), "bob"); }),
              DeviceKeyStoreError(Code::unavailable));
    EXPECT_NO_THROW(deviceKeys.load("alice"));
}

TEST_F(KeyStores, OtherStatusesAreFailures) {
    // A status without a meaning of its own for the stores becomes failed and carries the raw
    // number along for diagnosis.
    keychain.failWith = -34018;
    const auto e = storeError([&] { accountKeys.load("alice"); });
    // ASSERT, because the lines below dereference e.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code(), Code::failed);
    EXPECT_EQ(e->status(), -34018);
    EXPECT_EQ(storeError([&] { deviceKeys.remove("alice"); }), DeviceKeyStoreError(Code::failed, -34018));
}

TEST_F(KeyStores, EmptyAccountNeverReachesTheKeychain) {
    const AccountKey key = AccountKey::generate();
    const DeviceKey device = DeviceKey::generate();
    EXPECT_EQ(test::wireCode([&] { accountKeys.save(key, ""); }), "format");
    EXPECT_EQ(test::wireCode([&] { accountKeys.load(""); }), "format");
    EXPECT_EQ(test::wireCode([&] { accountKeys.remove(""); }), "format");
    EXPECT_EQ(test::wireCode([&] { deviceKeys.save(device, ""); }), "format");
    EXPECT_EQ(test::wireCode([&] { deviceKeys.load(""); }), "format");
    EXPECT_EQ(test::wireCode([&] { deviceKeys.remove(""); }), "format");
    // A count of zero shows that the account name is checked before the keychain is called, not
    // refused by the keychain itself.
    EXPECT_EQ(keychain.calls, 0);
    // A wiped key has its own code, "locked", and is also refused before any keychain call.
    AccountKey wiped = AccountKey::generate();
    wiped.wipe();
    EXPECT_EQ(test::wireCode([&] { accountKeys.save(wiped, "alice"); }), "locked");
    EXPECT_EQ(keychain.calls, 0);
}

// Queries name a device-only item of the data-protection keychain.
TEST_F(KeyStores, QueriesAreDeviceOnly) {
    const KeychainQuery identity = keychainIdentity("svc", "acct");
    EXPECT_EQ(std::get<bool>(identity.at(std::string(Keychain::attrSynchronizable))), false);
    EXPECT_EQ(std::get<bool>(identity.at(std::string(Keychain::useDataProtectionKeychain))), true);
    EXPECT_EQ(std::get<std::string>(identity.at(std::string(Keychain::itemClass))), Keychain::classGenericPassword);
    // The size check makes an added or dropped attribute fail even when the three looked up above
    // are right.
    EXPECT_EQ(identity.size(), 5u);
    // Three protection levels share two classes: only device stays readable while the screen is
    // locked after the first unlock.
    EXPECT_EQ(DeviceKeyStore::keychainClass(StorageProtection::whenUnlocked),
              Keychain::accessibleWhenUnlockedThisDeviceOnly);
    EXPECT_EQ(DeviceKeyStore::keychainClass(StorageProtection::device),
              Keychain::accessibleAfterFirstUnlockThisDeviceOnly);
    EXPECT_EQ(DeviceKeyStore::keychainClass(StorageProtection::content),
              Keychain::accessibleWhenUnlockedThisDeviceOnly);
}

}  // namespace
}  // namespace qel
