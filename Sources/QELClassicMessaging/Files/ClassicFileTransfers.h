#pragma once

#include "QELAccountKeys/VaultSession.h"
#include "QELChannel/Frames.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELClassicMessaging/Files/ClassicAttachmentInfo.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELWire/Canonical.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qel {

class ClassicMailbox;
struct VerifiedBundle;

// The file transfers of a mailbox: staging a file, the upload of its
// sealed blob, the download, the state, retry, export and the listing.
// Everything runs on the mailbox's strand, without its operation lock.
struct ClassicFileTransfers {
    // The seconds a "blob_*" request waits for its reply.
    static constexpr double replySeconds = 60;
    // The longest wait a "limit" refusal is sat out, and how often.
    static constexpr std::int64_t longestWait = 10;
    static constexpr int waits = 3;

    struct Kept {
        ClassicFileDescriptor descriptor;
        std::shared_ptr<VaultBorrow> borrow;
    };

    static asio::awaitable<Bytes> sendBytes(ClassicMailbox& m, PlainBytes bytes, std::string name, std::string kind,
                                            std::optional<Bytes> thumbnail, std::string peer,
                                            std::optional<Bytes> replyTo);
    static asio::awaitable<Bytes> sendFile(ClassicMailbox& m, std::filesystem::path file, std::string name,
                                           std::string peer, std::optional<Bytes> replyTo);
    static void checkFileSize(ClassicMailbox& m, std::int64_t size);
    static void requireFileRoom(ClassicMailbox& m, std::int64_t size);
    static asio::awaitable<std::shared_ptr<VaultBorrow>> sendPermit(ClassicMailbox& m, const std::string& peer);

    static asio::awaitable<void> upload(ClassicMailbox& m, ByteView payload, const OutgoingDraft& draft,
                                        const VerifiedBundle& recipient);
    static asio::awaitable<Reply> fileRequest(ClassicMailbox& m, std::string op, CanonicalValue::Object fields,
                                              const std::shared_ptr<VaultBorrow>& borrow, std::optional<Bytes> body,
                                              std::int64_t limit);

    static asio::awaitable<Kept> keptFile(ClassicMailbox& m, const StoredMessage& row, bool wholeInMemory);
    static asio::awaitable<void> downloadFile(ClassicMailbox& m, const ClassicFileDescriptor& descriptor,
                                              const std::string& blob, const StoredMessage& row, const PlainBytes& payload,
                                              const std::shared_ptr<VaultBorrow>& borrow);
    static asio::awaitable<Reply> readFilePiece(ClassicMailbox& m, CanonicalValue::Object fields,
                                                const std::shared_ptr<VaultBorrow>& borrow, std::int64_t want);

    static asio::awaitable<std::optional<ClassicAttachmentInfo>> attachment(ClassicMailbox& m,
                                                                            const StoredMessage& row);
    static asio::awaitable<Bytes> attachmentBytes(ClassicMailbox& m, const StoredMessage& row);
    static asio::awaitable<void> retry(ClassicMailbox& m, const StoredMessage& row);
    static asio::awaitable<void> exportTo(ClassicMailbox& m, const StoredMessage& row,
                                          const std::filesystem::path& target);
    static asio::awaitable<ClassicHorizonPage> horizonFiles(ClassicMailbox& m, const std::string& peer,
                                                            std::optional<MessageCursor> before);

    // A stored descriptor: the decoder's error (ClassicFileDescriptorError
    // format) unchanged, ClassicAttachmentError damaged when it breaks the
    // rules of a stored one.
    static ClassicFileDescriptor descriptor(ByteView payload);
};

}  // namespace qel
