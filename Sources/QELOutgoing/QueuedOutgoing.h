#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChatStore/ChatStore.h"
#include "QELOutgoing/OutgoingPreparation.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {

// Hands the opened vault bytes to `use` while `borrow` is current; the
// owner of the vault session supplies it and wipes its copy afterwards.
using OutgoingVaultReader =
    std::function<void(const std::shared_ptr<VaultBorrow>& borrow, const std::function<void(ByteView vault)>& use)>;

// Prepares the queued record `id` for `peer` and commits the sealed letter
// beside it: reads the queued draft (nothing when it is no longer queued),
// builds the preparation from the vault bytes the reader hands over (the
// server family foreign when `foreign` is set, undetermined otherwise; no
// time, canvas, features or reply) and commits it under the borrow. A row
// already prepared hands back the letter kept for it. ChatStoreError
// invalid when the queued draft names another peer; the reader's, the
// preparation's and the store's errors pass through.
asio::awaitable<std::optional<Bytes>> prepareOutgoingLetter(std::shared_ptr<ChatStore> store,
                                                            std::shared_ptr<VaultBorrow> borrow, std::string peer,
                                                            bool foreign, Bytes id,
                                                            std::optional<VerifiedBundle> recipient,
                                                            OutgoingVaultReader readVault,
                                                            OutgoingEnvironment environment = {});

}  // namespace qel
