#pragma once

#include "QELAccountKeys/KeychainItems.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELAccountKeys/Vault.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELClassicAccount/Layout/ClassicFiles.h"
#include "QELClassicAccount/Layout/ClassicRecords.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel {

// Names of the keychain service family of the classic accounts.
namespace ClassicKeychain {

inline constexpr std::string_view deleteOffSuffix = ".delete-off";
// "org.qel.ios.classic." + the classic server's first host label + ".7443".
std::string prefix();
std::string deleteOff();

}  // namespace ClassicKeychain

// The account directory and the keychain items of the classic accounts on
// this device. Synchronous; errors are ClassicAccountError unless noted.
// Immutable: the account actor is its only caller and serialises it.
class ClassicLocal {
public:
    ClassicLocal(std::filesystem::path root, std::shared_ptr<KeychainItems> items, std::string prefix,
                 std::shared_ptr<InstallMarker> marker = nullptr, std::shared_ptr<ClassicFiles> files = nullptr);

    const std::filesystem::path& root() const noexcept { return root_; }
    KeychainItems& items() const noexcept { return *items_; }
    const std::string& prefix() const noexcept { return prefix_; }
    InstallMarker& marker() const noexcept { return *marker_; }
    ClassicFiles& files() const noexcept { return *files_; }

    // File names of the directory.
    static constexpr std::string_view currentName = "current";
    static constexpr std::string_view labelName = "label";
    static constexpr std::string_view logoutMarkerName = "logout-pending";
    static constexpr std::string_view installedName = "installed";
    // 64 lower-case hex digits of SHA-256 of the login.
    static std::string loginHash(std::string_view login);
    std::filesystem::path logoutMarker() const { return root_ / logoutMarkerName; }
    std::filesystem::path anchorFile(std::string_view login, ByteView keyID) const;
    std::filesystem::path registrationFile(std::string_view login) const;

    std::optional<ClassicLoginRecord> current() const;
    Bytes installLabel() const;
    Bytes deviceToken(const ClassicLoginRecord& record) const;
    // The account key and the device token; savedCredentialMissing when either is absent.
    std::pair<AccountKey, Bytes> credentials(const ClassicLoginRecord& record) const;
    ClassicLoginRecord newLogin(const std::string& login, const AccountKey& key, ByteView device) const;
    void deleteSecrets(const ClassicLoginRecord& record) const;
    void forget(const ClassicLoginRecord& record) const;
    void prepare() const;
    void completePendingLogout() const;
    // The one-byte marker, after creating the directory; throws as the files do.
    void writeLogoutMarker() const;
    std::optional<ClassicAnchor> anchor(const std::string& login, ByteView keyID) const;
    // storage when the anchor file cannot be written.
    void saveAnchor(const std::string& login, const ClassicAnchor& anchor) const;
    ChatStoreFiles chatFiles(const std::string& login, ByteView keyID) const;
    // Writes the pending registration (storage on failure), or removes it
    // with nothing (the removal's error as the files report it).
    void saveRegistration(const std::optional<Bytes>& data, const std::string& login) const;

    // The private-cloud secret of a slot and its checked mark.
    KeychainQuery cloudQuery(const std::string& account) const;
    static Bytes checkedMark(ByteView secret);
    std::optional<Bytes> cloudSecret(const ClassicLoginRecord& record) const;
    void keepCloudSecret(ByteView secret, const ClassicLoginRecord& record) const;
    void removeCloudSecret(const ClassicLoginRecord& record) const;
    bool cloudChecked(ByteView secret, const ClassicLoginRecord& record) const;
    void markCloudChecked(ByteView secret, const ClassicLoginRecord& record) const;

private:
    KeychainQuery tokenQuery(const std::string& slot) const;

    std::filesystem::path root_;
    std::shared_ptr<KeychainItems> items_;
    std::string prefix_;
    std::shared_ptr<InstallMarker> marker_;
    std::shared_ptr<ClassicFiles> files_;
};

}  // namespace qel
