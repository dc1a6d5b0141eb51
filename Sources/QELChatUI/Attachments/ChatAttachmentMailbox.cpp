/*
 * Passes each attachment request on to the session's mailbox and hands back its result, adding no
 * checks, caching or error handling, so an exception reaches the awaiting caller unchanged.
 * Arguments are taken by value and moved onward, which keeps them valid across suspension. The
 * shared pointer is fixed at construction and dereferenced without a check, so it must not be
 * null.
 */
#include "QELChatUI/Attachments/ChatAttachmentMailbox.h"

#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

#include <utility>

namespace qel {

ClassicAttachmentMailbox::ClassicAttachmentMailbox(std::shared_ptr<ClassicMailbox> mailbox)
    : mailbox_(std::move(mailbox)) {}

asio::awaitable<std::optional<ClassicAttachmentInfo>> ClassicAttachmentMailbox::attachment(StoredMessage row) {
    // An asio awaitable starts its body when it is awaited, so this object must still exist then.
    // The local keeps the inner operation in this coroutine's frame until it finishes; the methods
    // below follow the same pattern.
    auto op = mailbox_->attachment(std::move(row));
    co_return co_await std::move(op);
}

asio::awaitable<Bytes> ClassicAttachmentMailbox::attachmentBytes(StoredMessage row) {
    auto op = mailbox_->attachmentBytes(std::move(row));
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicAttachmentMailbox::downloadAttachment(StoredMessage row) {
    auto op = mailbox_->downloadAttachment(std::move(row));
    co_await std::move(op);
}

asio::awaitable<void> ClassicAttachmentMailbox::retryAttachment(StoredMessage row) {
    auto op = mailbox_->retryAttachment(std::move(row));
    co_await std::move(op);
}

asio::awaitable<void> ClassicAttachmentMailbox::exportAttachment(StoredMessage row, std::filesystem::path target) {
    auto op = mailbox_->exportAttachment(std::move(row), std::move(target));
    co_await std::move(op);
}

asio::awaitable<Bytes> ClassicAttachmentMailbox::sendAttachment(std::filesystem::path file, std::string name,
                                                                std::string peer, std::optional<Bytes> replyTo) {
    auto op = mailbox_->sendAttachment(std::move(file), std::move(name), std::move(peer), std::move(replyTo));
    co_return co_await std::move(op);
}

asio::awaitable<Bytes> ClassicAttachmentMailbox::sendAttachment(PlainBytes bytes, std::string name, std::string kind,
                                                                std::optional<Bytes> thumbnail, std::string peer,
                                                                std::optional<Bytes> replyTo) {
    // The plaintext is moved, not copied, into the mailbox's call.
    auto op = mailbox_->sendAttachment(std::move(bytes), std::move(name), std::move(kind), std::move(thumbnail),
                                       std::move(peer), std::move(replyTo));
    co_return co_await std::move(op);
}

}  // namespace qel
