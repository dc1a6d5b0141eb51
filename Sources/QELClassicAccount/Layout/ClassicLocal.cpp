/*
 * Keeps one classic login on the device as a small record file plus keychain items filed under the
 * record's slot, next to anchors, pending registrations and chat folders named by the login's
 * hash. The file named by currentName decides whether a login exists: newLogin writes it after the
 * secrets, and forget removes it after them. prepare sets up the directory and settles keychain
 * leftovers of an earlier install, and a logout that was cut short is finished by
 * completePendingLogout from its marker file. Most failures of the disk or keychain are folded
 * into the storage error.
 */
#include "QELClassicAccount/Layout/ClassicLocal.h"

#include "QELAccountKeys/AccountKeyStore.h"
#include "QELAccountKeys/AccountLogin.h"
#include "QELAccountKeys/Backend.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELChatStore/ChatDraftEdits.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicAccount/Link/ClassicServer.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireHash.h"

#include <exception>

namespace qel {

using Code = ClassicAccountError::Code;

namespace {

// Also called inside try blocks, which is why those rethrow ClassicAccountError before their
// catch-all: an error already classified passes through as it is.
[[noreturn]] void storage() { throw ClassicAccountError(Code::storage); }

std::string deviceService(const std::string& prefix) { return prefix + ".device"; }
std::string keyService(const std::string& prefix) { return prefix + ".k"; }

}  // namespace

namespace ClassicKeychain {

std::string prefix() {
    const ClassicServerSettings& server = ClassicServerSettings::current();
    return "org.qel.ios.classic." + server.firstHostLabel() + "." + std::to_string(ClassicServerSettings::port);
}

std::string deleteOff() { return prefix() + std::string(deleteOffSuffix); }

}  // namespace ClassicKeychain

// Members are initialized in declaration order, so root_ is already set when the default marker's
// path is built from it; the root parameter has been moved from by then. items has no default and
// must not be null.
ClassicLocal::ClassicLocal(std::filesystem::path root, std::shared_ptr<KeychainItems> items, std::string prefix,
                           std::shared_ptr<InstallMarker> marker, std::shared_ptr<ClassicFiles> files)
    : root_(std::move(root)),
      items_(std::move(items)),
      prefix_(std::move(prefix)),
      marker_(marker ? std::move(marker) : std::make_shared<FileInstallMarker>(root_ / installedName)),
      files_(files ? std::move(files) : std::make_shared<DiskClassicFiles>()) {}

std::string ClassicLocal::loginHash(std::string_view login) { return Hex::encode(WireHash::sha256(bytesOf(login))); }

std::filesystem::path ClassicLocal::anchorFile(std::string_view login, ByteView keyID) const {
    return root_ / ("vault-" + loginHash(login) + "-" + Hex::encode(keyID));
}

std::filesystem::path ClassicLocal::registrationFile(std::string_view login) const {
    return root_ / ("register-" + loginHash(login));
}

// The account key and the device token share the slot text and differ only in the service, \".k\"
// against \".device\". Reading, adding and deleting the token all start from this identity, so
// they address the same item.
KeychainQuery ClassicLocal::tokenQuery(const std::string& slot) const {
    return keychainIdentity(deviceService(prefix_), slot);
}

std::optional<ClassicLoginRecord> ClassicLocal::current() const {
    const std::filesystem::path file = root_ / currentName;
    try {
        if (!files_->exists(file)) return std::nullopt;
        const Bytes bytes = files_->read(file);
        ClassicLoginRecord record = ClassicLoginRecord::decode(bytes);
        // A login is stored in normalized form. Since file names come from the hash of its exact
        // text, another spelling would lead to other anchors and chats, so such a record is
        // refused.
        if (AccountLogin::normalize(record.login) != record.login) storage();
        return record;
    } catch (const ClassicAccountError&) {
        throw;
    } catch (...) {
        storage();
    }
}

Bytes ClassicLocal::installLabel() const {
    const std::filesystem::path file = root_ / labelName;
    try {
        if (files_->exists(file)) {
            Bytes label = files_->read(file);
            // A label of the wrong size is an error and is not replaced; a new one is drawn only
            // when the file doesn't exist, so the label stays the same across calls.
            if (label.size() != 16) storage();
            return label;
        }
        Bytes label = Backend::random(16);
        files_->write(file, label, ChatFileProtection::completeUntilFirstUserAuthentication);
        return label;
    } catch (const ClassicAccountError&) {
        throw;
    } catch (...) {
        storage();
    }
}

Bytes ClassicLocal::deviceToken(const ClassicLoginRecord& record) const {
    KeychainQuery query = tokenQuery(record.slot.text());
    query.emplace(Keychain::returnData, true);
    query.emplace(Keychain::matchLimit, std::string(Keychain::matchLimitOne));
    auto [status, data] = items_->copyData(query);
    Bytes token = data ? std::move(*data) : Bytes{};
    // These two outcomes are kept apart from storage because the caller can act on them: a locked
    // device may succeed later, while a missing item will not come back by waiting.
    if (status == Keychain::interactionNotAllowed) throw ClassicAccountError(Code::protectedDataUnavailable);
    if (status == Keychain::itemNotFound) throw ClassicAccountError(Code::savedCredentialMissing);
    // Success alone is not enough: a 31-byte token is wiped and reported as storage, just like an
    // unexpected status.
    if (status != Keychain::success || !data || token.size() != 32) {
        Secret::wipe(token);
        storage();
    }
    return token;
}

std::pair<AccountKey, Bytes> ClassicLocal::credentials(const ClassicLoginRecord& record) const {
    Bytes token = deviceToken(record);
    try {
        AccountKeyStore store(keyService(prefix_), *items_);
        AccountKey key = store.load(record.slot.text());
        return {std::move(key), std::move(token)};
    } catch (const DeviceKeyStoreError& e) {
        // The token was read before the key, so each failure path has to wipe it before leaving.
        Secret::wipe(token);
        if (e.code() == DeviceKeyStoreError::Code::missing) throw ClassicAccountError(Code::savedCredentialMissing);
        throw;
    } catch (...) {
        Secret::wipe(token);
        throw;
    }
}

ClassicLoginRecord ClassicLocal::newLogin(const std::string& login, const AccountKey& key, ByteView device) const {
    ClassicLoginRecord record{login, randomUUID()};
    const std::string slot = record.slot.text();
    AccountKeyStore store(keyService(prefix_), *items_);
    // The key and token are stored before the current file, so that file doesn't name a slot whose
    // secrets were not yet saved. A fresh random slot keeps them apart from those of an earlier
    // login.
    store.save(key, slot);
    try {
        KeychainQuery attributes = tokenQuery(slot);
        attributes.emplace(Keychain::attrAccessible, std::string(Keychain::accessibleAfterFirstUnlockThisDeviceOnly));
        attributes.emplace(Keychain::valueData, Bytes(device.begin(), device.end()));
        const std::int32_t status = items_->add(attributes);
        // The query holds its own copy of the token; it is wiped before the status is examined, so
        // a refused add clears it too.
        Secret::wipe(std::get<Bytes>(attributes[std::string(Keychain::valueData)]));
        if (status != Keychain::success) storage();
        const Bytes encoded = record.encode();
        try {
            files_->write(root_ / currentName, encoded, ChatFileProtection::complete);
        } catch (...) {
            storage();
        }
    } catch (...) {
        // Undoes what was stored as far as possible. A second failure here is swallowed so that
        // the caller receives the one that stopped the login.
        try {
            deleteSecrets(record);
        } catch (...) {
        }
        throw;
    }
    return record;
}

void ClassicLocal::deleteSecrets(const ClassicLoginRecord& record) const {
    std::exception_ptr cloudFailure;
    try {
        removeCloudSecret(record);
    } catch (...) {
        // Held back so that a failing cloud secret doesn't keep the token and account key from
        // being deleted; it is rethrown at the end.
        cloudFailure = std::current_exception();
    }
    const std::int32_t status = items_->deleteMatching(tokenQuery(record.slot.text()));
    // An absent token counts as deleted, which lets an interrupted logout run through here again.
    if (status != Keychain::success && status != Keychain::itemNotFound) storage();
    AccountKeyStore store(keyService(prefix_), *items_);
    store.remove(record.slot.text());
    if (cloudFailure) std::rethrow_exception(cloudFailure);
}

void ClassicLocal::forget(const ClassicLoginRecord& record) const {
    deleteSecrets(record);
    // Last, because the record holds the slot: if deleting the secrets throws, the file is still
    // there to name them for another attempt.
    files_->remove(root_ / currentName);
}

void ClassicLocal::prepare() const {
    try {
        // The directory has to exist before the first-launch check, as the default install marker
        // is a file inside it.
        files_->createDirectories(root_);
        files_->protect(root_, ChatFileProtection::completeUntilFirstUserAuthentication);
        files_->excludeFromBackup(root_);
    } catch (...) {
        storage();
    }
    // Keychain items can outlive the app's files, so a service left out of this list would not be
    // covered by the clearing after a reinstall.
    const std::vector<std::string> services = {prefix_ + ".k",     prefix_ + ".device", prefix_ + ".delete-off",
                                               prefix_ + ".mesh",  prefix_ + ".cloud",  prefix_ + ".lan",
                                               prefix_ + ".groups"};
    const std::filesystem::path current = root_ / currentName;
    const FirstLaunch::Outcome outcome = FirstLaunch::clearKeychainAfterReinstall(
        *marker_, *items_, services, [this, current] { return files_->exists(current); });
    switch (outcome.kind) {
    case FirstLaunch::Outcome::Kind::markerPresent:
    case FirstLaunch::Outcome::Kind::cleared: return;
    case FirstLaunch::Outcome::Kind::keychainUnavailable: throw ClassicAccountError(Code::protectedDataUnavailable);
    case FirstLaunch::Outcome::Kind::keychainFailed:
    case FirstLaunch::Outcome::Kind::markerFailed:
    case FirstLaunch::Outcome::Kind::markerLocation: storage();
    }
    // Reached only by a kind outside the cases above; without it such a value would pass as
    // success.
    storage();
}

void ClassicLocal::completePendingLogout() const {
    const std::filesystem::path marker = logoutMarker();
    Bytes content;
    try {
        if (!files_->exists(marker)) return;
        content = files_->read(marker);
    } catch (...) {
        storage();
    }
    // Only the exact single byte 0x01 confirms the logout. An empty or longer file stops here with
    // nothing deleted.
    if (content != Bytes{0x01}) throw ClassicAccountError(Code::logoutPending);
    // The marker goes last. If forgetting fails, it remains and the next call tries again; if only
    // the marker's removal failed, the next call finds no current login and just removes the
    // marker.
    if (const std::optional<ClassicLoginRecord> record = current()) forget(*record);
    files_->remove(marker);
}

void ClassicLocal::writeLogoutMarker() const {
    files_->createDirectories(root_);
    const Bytes marker{0x01};
    files_->write(logoutMarker(), marker, ChatFileProtection::completeUntilFirstUserAuthentication);
}

std::optional<ClassicAnchor> ClassicLocal::anchor(const std::string& login, ByteView keyID) const {
    try {
        std::filesystem::path file = anchorFile(login, keyID);
        if (!files_->exists(file)) {
            // Falls back to the older name without a key ID. saveAnchor writes only the keyed
            // name, which is then found first.
            file = root_ / ("vault-" + loginHash(login));
            if (!files_->exists(file)) return std::nullopt;
        }
        const Bytes bytes = files_->read(file);
        ClassicAnchor found = ClassicAnchor::decode(bytes);
        if (found.rev < 1 || found.digest.size() != 32) storage();
        // The older name doesn't tell which key it belongs to, so an anchor of another key counts
        // as none, not as an error.
        if (found.keyID != Bytes(keyID.begin(), keyID.end())) return std::nullopt;
        return found;
    } catch (const ClassicAccountError&) {
        throw;
    } catch (...) {
        storage();
    }
}

void ClassicLocal::saveAnchor(const std::string& login, const ClassicAnchor& anchor) const {
    try {
        const Bytes encoded = anchor.encode();
        files_->write(anchorFile(login, anchor.keyID), encoded, ChatFileProtection::complete);
    } catch (...) {
        storage();
    }
}

ChatStoreFiles ClassicLocal::chatFiles(const std::string& login, ByteView keyID) const {
    const std::string hash = loginHash(login);
    const std::filesystem::path older = root_ / ("history-" + hash);
    const std::filesystem::path newer = root_ / ("history-" + hash + "-" + Hex::encode(keyID));
    const Bytes wanted(keyID.begin(), keyID.end());
    const auto exists = [this](const std::filesystem::path& item) {
        try {
            return files_->exists(item);
        } catch (...) {
            storage();
        }
    };
    std::filesystem::path chosen = newer;
    // The keyed folder wins once it exists. Otherwise history-<hash> is used only if its owner
    // equals keyID: with owner 0a0b, a request for 0a0b gets the older folder and one for 0c0d
    // gets history-<hash>-0c0d.
    if (!exists(newer) && exists(older)) {
        const std::filesystem::path incarnation = older / "classic-incarnation";
        if (exists(incarnation)) {
            Bytes owner;
            try {
                owner = files_->read(incarnation);
            } catch (...) {
                storage();
            }
            if (owner == wanted) chosen = older;
        } else {
            const std::filesystem::path oldAnchor = root_ / ("vault-" + hash);
            Bytes owner;
            if (exists(oldAnchor)) {
                Bytes bytes;
                try {
                    bytes = files_->read(oldAnchor);
                } catch (...) {
                    storage();
                }
                owner = ClassicAnchor::decode(bytes).keyID;
            }
            // Records the owner taken from the older anchor, so later calls no longer depend on
            // that file. With no such anchor the owner is empty and matches no non-empty key ID.
            files_->write(incarnation, owner, ChatFileProtection::noProtection);
            if (owner == wanted) chosen = older;
        }
    }
    ChatStoreFiles result;
    result.directory = chosen;
    result.protection = ChatFileProtection::complete;
    result.excludeFromBackup = true;
    result.attributes = files_->chatAttributes();
    return result;
}

void ClassicLocal::saveRegistration(const std::optional<Bytes>& data, const std::string& login) const {
    const std::filesystem::path file = registrationFile(login);
    // Present but empty data still writes a file; only nullopt removes it.
    if (data) {
        try {
            files_->write(file, *data, ChatFileProtection::complete);
        } catch (...) {
            storage();
        }
        return;
    }
    files_->remove(file);
}

}  // namespace qel
