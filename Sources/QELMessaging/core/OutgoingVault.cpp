/*
 * Prepares a queued letter by handing the core a closure, which the core calls with the chat
 * store, the vault borrow, the peer and the foreign flag. The closure passes these on to the
 * letter preparation, together with a reader that goes back to the core for the vault bytes.
 */
#include "QELMessaging/core/OutgoingVault.h"

#include "QELLetters/DeveloperKeys.h"

#include <string>
#include <utility>

namespace qel {

asio::awaitable<std::optional<Bytes>> prepareOutgoing(std::shared_ptr<MessagingCore> core, Bytes id,
                                                      std::optional<VerifiedBundle> recipient,
                                                      OutgoingEnvironment environment) {
    std::weak_ptr<MessagingCore> weak = core;
    // The id is copied here, before it is moved into the call below. Captures live in the closure
    // and not in the coroutine frame, so the closure must stay alive while the body uses them.
    auto prepare = [weak, id, recipient, environment](std::shared_ptr<ChatStore> store,
                                                      std::shared_ptr<VaultBorrow> borrow, std::string peer,
                                                      bool foreign) -> asio::awaitable<std::optional<Bytes>> {
        // The reader runs inside the preparation, on the core's strand.
        OutgoingVaultReader reader = [weak](const std::shared_ptr<VaultBorrow>& current,
                                            const std::function<void(ByteView)>& use) {
            auto owner = weak.lock();
            // The weak pointer keeps the closure from owning the core; once the core is gone, the
            // preparation ends as superseded.
            if (!owner) throw ChatsError(ChatsError::Code::superseded);
            owner->readOutgoingVault(*current, [&use](Bytes& vault) {
                use(vault);
                return true;
            });
        };
        auto preparing = prepareOutgoingLetter(std::move(store), std::move(borrow), std::move(peer), foreign, id,
                                               recipient, std::move(reader), environment);
        co_return co_await std::move(preparing);
    };
    auto guarded = core->withOutgoingVault(std::move(id), std::string(DeveloperKeys::login), std::move(prepare));
    co_return co_await std::move(guarded);
}

}  // namespace qel
