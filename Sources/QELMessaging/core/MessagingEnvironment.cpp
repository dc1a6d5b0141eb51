/*
 * Reads a page from a chat store and builds the per-account parts. A missing builder and one that
 * throws both end as null, so a caller has one failure to test.
 */
#include "QELMessaging/core/MessagingEnvironment.h"

namespace qel {

asio::awaitable<StoredChatPage> MessagingEnvironment::readStoredChatPage(std::shared_ptr<ChatStore> store, ChatID chat,
                                                                         std::optional<MessageCursor> before) {
    auto op = store->chatPage(std::move(chat), std::move(before));
    co_return co_await std::move(op);
}

std::shared_ptr<MessagingParts> MessagingEnvironment::buildParts() const noexcept {
    if (!parts) return nullptr;
    try {
        return parts();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace qel
