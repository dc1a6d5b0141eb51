#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELWire/Bytes.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {

class ClassicMailbox;

// What the chat list, the conversation and the new-chat form ask of the
// signed-in mailbox. Every awaitable comes back on the
// caller's executor; errors are the mailbox's and the store's own.
class ConversationMailbox {
public:
    virtual ~ConversationMailbox() = default;

    // The chat list.
    virtual asio::awaitable<std::vector<StoredChatPreview>> chats() = 0;
    virtual asio::awaitable<void> setPinned(bool pinned, std::string peer) = 0;

    // The history of one chat and its status values.
    virtual asio::awaitable<StoredChatPage> history(std::string peer, std::optional<MessageCursor> before) = 0;
    virtual asio::awaitable<void> markRead(std::string peer) = 0;
    virtual asio::awaitable<std::optional<std::string>> queueProblem(std::optional<std::string> peer) = 0;
    virtual asio::awaitable<std::optional<std::string>> retainedNotice() = 0;
    virtual asio::awaitable<void> dismissRetainedNotice() = 0;
    // The stored record of the chat a reply points to: none when there is
    // no such record or it cannot be answered.
    virtual asio::awaitable<std::optional<StoredMessage>> quoted(std::string peer, Bytes id) = 0;

    // Sending: the new record's identifier.
    virtual asio::awaitable<Bytes> send(std::string text, std::string peer, std::optional<UUID> draftRevision,
                                        std::optional<Bytes> replyTo) = 0;

    // Drafts. Staging records the change at once and returns its revision
    // (it throws the mailbox's or the store's refusal); flushing writes
    // staged changes.
    virtual UUID stageDraft(const std::string& text, const std::string& peer) = 0;
    virtual asio::awaitable<void> flushDraftEdits(std::string peer) = 0;
    virtual asio::awaitable<std::optional<StoredChatDraft>> draftSnapshot(std::string peer) = 0;

    // A new chat: the fingerprint of the login's current keys, then the
    // confirmation that pins them when they still have that fingerprint.
    virtual asio::awaitable<std::string> lookup(std::string login) = 0;
    virtual asio::awaitable<void> confirm(std::string login, std::string fingerprint) = 0;
};

// The production form over a session's mailbox.
class ClassicConversationMailbox final : public ConversationMailbox {
public:
    explicit ClassicConversationMailbox(std::shared_ptr<ClassicMailbox> mailbox);

    asio::awaitable<std::vector<StoredChatPreview>> chats() override;
    asio::awaitable<void> setPinned(bool pinned, std::string peer) override;
    asio::awaitable<StoredChatPage> history(std::string peer, std::optional<MessageCursor> before) override;
    asio::awaitable<void> markRead(std::string peer) override;
    asio::awaitable<std::optional<std::string>> queueProblem(std::optional<std::string> peer) override;
    asio::awaitable<std::optional<std::string>> retainedNotice() override;
    asio::awaitable<void> dismissRetainedNotice() override;
    asio::awaitable<std::optional<StoredMessage>> quoted(std::string peer, Bytes id) override;
    asio::awaitable<Bytes> send(std::string text, std::string peer, std::optional<UUID> draftRevision,
                                std::optional<Bytes> replyTo) override;
    UUID stageDraft(const std::string& text, const std::string& peer) override;
    asio::awaitable<void> flushDraftEdits(std::string peer) override;
    asio::awaitable<std::optional<StoredChatDraft>> draftSnapshot(std::string peer) override;
    asio::awaitable<std::string> lookup(std::string login) override;
    asio::awaitable<void> confirm(std::string login, std::string fingerprint) override;

private:
    const std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
