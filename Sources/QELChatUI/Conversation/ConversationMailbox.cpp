/*
 * Carries the calls of the chat list, the conversation and the new-chat form to one shared
 * ClassicMailbox, leaving results and exceptions as they come. The methods returning an awaitable
 * do nothing until awaited, and this object must outlive them, since they reach the mailbox
 * through it. stageDraft is the one plain call: its work is done on return, and its revision has
 * the type send takes as draftRevision.
 */
#include "QELChatUI/Conversation/ConversationMailbox.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

// Sharing ownership keeps the mailbox alive as long as this object. The pointer must not be null,
// as the methods use it without a test.
ClassicConversationMailbox::ClassicConversationMailbox(std::shared_ptr<ClassicMailbox> mailbox)
    : mailbox_(std::move(mailbox)) {}

asio::awaitable<std::vector<StoredChatPreview>> ClassicConversationMailbox::chats() {
    auto op = mailbox_->chats();
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicConversationMailbox::setPinned(bool pinned, std::string peer) {
    auto op = mailbox_->setPinned(pinned, std::move(peer));
    // Awaiting here means the caller resumes only after the mailbox has finished, and receives its
    // exception if it fails.
    co_await std::move(op);
}

asio::awaitable<void> ClassicConversationMailbox::dismissRetainedNotice() {
    auto op = mailbox_->dismissRetainedNotice();
    co_await std::move(op);
}

// Peer and id are held by value, so the caller may drop its own copies before awaiting.
asio::awaitable<std::optional<StoredMessage>> ClassicConversationMailbox::quoted(std::string peer, Bytes id) {
    auto op = mailbox_->quoted(std::move(peer), std::move(id));
    co_return co_await std::move(op);
}

asio::awaitable<StoredChatPage> ClassicConversationMailbox::history(std::string peer,
                                                                    std::optional<MessageCursor> before) {
    auto op = mailbox_->history(std::move(peer), before);
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicConversationMailbox::markRead(std::string peer) {
    auto op = mailbox_->markRead(std::move(peer));
    co_await std::move(op);
}

// An empty optional is passed on as such, not turned into an empty login.
asio::awaitable<std::optional<std::string>> ClassicConversationMailbox::queueProblem(std::optional<std::string> peer) {
    auto op = mailbox_->queueProblem(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<std::optional<std::string>> ClassicConversationMailbox::retainedNotice() {
    auto op = mailbox_->retainedNotice();
    co_return co_await std::move(op);
}

asio::awaitable<Bytes> ClassicConversationMailbox::send(std::string text, std::string peer,
                                                        std::optional<UUID> draftRevision,
                                                        std::optional<Bytes> replyTo) {
    // Text, peer and replyTo are moved away here and must not be read afterwards; draftRevision is
    // copied.
    auto op = mailbox_->send(std::move(text), std::move(peer), draftRevision, std::move(replyTo));
    co_return co_await std::move(op);
}

// References are enough here because nothing is suspended: the call ends before the caller's
// strings can go, and a refusal is thrown directly at the caller.
UUID ClassicConversationMailbox::stageDraft(const std::string& text, const std::string& peer) {
    return mailbox_->stageDraft(text, peer);
}

asio::awaitable<void> ClassicConversationMailbox::flushDraftEdits(std::string peer) {
    auto op = mailbox_->flushDraftEdits(std::move(peer));
    co_await std::move(op);
}

asio::awaitable<std::optional<StoredChatDraft>> ClassicConversationMailbox::draftSnapshot(std::string peer) {
    auto op = mailbox_->draftSnapshot(std::move(peer));
    co_return co_await std::move(op);
}

asio::awaitable<std::string> ClassicConversationMailbox::lookup(std::string login) {
    auto op = mailbox_->lookup(std::move(login));
    co_return co_await std::move(op);
}

// Nothing is compared here; the fingerprint goes on as given, so the caller has to bring the one
// lookup returned for this login.
asio::awaitable<void> ClassicConversationMailbox::confirm(std::string login, std::string fingerprint) {
    auto op = mailbox_->confirm(std::move(login), std::move(fingerprint));
    co_await std::move(op);
}

}  // namespace qel
