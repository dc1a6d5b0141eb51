/*
 * Keeps account keys and device keys as generic-password keychain items, found by service and
 * account. Both stores build an item as a format byte followed by raw key bytes and share the
 * helpers that add, load and remove it. A loaded item must pass the length and format check before
 * a key is rebuilt from it. Keychain failures surface as DeviceKeyStoreError, while an empty
 * account or a wiped account key throws WireError.
 */
#include "QELAccountKeys/AccountKeyStore.h"
#include "QELWire/Secret.h"
#include "QELAccountKeys/DeviceKeyStore.h"

#include "QELWire/WireError.h"

namespace qel {

namespace {

void requireAccount(std::string_view account) {
    if (account.empty()) throw WireError::format;
}

// Adds the item and wipes every copy of its bytes, also the query's.
void addItem(KeychainItems& items, std::string_view service, std::string_view account,
             std::string_view accessibility, Bytes& item) {
    KeychainQuery attributes = keychainIdentity(service, account);
    attributes.emplace(Keychain::attrAccessible, std::string(accessibility));
    attributes.emplace(Keychain::valueData, std::move(item));
    // Nothing here overwrites: saving over an existing item gives duplicateItem, which reaches the
    // caller as Code::exists, so replacing a key means removing the old item first.
    const std::int32_t status = items.add(attributes);
    // The bytes were moved into the map, so this is the buffer to wipe, and it must happen before
    // a bad status throws.
    Secret::wipe(std::get<Bytes>(attributes[std::string(Keychain::valueData)]));
    if (status != Keychain::success) throw DeviceKeyStoreError::of(status);
}

// The stored item, checked for length and format byte.
Bytes loadItem(KeychainItems& items, std::string_view service, std::string_view account, std::size_t length) {
    KeychainQuery query = keychainIdentity(service, account);
    query.emplace(Keychain::returnData, true);
    query.emplace(Keychain::matchLimit, std::string(Keychain::matchLimitOne));
    auto [status, data] = items.copyData(query);
    Bytes item = data ? std::move(*data) : Bytes{};
    if (data) Secret::wipe(*data);
    if (status != Keychain::success) {
        Secret::wipe(item);
        throw DeviceKeyStoreError::of(status);
    }
    // The length is tested first so that item[0] is not read from an empty buffer, which is what a
    // success status without data leaves here.
    if (item.size() != length || item[0] != 0x01) {
        Secret::wipe(item);
        throw DeviceKeyStoreError(DeviceKeyStoreError::Code::damaged);
    }
    return item;
}

// An item that is already gone counts as removed, so an interrupted exit can repeat its removals.
void removeItem(KeychainItems& items, std::string_view service, std::string_view account) {
    const std::int32_t status = items.deleteMatching(keychainIdentity(service, account));
    if (status == Keychain::success || status == Keychain::itemNotFound) return;
    throw DeviceKeyStoreError::of(status);
}

}  // namespace

const char* DeviceKeyStoreError::what() const noexcept {
    switch (code_) {
        case Code::failed:
            return "keychain failed";
        case Code::missing:
            return "keychain item missing";
        case Code::unavailable:
            return "keychain unavailable while locked";
        case Code::exists:
            return "keychain item exists";
        case Code::damaged:
            return "keychain item damaged";
    }
    return "keychain";
}

// Callers test for success first, since 0 would fall into the default and become Code::failed.
// Only that default keeps the raw status.
DeviceKeyStoreError DeviceKeyStoreError::of(std::int32_t status) {
    switch (status) {
        case Keychain::itemNotFound:
            return DeviceKeyStoreError(Code::missing);
        case Keychain::interactionNotAllowed:
            return DeviceKeyStoreError(Code::unavailable);
        case Keychain::duplicateItem:
            return DeviceKeyStoreError(Code::exists);
        default:
            return DeviceKeyStoreError(Code::failed, status);
    }
}

// Adding, loading and removing all start from these entries, so changing one also changes which
// already stored items are found.
KeychainQuery keychainIdentity(std::string_view service, std::string_view account) {
    return KeychainQuery{
        {std::string(Keychain::itemClass), std::string(Keychain::classGenericPassword)},
        {std::string(Keychain::attrService), std::string(service)},
        {std::string(Keychain::attrAccount), std::string(account)},
        {std::string(Keychain::attrSynchronizable), false},
        {std::string(Keychain::useDataProtectionKeychain), true},
    };
}

void AccountKeyStore::save(const AccountKey& key, std::string_view account) {
    requireAccount(account);
    if (key.isWiped()) throw WireError::locked;
    Bytes item;
    // Reserving the full length keeps the inserts from reallocating, which would leave key bytes
    // behind in a freed buffer.
    item.reserve(itemLength);
    item.push_back(itemFormat);
    const ByteView bytes = key.secret()->view();
    item.insert(item.end(), bytes.begin(), bytes.end());
    WipeOnExit guard{item};
    addItem(items_, service_, account, accessibility, item);
}

AccountKey AccountKeyStore::load(std::string_view account) {
    requireAccount(account);
    Bytes item = loadItem(items_, service_, account, itemLength);
    WipeOnExit guard{item};
    // Byte 0 is the format and bytes 1 to 32 are the key. The guard wipes item only after the
    // returned key has been constructed from this view.
    return AccountKey(ByteView(item).subspan(1, 32));
}

void AccountKeyStore::remove(std::string_view account) {
    requireAccount(account);
    removeItem(items_, service_, account);
}

void DeviceKeyStore::save(const DeviceKey& key, std::string_view account) {
    requireAccount(account);
    Bytes item;
    item.reserve(itemLength);
    item.push_back(itemFormat);
    const ByteView d = key.signer().scalar().view();
    const ByteView xi = key.signer().seed().view();
    // load depends on this order: it takes the scalar from bytes 1 to 32 and the seed from bytes
    // 33 to 64.
    item.insert(item.end(), d.begin(), d.end());
    item.insert(item.end(), xi.begin(), xi.end());
    WipeOnExit guard{item};
    addItem(items_, service_, account, accessibility, item);
}

DeviceKey DeviceKeyStore::load(std::string_view account) {
    requireAccount(account);
    Bytes item = loadItem(items_, service_, account, itemLength);
    WipeOnExit guard{item};
    try {
        return DeviceKey::rebuild(ByteView(item).subspan(1, 32), ByteView(item).subspan(33, 32));
    } catch (const WireError& e) {
        // A format error at this point comes from the stored bytes, not from the caller's
        // argument, so it is reported as a damaged item. Other wire errors pass through unchanged.
        if (e == WireError::format) throw DeviceKeyStoreError(DeviceKeyStoreError::Code::damaged);
        throw;
    }
}

void DeviceKeyStore::remove(std::string_view account) {
    requireAccount(account);
    removeItem(items_, service_, account);
}

std::string_view DeviceKeyStore::keychainClass(StorageProtection protection) noexcept {
    return protection == StorageProtection::whenUnlocked ? Keychain::accessibleWhenUnlockedThisDeviceOnly
                                                         : Keychain::accessibleAfterFirstUnlockThisDeviceOnly;
}

}  // namespace qel
