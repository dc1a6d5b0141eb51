// The mailbox's draft operations: staging and closing without entering the
// mailbox (ClassicDraftEdits), flushing and reading on its strand for a
// current mailbox.
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

UUID ClassicMailbox::stageDraft(std::string_view text, std::string_view peer) const {
    return drafts_.stageDraft(text, peer);
}

void ClassicMailbox::closeDraftAdmission() const noexcept { drafts_.closeDraftAdmission(); }

asio::awaitable<void> ClassicMailbox::flushDraftEdits(std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<void> {
        co_await self->current();
        std::optional<std::string> login = ClassicDraftEdits::peer(peer);
        auto write = self->session_.store->flushDraftEdits(std::move(login));
        co_await std::move(write);
    });
    co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicMailbox::draft(std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<std::optional<std::string>> {
        co_await self->current();
        auto read = self->session_.store->draft(ClassicDraftEdits::peer(peer));
        co_return co_await std::move(read);
    });
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<StoredChatDraft>> ClassicMailbox::draftSnapshot(std::string peer) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer)]() -> asio::awaitable<std::optional<StoredChatDraft>> {
        co_await self->current();
        std::string login = ClassicDraftEdits::peer(peer);
        // A chat is read for its draft when it is opened, and an opened chat
        // may have no row yet: the developer's, every user's before any
        // letter, or a peer's whose first letter is still to come. Its row is
        // made here, so the draft reads as none and a typed one can be kept.
        // There is no chat with oneself: that read stays the store's refusal.
        if (login != self->ownLogin()) {
            auto ensure = self->session_.store->ensureChat(login);
            co_await std::move(ensure);
        }
        auto read = self->session_.store->draftSnapshot(std::move(login));
        co_return co_await std::move(read);
    });
    co_return co_await std::move(op);
}

}  // namespace qel
