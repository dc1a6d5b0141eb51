// The mailbox's attachment operations: each hops onto the strand and runs
// its transfer there (ClassicFileTransfers).
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELClassicMessaging/Files/ClassicFileTransfers.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"

namespace qel {

// The arguments are taken by value and moved into the closure, so nothing the caller owns is
// referred to while the upload is pending. The closure is `mutable` because its captures are moved
// on once more; in a const closure those moves would turn into copies.
asio::awaitable<Bytes> ClassicMailbox::sendAttachment(PlainBytes bytes, std::string name, std::string kind,
                                                      std::optional<Bytes> thumbnail, std::string peer,
                                                      std::optional<Bytes> replyTo) {
    // The shared pointer keeps the mailbox alive across each suspension, even when the caller
    // drops its own reference meanwhile. The other operations that hop onto the strand do the
    // same.
    auto self = shared_from_this();
    auto op = onStrandDo([self, bytes = std::move(bytes), name = std::move(name), kind = std::move(kind),
                          thumbnail = std::move(thumbnail), peer = std::move(peer),
                          replyTo = std::move(replyTo)]() mutable -> asio::awaitable<Bytes> {
        co_return co_await ClassicFileTransfers::sendBytes(*self, std::move(bytes), std::move(name), std::move(kind),
                                                           std::move(thumbnail), std::move(peer), std::move(replyTo));
    });
    co_return co_await std::move(op);
}

// Hands over the path and not the content. There is no kind or thumbnail to give in this form.
asio::awaitable<Bytes> ClassicMailbox::sendAttachment(std::filesystem::path file, std::string name, std::string peer,
                                                      std::optional<Bytes> replyTo) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, file = std::move(file), name = std::move(name), peer = std::move(peer),
                          replyTo = std::move(replyTo)]() mutable -> asio::awaitable<Bytes> {
        co_return co_await ClassicFileTransfers::sendFile(*self, std::move(file), std::move(name), std::move(peer),
                                                          std::move(replyTo));
    });
    co_return co_await std::move(op);
}

// A size that is accepted gives no result; a refusal arrives as the exception that the check
// throws.
asio::awaitable<void> ClassicMailbox::checkFileSize(std::int64_t size) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, size]() -> asio::awaitable<void> {
        ClassicFileTransfers::checkFileSize(*self, size);
        // The check itself does not suspend, so this statement is what makes the lambda a
        // coroutine.
        co_return;
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::downloadAttachment(StoredMessage row) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, row = std::move(row)]() -> asio::awaitable<void> {
        // The file is wanted on disk only, hence `false` for holding it whole in memory. The
        // returned descriptor and borrow are dropped at once.
        auto keeping = ClassicFileTransfers::keptFile(*self, row, false);
        co_await std::move(keeping);
    });
    co_await std::move(op);
}

asio::awaitable<std::optional<ClassicAttachmentInfo>> ClassicMailbox::attachment(StoredMessage row) {
    auto self = shared_from_this();
    // The transfer takes the row by reference, so the captured row must live until the transfer
    // has ended. The same holds for the other operations that capture a row.
    auto op = onStrandDo([self, row = std::move(row)]() -> asio::awaitable<std::optional<ClassicAttachmentInfo>> {
        co_return co_await ClassicFileTransfers::attachment(*self, row);
    });
    co_return co_await std::move(op);
}

asio::awaitable<Bytes> ClassicMailbox::attachmentBytes(StoredMessage row) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, row = std::move(row)]() -> asio::awaitable<Bytes> {
        co_return co_await ClassicFileTransfers::attachmentBytes(*self, row);
    });
    co_return co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::retryAttachment(StoredMessage row) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, row = std::move(row)]() -> asio::awaitable<void> {
        co_await ClassicFileTransfers::retry(*self, row);
    });
    co_await std::move(op);
}

asio::awaitable<void> ClassicMailbox::exportAttachment(StoredMessage row, std::filesystem::path target) {
    auto self = shared_from_this();
    // Both the row and the target path are passed on by reference and have to outlive the export.
    auto op = onStrandDo([self, row = std::move(row), target = std::move(target)]() -> asio::awaitable<void> {
        co_await ClassicFileTransfers::exportTo(*self, row, target);
    });
    co_await std::move(op);
}

asio::awaitable<ClassicHorizonPage> ClassicMailbox::horizonFiles(std::string peer, std::optional<MessageCursor> before) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, peer = std::move(peer), before]() -> asio::awaitable<ClassicHorizonPage> {
        co_return co_await ClassicFileTransfers::horizonFiles(*self, peer, before);
    });
    co_return co_await std::move(op);
}

// The sender's step for a queued file: upload its blob unless that was done
// already. A file the server can never take, or whose stored form is
// damaged, fails its record here; the sender then finds no draft left.
asio::awaitable<void> ClassicMailbox::uploadIfNeeded(const OutgoingDraft& draft,
                                                     const std::optional<VerifiedBundle>& recipient) {
    // Thrown outside the `try`, so a call without an attachment or a recipient reaches the caller
    // and leaves the record as it is.
    if (!draft.attachment || !recipient) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
    // Carries the outcome out of the handler, because C++ allows no `co_await` inside a `catch`
    // block. It stays empty after a successful upload, and then the record is not touched.
    std::optional<std::string> reason;
    try {
        auto uploading = ClassicFileTransfers::upload(*this, *draft.attachment, draft, *recipient);
        co_await std::move(uploading);
    } catch (const ClassicAttachmentError& e) {
        // These four codes end the attempt for good and become the stored failure text. Any other
        // code is rethrown unchanged, and errors of other types are not caught at all, so in both
        // cases the record is not marked failed.
        switch (e.code()) {
        case ClassicAttachmentError::Code::encryptedSize: reason = "too_large"; break;
        case ClassicAttachmentError::Code::serverLimitChanged: reason = ClassicFileFailure::serverLimit; break;
        case ClassicAttachmentError::Code::serverFull: reason = ClassicFileFailure::serverFull; break;
        case ClassicAttachmentError::Code::damaged: reason = "invalid"; break;
        default: throw;
        }
    }
    // After marking the record the method returns normally, so the caller learns of the failure
    // from the store and not from an exception.
    if (reason) {
        auto mark = session_.store->markFailed(draft.id, *reason);
        co_await std::move(mark);
    }
}

}  // namespace qel
