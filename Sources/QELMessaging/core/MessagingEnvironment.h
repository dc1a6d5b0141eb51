#pragma once

#include "QELMessaging/core/ChatsCommand.h"
#include "QELMessaging/core/MessagingParts.h"
#include "QELMessaging/core/MessagingSeams.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qel {

// Everything the core is built from; copied into the core when it is built.
struct MessagingEnvironment {
    using PageReader = std::function<asio::awaitable<StoredChatPage>(std::shared_ptr<ChatStore>, ChatID,
                                                                     std::optional<MessageCursor>)>;
    // Builds the per-account parts; a thrown error counts as no parts.
    using PartsBuilder = std::function<std::shared_ptr<MessagingParts>()>;

    std::shared_ptr<ChannelOpener> opener;
    std::shared_ptr<MessagingTimer> timer;
    std::shared_ptr<MessagingRandom> random;
    std::shared_ptr<ChatStoreOpener> stores;
    std::shared_ptr<MessagingWork> work;
    std::shared_ptr<DailyRoundWork> daily;               // optional
    std::shared_ptr<ChatsCommandHandler> chatCommands;   // optional
    std::function<std::int64_t()> chatNowMS;             // callable from any thread
    PageReader chatPageReader;                           // callable from any thread
    PartsBuilder parts;                                  // callable from any thread

    // The store's own page of the chat before the cursor, errors passed through.
    static asio::awaitable<StoredChatPage> readStoredChatPage(std::shared_ptr<ChatStore> store, ChatID chat,
                                                              std::optional<MessageCursor> before);

    // The parts the builder gives; nothing when there is no builder or it throws.
    std::shared_ptr<MessagingParts> buildParts() const noexcept;
};

}  // namespace qel
