// The private-cloud secret of a saved login and its checked mark, kept in
// the keychain under the service prefix + ".cloud".

#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Layout/ClassicLocal.h"
#include "QELWire/Secret.h"
#include "QELWire/WireHash.h"

#include <string_view>

namespace qel {

using Code = ClassicAccountError::Code;

namespace {

// Each login slot has up to two items: the secret under the slot's text, and its mark under the
// same text with this suffix.
constexpr std::string_view checkedSuffix = ".checked";
// "qel-cloud-entered-in-full" and one zero byte.
constexpr std::string_view markLabel{"qel-cloud-entered-in-full\0", 26};

// For a deletion, an item that was not there is as good as one that was removed.
bool gone(std::int32_t status) { return status == Keychain::success || status == Keychain::itemNotFound; }

std::pair<std::int32_t, std::optional<Bytes>> readItem(KeychainItems& items, KeychainQuery query) {
    query.emplace(Keychain::returnData, true);
    query.emplace(Keychain::matchLimit, std::string(Keychain::matchLimitOne));
    return items.copyData(query);
}

void addItem(KeychainItems& items, KeychainQuery query, Bytes value) {
    query.emplace(Keychain::attrAccessible, std::string(Keychain::accessibleWhenUnlockedThisDeviceOnly));
    query.emplace(Keychain::valueData, std::move(value));
    const std::int32_t status = items.add(query);
    // Wiped before the status is looked at, so a refused add does not leave the secret in the
    // query either.
    Secret::wipe(std::get<Bytes>(query[std::string(Keychain::valueData)]));
    if (status != Keychain::success) throw ClassicAccountError(Code::storage);
}

}  // namespace

KeychainQuery ClassicLocal::cloudQuery(const std::string& account) const {
    return keychainIdentity(prefix_ + ".cloud", account);
}

// Hashes the label followed by the secret, 26 + 32 = 58 bytes for a full secret. The mark thus
// belongs to one secret and does not hold it in readable form.
Bytes ClassicLocal::checkedMark(ByteView secret) {
    Bytes input(markLabel.begin(), markLabel.end());
    input.insert(input.end(), secret.begin(), secret.end());
    WipeOnExit wipe{input};
    return WireHash::sha256(input);
}

std::optional<Bytes> ClassicLocal::cloudSecret(const ClassicLoginRecord& record) const {
    auto [status, data] = readItem(*items_, cloudQuery(record.slot.text()));
    Bytes item = data ? std::move(*data) : Bytes{};
    // Set up before the checks below, so the bytes read are wiped on every way out, including the
    // throws.
    WipeOnExit wipe{item};
    // Items are added as readable only while the device is unlocked; this status is therefore kept
    // apart from a missing or damaged item.
    if (status == Keychain::interactionNotAllowed) throw ClassicAccountError(Code::protectedDataUnavailable);
    if (status == Keychain::itemNotFound) return std::nullopt;
    // A stored secret is the byte 0x01 and then 32 bytes, 33 in all; the return below drops the
    // first.
    if (status != Keychain::success || !data || item.size() != 33 || item[0] != 0x01) {
        throw ClassicAccountError(Code::storage);
    }
    return Bytes(item.begin() + 1, item.end());
}

void ClassicLocal::keepCloudSecret(ByteView secret, const ClassicLoginRecord& record) const {
    // Checked before the removal, so a secret of the wrong length does not cost the login the one
    // it has.
    if (secret.size() != 32) throw ClassicAccountError(Code::storage);
    // Clears the old mark as well, so a newly kept secret starts out unchecked. If the add below
    // fails, the old secret is already gone.
    removeCloudSecret(record);
    Bytes value{0x01};
    value.insert(value.end(), secret.begin(), secret.end());
    addItem(*items_, cloudQuery(record.slot.text()), std::move(value));
}

void ClassicLocal::removeCloudSecret(const ClassicLoginRecord& record) const {
    const std::string slot = record.slot.text();
    if (!gone(items_->deleteMatching(cloudQuery(slot)))) throw ClassicAccountError(Code::storage);
    if (!gone(items_->deleteMatching(cloudQuery(slot + std::string(checkedSuffix))))) {
        throw ClassicAccountError(Code::storage);
    }
}

bool ClassicLocal::cloudChecked(ByteView secret, const ClassicLoginRecord& record) const {
    auto [status, data] = readItem(*items_, cloudQuery(record.slot.text() + std::string(checkedSuffix)));
    if (status == Keychain::interactionNotAllowed) throw ClassicAccountError(Code::protectedDataUnavailable);
    if (status == Keychain::itemNotFound) return false;
    if (status != Keychain::success || !data) throw ClassicAccountError(Code::storage);
    // A mark made for a different secret compares unequal and counts as not checked.
    return *data == checkedMark(secret);
}

void ClassicLocal::markCloudChecked(ByteView secret, const ClassicLoginRecord& record) const {
    const std::string account = record.slot.text() + std::string(checkedSuffix);
    // The old mark is deleted first so that the add does not meet an existing item; the secret's
    // own item is not touched.
    if (!gone(items_->deleteMatching(cloudQuery(account)))) throw ClassicAccountError(Code::storage);
    addItem(*items_, cloudQuery(account), checkedMark(secret));
}

}  // namespace qel
