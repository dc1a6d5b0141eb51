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
        std::string login = ClassicDraftEdits::peer(peer);
        // A chat opened before its first letter has no row yet: a draft
        // typed there makes it. There is no chat with oneself.
        const bool makeChat = login != self->ownLogin();
        auto write = self->session_.store->flushDraftEdits(std::move(login), makeChat);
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
        // letter, or a peer's whose first letter is still to come. Such a
        // chat reads as having no draft, and reading makes no row (it would
        // join the chat list empty); a draft staged there is kept first,
        // making the row. There is no chat with oneself: that read stays the
        // store's refusal.
        if (login != self->ownLogin()) {
            auto keep = self->session_.store->flushDraftEdits(login, true);
            co_await std::move(keep);
            auto asking = self->session_.store->chatExists(login);
            if (!co_await std::move(asking)) co_return std::nullopt;
        }
        auto read = self->session_.store->draftSnapshot(std::move(login));
        co_return co_await std::move(read);
    });
    co_return co_await std::move(op);
}

}  // namespace qel
