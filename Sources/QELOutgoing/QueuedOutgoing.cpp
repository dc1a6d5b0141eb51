/*
 * Carries a queued record from draft to committed letter in one coroutine: it awaits the draft,
 * builds the preparation inside the vault reader's callback, then awaits the commit under the same
 * borrow.
 */
#include "QELOutgoing/QueuedOutgoing.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELWire/WireError.h"

namespace qel {

asio::awaitable<std::optional<Bytes>> prepareOutgoingLetter(std::shared_ptr<ChatStore> store,
                                                            std::shared_ptr<VaultBorrow> borrow, std::string peer,
                                                            bool foreign, Bytes id,
                                                            std::optional<VerifiedBundle> recipient,
                                                            OutgoingVaultReader readVault,
                                                            OutgoingEnvironment environment) {
    auto reading = store->queuedDraft(std::move(id));
    const std::optional<OutgoingDraft> draft = co_await std::move(reading);
    if (!draft) co_return std::nullopt;
    // Checked before the vault is read, so a draft for another peer ends here without any key
    // being touched.
    if (draft->peer != peer) throw ChatStoreError(ChatStoreError::Code::invalid);

    const TrustRules::ServerFamily family = foreign ? TrustRules::ServerFamily::foreign
                                                    : TrustRules::ServerFamily::undetermined;
    std::optional<OutgoingPreparation> preparation;
    // The callback captures locals by reference and its result is tested right below, so the
    // reader has to call it before returning.
    readVault(borrow, [&](ByteView vault) {
        preparation.emplace(*draft, vault, recipient, family, std::nullopt, false, std::nullopt, false, environment);
    });
    if (!preparation) throw WireError::locked;  // the reader handed no vault
    auto committing = commitOutgoing(*store, std::move(*preparation), std::move(borrow));
    co_return co_await std::move(committing);
}

}  // namespace qel
