/*
 * Fetches the one stored message that a peer login and an id name, running on the mailbox's
 * strand. Only a text or file record whose content is still there is answered; notes and every
 * other case give an empty result.
 */
#include "QELAccountKeys/AccountLogin.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

// The record a reply or a deletion points to. Takes no lock: it only reads.
asio::awaitable<std::optional<StoredMessage>> ClassicMailbox::quoted(std::string peer, Bytes id) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer),
                          id = std::move(id)]() -> asio::awaitable<std::optional<StoredMessage>> {
        co_await self->current();
        // An id that is not 16 bytes long ends here, before the login is normalised or the store
        // is asked.
        if (id.size() != 16) co_return std::nullopt;
        const std::string login = AccountLogin::normalize(peer);
        auto find = self->session_.store->chatID(login);
        const ChatID chat = co_await std::move(find);
        auto read = self->session_.store->record(chat, id);
        std::optional<StoredMessage> record = co_await std::move(read);
        if (!record || record->direction == RecordDirection::note || !record->content) co_return std::nullopt;
        if (record->content->kind != "text" && record->content->kind != "file") co_return std::nullopt;
        co_return record;
    });
    co_return co_await std::move(op);
}

}  // namespace qel
