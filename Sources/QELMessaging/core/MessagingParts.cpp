#include "QELMessaging/core/MessagingParts.h"

#include "QELMessaging/adapters/ListServers.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELMessaging/session/ListStoreSync.h"

namespace qel {

MessagingParts::MessagingParts(Members members) : p_(std::move(members)) {
    // The core uses every piece but the vault and the list synchronisation
    // without asking whether it is there.
    if (!p_.accountKeys || !p_.deviceKeys || !p_.exit || !p_.targets || !p_.greetings || !p_.login || !p_.path) {
        throw MessagingError(MessagingError::Code::partMissing);
    }
    if (!p_.exit || p_.exit->account() != p_.account) throw MessagingError(MessagingError::Code::accountMismatch);
    if (p_.vault && p_.vault->login() != p_.account) throw MessagingError(MessagingError::Code::accountMismatch);
    // Both classes are final, so a cast that succeeds names exactly them.
    const auto* sync = dynamic_cast<const ListStoreSync*>(p_.listSync.get());
    const auto* servers = dynamic_cast<const ListServers*>(p_.targets.get());
    if (sync && servers && sync->store().get() != servers->store().get()) {
        throw MessagingError(MessagingError::Code::listStoreMismatch);
    }
}

void MessagingParts::setVault(std::shared_ptr<VaultSession> vault) {
    if (vault == p_.vault) return;
    if (p_.vault) p_.vault->endBorrowing();
    p_.vault = std::move(vault);
}

}  // namespace qel
