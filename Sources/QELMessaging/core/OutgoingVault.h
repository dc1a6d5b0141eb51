#pragma once

#include "QELBundleVerifier/BundleVerifier.h"
#include "QELMessaging/core/MessagingCore.h"
#include "QELOutgoing/QueuedOutgoing.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace qel {

// Prepares the queued record `id` for sending under the core's guarded
// vault: one preparation per record at a time, the developer contact's
// server family asked of the command handler, and the letter handed back
// only while the account, the chat life and the vault borrow stayed. A
// record no longer queued gives nothing; a record already committed hands
// back its stored letter and is never sealed twice.
asio::awaitable<std::optional<Bytes>> prepareOutgoing(std::shared_ptr<MessagingCore> core, Bytes id,
                                                      std::optional<VerifiedBundle> recipient,
                                                      OutgoingEnvironment environment = {});

}  // namespace qel
