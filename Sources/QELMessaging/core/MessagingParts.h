#pragma once

#include "QELAccountKeys/AccountKeyStore.h"
#include "QELAccountKeys/DeviceKeyStore.h"
#include "QELAccountKeys/LocalAccountExit.h"
#include "QELAccountKeys/VaultSession.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELMessaging/core/MessagingSeams.h"

#include <memory>
#include <string>

namespace qel {

// One account's parts, checked to belong to one account and, where the
// production list seams are used, to one list store. Only the vault changes.
class MessagingParts {
public:
    struct Members {
        std::string account;
        ChatStoreFiles files;
        std::shared_ptr<AccountKeyStore> accountKeys;
        std::shared_ptr<DeviceKeyStore> deviceKeys;
        std::shared_ptr<LocalAccountExit> exit;
        std::shared_ptr<TargetSource> targets;
        std::shared_ptr<GreetingVerifier> greetings;
        std::shared_ptr<DeviceLogin> login;
        std::shared_ptr<NetworkPathSource> path;
        std::shared_ptr<VaultSession> vault;  // optional
        std::shared_ptr<ListSync> listSync;   // optional
    };

    // Throws MessagingError partMissing when a piece other than the vault or
    // the list synchronisation is null, accountMismatch when the exit or the vault names
    // another login (byte for byte), listStoreMismatch when a ListStoreSync
    // and a ListServers do not hold the very same list store.
    explicit MessagingParts(Members members);

    const std::string& account() const noexcept { return p_.account; }
    const ChatStoreFiles& files() const noexcept { return p_.files; }
    const std::shared_ptr<AccountKeyStore>& accountKeys() const noexcept { return p_.accountKeys; }
    const std::shared_ptr<DeviceKeyStore>& deviceKeys() const noexcept { return p_.deviceKeys; }
    const std::shared_ptr<LocalAccountExit>& exit() const noexcept { return p_.exit; }
    const std::shared_ptr<TargetSource>& targets() const noexcept { return p_.targets; }
    const std::shared_ptr<GreetingVerifier>& greetings() const noexcept { return p_.greetings; }
    const std::shared_ptr<DeviceLogin>& login() const noexcept { return p_.login; }
    const std::shared_ptr<NetworkPathSource>& path() const noexcept { return p_.path; }
    const std::shared_ptr<ListSync>& listSync() const noexcept { return p_.listSync; }

    const std::shared_ptr<VaultSession>& vault() const noexcept { return p_.vault; }
    // Ends the outgoing borrow of the vault it replaces; the same vault
    // again changes nothing.
    void setVault(std::shared_ptr<VaultSession> vault);

private:
    Members p_;
};

}  // namespace qel
