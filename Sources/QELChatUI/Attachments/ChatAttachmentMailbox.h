#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELWire/Bytes.h"
#include "QELWire/Secret.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;

// What the attachment card and viewer ask of the signed-in mailbox. Every
// awaitable comes back on the caller's executor; errors are the mailbox's
// own (ClassicAttachmentError with its text, the store's, the channel's).
class ChatAttachmentMailbox {
public:
    virtual ~ChatAttachmentMailbox() = default;
    // The attachment state of a record; none when it carries no file.
    virtual asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) = 0;
    // The whole checked plaintext (at most 32 MiB), fetched first when needed.
    virtual asio::awaitable<Bytes> attachmentBytes(StoredMessage row) = 0;
    // Fetches and keeps an incoming file; the state carries its progress.
    virtual asio::awaitable<void> downloadAttachment(StoredMessage row) = 0;
    // Queues a failed outgoing file again.
    virtual asio::awaitable<void> retryAttachment(StoredMessage row) = 0;
    // Writes the plain file to `target` (a fresh preview copy).
    virtual asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) = 0;
    // Queues a picked file to `peer` under `name`, read from its path; the
    // new record's identifier.
    virtual asio::awaitable<Bytes> sendAttachment(std::filesystem::path file, std::string name, std::string peer,
                                                  std::optional<Bytes> replyTo) = 0;
    // Queues an attachment made in memory (a photo draft, a voice note) to
    // `peer`, its plaintext held wiping; the new record's identifier.
    virtual asio::awaitable<Bytes> sendAttachment(PlainBytes bytes, std::string name, std::string kind,
                                                  std::optional<Bytes> thumbnail, std::string peer,
                                                  std::optional<Bytes> replyTo) = 0;
};

// The production form over a session's mailbox.
class ClassicAttachmentMailbox final : public ChatAttachmentMailbox {
public:
    explicit ClassicAttachmentMailbox(std::shared_ptr<ClassicMailbox> mailbox);
    asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(StoredMessage row) override;
    asio::awaitable<Bytes> attachmentBytes(StoredMessage row) override;
    asio::awaitable<void> downloadAttachment(StoredMessage row) override;
    asio::awaitable<void> retryAttachment(StoredMessage row) override;
    asio::awaitable<void> exportAttachment(StoredMessage row, std::filesystem::path target) override;
    asio::awaitable<Bytes> sendAttachment(std::filesystem::path file, std::string name, std::string peer,
                                          std::optional<Bytes> replyTo) override;
    asio::awaitable<Bytes> sendAttachment(PlainBytes bytes, std::string name, std::string kind,
                                          std::optional<Bytes> thumbnail, std::string peer,
                                          std::optional<Bytes> replyTo) override;

private:
    const std::shared_ptr<ClassicMailbox> mailbox_;
};

}  // namespace qel
