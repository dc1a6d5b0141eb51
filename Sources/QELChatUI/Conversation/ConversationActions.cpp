/*
 * Passes the conversation's requests about messages and delete consent to one ClassicMailbox,
 * adding no checks of its own. The methods that return an awaitable are coroutines: under asio
 * their bodies start only when awaited, then make the mailbox's awaitable and wait for it, so
 * results and exceptions pass straight through. A suspended call holds just this object's address,
 * so the object has to live until the call ends.
 */
#include "QELChatUI/Conversation/ConversationActions.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

// Members are initialised in declaration order, mailbox_ before box_. The box is built from the
// member because the parameter is already moved from and empty.
ClassicConversationActions::ClassicConversationActions(std::shared_ptr<ClassicMailbox> mailbox)
    : mailbox_(std::move(mailbox)), box_(std::make_shared<ClassicMailboxDeleteBox>(mailbox_)) {}

std::array<std::uint8_t, 16> ClassicConversationActions::session() { return mailbox_->sessionID().bytes; }

asio::awaitable<ClassicDeletionCount> ClassicConversationActions::deletionCount(std::string peer) {
    // An asio awaitable is move-only and awaited once, hence the std::move below.
    auto op = mailbox_->deletionCount(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<ClassicDeleteConsent> ClassicConversationActions::deleteConsent(std::string peer) {
    auto op = mailbox_->deleteConsent(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicConversationActions::deleteConsentRefusal(std::string peer) {
    auto op = mailbox_->deleteConsentRefusal(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<ClassicContactState> ClassicConversationActions::contactState(std::string peer) {
    auto op = mailbox_->contactState(std::move(peer));
    co_return co_await std::move(op);
}

// The record and peer are taken by value so that the waiting coroutine owns them, even if the
// caller's copies go before the body starts.
asio::awaitable<std::optional<std::string>> ClassicConversationActions::deleteRefusal(StoredMessage record,
                                                                                      std::string peer,
                                                                                      bool everyone) {
    auto op = mailbox_->deleteRefusal(std::move(record), std::move(peer), everyone);
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicConversationActions::editRefusal(StoredMessage record,
                                                                                    std::string peer) {
    auto op = mailbox_->editRefusal(std::move(record), std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicConversationActions::edit(Bytes id, std::string peer, std::string text) {
    auto op = mailbox_->edit(std::move(id), std::move(peer), std::move(text));
    co_await std::move(op);
}

asio::awaitable<void> ClassicConversationActions::react(Bytes id, std::string peer,
                                                        std::optional<std::uint32_t> toggle) {
    auto op = mailbox_->react(std::move(id), std::move(peer), toggle);
    co_await std::move(op);
}

// Each call returns the same box, with shared ownership.
std::shared_ptr<ClassicDeleteBox> ClassicConversationActions::deleteBox() { return box_; }

}  // namespace qel
