/*
 * Sends, uploads, downloads, retries, exports and lists file attachments, working on the session,
 * store, file system and progress map of the mailbox passed in. A send stores the bytes as parts
 * plus a message whose payload is the encoded descriptor, then wakes the mailbox; upload reads
 * those parts, sends them to the server and records the blob id in the descriptor. Reading and
 * exporting go through keptFile, which downloads when the store does not hold the file yet. Each
 * transfer takes a VaultBorrow before its guarded writes, so a lock stops it midway. Arguments
 * taken by reference must outlive the awaited coroutine.
 */
#include "QELClassicMessaging/Files/ClassicFileTransfers.h"

#include "QELAccountKeys/AccountLogin.h"
#include "QELActor/WithCleanUp.h"
#include "QELClassicAccount/ClassicAccountError.h"
#include "QELClassicMessaging/Contacts/ClassicContacts.h"
#include "QELClassicMessaging/Files/ClassicAttachmentError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Files/ClassicFileLimits.h"
#include "QELClassicMessaging/Files/ClassicFileSystem.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireError.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace qel {

namespace {

using Code = ClassicAttachmentError::Code;

// The value goes with the code: the size limit for encryptedSize, the seconds left to wait for
// limited. Codes that need no number leave it at 0.
[[noreturn]] void fail(Code code, std::int64_t value = 0) { throw ClassicAttachmentError(code, value); }
[[noreturn]] void invalid() { throw ClassicMailboxError(ClassicMailboxError::Code::invalid); }
// The same error asio gives for an aborted operation, so a cancel noticed between two steps looks
// like one that interrupted an await. horizonFiles relies on this to tell a cancel from an
// unreadable record.
[[noreturn]] void cancelled() { throw std::system_error(asio::error::operation_aborted); }

// Whether the vault a transfer was begun under is still current: WireError
// "locked" once it was locked or replaced.
void permitted(const std::shared_ptr<VaultBorrow>& borrow) {
    // The callback has nothing to do; the call is made for the exception whileCurrent throws when
    // the borrow is no longer current.
    borrow->whileCurrent([] {});
}

// The write guard of one store write of a transfer: the store runs the write
// under the borrow's lock, so it either finishes before a lock or a vault
// update takes effect or does not happen (guardedStoreWrite then throws
// WireError "locked").
std::shared_ptr<ClassicBorrowGuard> writeGuard(const std::shared_ptr<VaultBorrow>& borrow) {
    // Callers make a new guard for each write and hand the same one to the store call and to
    // guardedStoreWrite, so the two must stay paired.
    return std::make_shared<ClassicBorrowGuard>(borrow);
}

bool listed(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool isBlobID(const std::string& text) {
    // Exactly 32 characters, digits or lowercase a to f; an uppercase "A" or a 31-character id is
    // refused.
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The name doubles as the message text, while everything needed to fetch and check the file sits
// in the payload. horizonFiles picks records by this kind, so the two strings must match.
MessageContent fileContent(const ClassicFileDescriptor& descriptor, const std::optional<std::string>& reply) {
    MessageContent content;
    content.kind = "file";
    content.text = descriptor.name;
    content.payload = descriptor.encode();
    content.reply = reply;
    return content;
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    // Compares against top - b because a + b itself could overflow, which is undefined for signed
    // integers. With a = top - 5 and b = 10, a exceeds top - 10 and the result is top. b must not
    // be negative, or top - b would overflow; the caller passes at least 1.
    return a > top - b ? top : a + b;
}

// The clean-up of a transfer that failed or was cancelled: its staged parts
// go now rather than at the store's next opening. A failure here is left to
// that sweep; the transfer's own failure passes on.
auto removeParts(std::shared_ptr<ChatStore> store, ChatID chat, Bytes id) {
    // The closure owns the store pointer, the chat and the id, so it does not depend on the frame
    // of the transfer that failed. The exception it receives is ignored, since the clean-up is the
    // same for a cancel and an error.
    return [store = std::move(store), chat, id = std::move(id)](std::exception_ptr) -> asio::awaitable<void> {
        try {
            auto removing = store->deleteFileParts(chat, id);
            co_await std::move(removing);
        } catch (...) {
        }
    };
}

}  // namespace

// Turns a damaged stored descriptor into the attachment error callers report; other descriptor
// errors pass through unchanged. The methods here that read a payload go through this, so they
// agree on what counts as damaged.
ClassicFileDescriptor ClassicFileTransfers::descriptor(ByteView payload) {
    try {
        return ClassicFileDescriptor::stored(payload);
    } catch (const ClassicFileDescriptorError& e) {
        if (e.code() == ClassicFileDescriptorError::Code::damaged) fail(Code::damaged);
        throw;
    }
}

// ---- sending

void ClassicFileTransfers::checkFileSize(ClassicMailbox& m, std::int64_t size) {
    // Judges the size against the session's limit alone; room on the disk is the separate check of
    // requireFileRoom.
    ClassicFileBlob::checkSize(size, m.session_.attachmentLimit);
}

// Measures the volume of the mailbox's file folder. An unmeasurable volume is passed on as an
// empty optional, and roomProblem decides what that means for this size.
void ClassicFileTransfers::requireFileRoom(ClassicMailbox& m, std::int64_t size) {
    const std::optional<std::int64_t> available = m.fileSystem_->freeSpace(m.fileFolder_);
    if (auto problem = ClassicFileLimits::roomProblem(size, available)) throw *problem;
}

// Checks the peer's key in the vault and returns the borrow that check ran under. The send then
// writes under that same borrow, so a vault replaced after the check makes the writes fail instead
// of using an outdated answer.
asio::awaitable<std::shared_ptr<VaultBorrow>> ClassicFileTransfers::sendPermit(ClassicMailbox& m,
                                                                              const std::string& peer) {
    const TrustRules::Developer& developer = m.developer_;
    auto check = [peer, &developer](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        const TrustRules::Contact contact = ClassicContacts::contact(peer, vault);
        if (!contact.fingerprint) throw ClassicMailboxError(ClassicMailboxError::Code::unknownContact);
        // A contact with an open conflict, or whose current fingerprint is on its own rejected
        // list, gets no file until that is settled. The fingerprint was tested for presence above,
        // so it can be dereferenced here.
        if (!contact.conflict.empty() || listed(contact.rejected, *contact.fingerprint)) {
            throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
        }
        // The developer's login has an extra condition: its fingerprint must be one of the known
        // developer fingerprints, even if the contact has no conflict. Other peers skip this test.
        if (peer == developer.login && !developer.fingerprints.contains(*contact.fingerprint)) {
            throw TrustRules::Refusal(TrustRules::Refusal::Code::developerMismatch);
        }
        return borrow;
    };
    auto op = m.overVault<std::shared_ptr<VaultBorrow>>(std::move(check));
    co_return co_await std::move(op);
}

// Takes the file whole and stores it with its message in one guarded write. Unlike sendFile it
// stages no parts itself, so it has nothing to clean up when a step fails.
asio::awaitable<Bytes> ClassicFileTransfers::sendBytes(ClassicMailbox& m, Bytes bytes, std::string name,
                                                       std::string kind, std::optional<Bytes> thumbnail,
                                                       std::string peer, std::optional<Bytes> replyTo) {
    co_await m.current();
    const auto size = static_cast<std::int64_t>(bytes.size());
    ClassicFileBlob::checkSize(size, m.session_.attachmentLimit);
    const std::string login = AccountLogin::normalize(peer);
    // Has to be built before the bytes are moved into the store call below, as it is derived from
    // them.
    const ClassicFileDescriptor descriptor = ClassicFileDescriptor::inMemory(bytes, name, kind, thumbnail);
    requireFileRoom(m, size);
    auto permitting = sendPermit(m, login);
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(permitting);
    auto replying = m.replyFieldHere(replyTo, login);
    const std::optional<std::string> reply = co_await std::move(replying);
    const MessageContent content = fileContent(descriptor, reply);
    const std::int64_t at = m.nowMS();
    // Made from the borrow sendPermit checked, not from a newer one, so the write holds to the
    // vault in which the contact was accepted.
    const auto guard = writeGuard(permit);
    auto queue = m.session_.store->appendFile(login, content, at, std::move(bytes), guard);
    auto queueing = guardedStoreWrite(guard, std::move(queue));
    const OutgoingMessage message = co_await std::move(queueing);
    // Comes after the stored message, so that whatever is woken can already find it. A wake before
    // the write could be spent on an empty queue.
    m.wake();
    co_return message.id;
}

// Streams the file in parts, so its size is not bound by memory. The parts are staged under a
// record id first; the message appears only with the last write, once the whole file has been read
// and hashed. Size, room and contact are checked before the first part is read.
asio::awaitable<Bytes> ClassicFileTransfers::sendFile(ClassicMailbox& m, std::filesystem::path file, std::string name,
                                                      std::string peer, std::optional<Bytes> replyTo) {
    co_await m.current();
    // Opened without blocking and checked on the open descriptor, so what
    // is read is what was checked.
    const std::unique_ptr<ClassicPickedFile> picked = m.fileSystem_->openPicked(file);
    const std::int64_t limit = m.session_.attachmentLimit;
    // The size check below uses the size at opening, but the file may grow while it is read. This
    // bound is applied to the running total in the loop.
    const std::int64_t most = ClassicFileLimits::most(limit);
    ClassicFileBlob::checkSize(picked->size(), limit);
    const std::string login = AccountLogin::normalize(peer);
    requireFileRoom(m, picked->size());
    auto permitting = sendPermit(m, login);
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(permitting);
    auto replying = m.replyFieldHere(replyTo, login);
    const std::optional<std::string> reply = co_await std::move(replying);
    auto findChat = m.session_.store->chatID(login);
    const ChatID chat = co_await std::move(findChat);
    // The id is drawn up front because parts are staged before any message exists. The message is
    // later stored under this id, and it is also the one the clean-up and the return value use.
    auto newID = m.session_.store->newRecordID();
    const Bytes id = co_await std::move(newID);

    // Captures this frame by reference, which holds because the frame stays suspended at the
    // co_await of the stream below until it ends.
    auto stream = [&]() -> asio::awaitable<void> {
        ClassicFileDigest hasher;
        ClassicFileStaging staging;
        std::int64_t total = 0;
        if (co_await m.taskCancelled()) cancelled();
        const auto partBytes = static_cast<std::size_t>(ClassicFileBlob::partBytes);
        for (;;) {
            // Each part is read into a buffer of its own, which the staging
            // then keeps: the bytes are not copied on their way to the store.
            Bytes part(partBytes);
            std::size_t filled = 0;
            // A read may return fewer bytes than asked for without being at the end, so it is
            // repeated until the part is full or a read gives 0. Otherwise a short read would be
            // taken for the last part.
            while (filled < partBytes) {
                const std::size_t got = picked->read(std::span<std::uint8_t>(part.data() + filled, partBytes - filled));
                if (got == 0) break;
                filled += got;
            }
            // Ends a file whose length is an exact multiple of the part size: with two full parts,
            // the third round reads nothing and adds no empty part. When nothing was taken yet,
            // the empty part still goes through, so an empty file is staged as one part of length
            // 0.
            if (filled == 0 && staging.taken() > 0) break;
            total += static_cast<std::int64_t>(filled);
            // Tested before the part is hashed or staged, so a file that outgrew the limit never
            // gets its excess into the store.
            if (total > most) fail(Code::encryptedSize, limit);
            part.resize(filled);
            hasher.update(part);
            // add returns a batch when enough parts have gathered, so several parts share one
            // store write. Until then the part waits in staging and there is nothing to write.
            if (std::optional<ClassicFileBatch> batch = staging.add(std::move(part))) {
                const auto guard = writeGuard(permit);
                auto stage = m.session_.store->stageFileParts(chat, id, RecordDirection::outgoing, batch->first,
                                                              std::move(batch->parts), guard);
                co_await guardedStoreWrite(guard, std::move(stage));
            }
            // A part that is not full means the end was reached. For two full parts and one byte,
            // the third round stages that byte and stops here without another read.
            if (filled < partBytes) break;
            if (co_await m.taskCancelled()) cancelled();
        }
        // Parts still waiting for a full batch must be staged before the message is appended, or
        // its file would lack its tail.
        if (std::optional<ClassicFileBatch> batch = staging.rest()) {
            const auto guard = writeGuard(permit);
            auto stage = m.session_.store->stageFileParts(chat, id, RecordDirection::outgoing, batch->first,
                                                          std::move(batch->parts), guard);
            co_await guardedStoreWrite(guard, std::move(stage));
        }
        // Uses the bytes actually counted and hashed, not the size at opening, so the descriptor
        // describes what was staged even if the file changed meanwhile.
        const ClassicFileDescriptor descriptor = ClassicFileDescriptor::streamed(total, hasher.finish(), name);
        const MessageContent content = fileContent(descriptor, reply);
        const std::int64_t at = m.nowMS();
        const auto guard = writeGuard(permit);
        auto queue = m.session_.store->appendStagedFile(login, content, at, id, staging.first(), guard);
        auto queueing = guardedStoreWrite(guard, std::move(queue));
        co_await std::move(queueing);
        m.wake();
    };
    auto streaming = withCleanUp(std::move(stream), removeParts(m.session_.store, chat, id));
    co_await std::move(streaming);
    co_return id;
}

// ---- upload

asio::awaitable<Reply> ClassicFileTransfers::fileRequest(ClassicMailbox& m, std::string op,
                                                         CanonicalValue::Object fields,
                                                         const std::shared_ptr<VaultBorrow>& borrow,
                                                         std::optional<Bytes> body, std::int64_t limit) {
    // The session is checked again for each request, because a transfer spans many of them and
    // each await gives the connection time to change. The borrow goes into the request's write
    // scope, tying it to the vault as well. Requests that expect no body back pass a limit of 0.
    co_await m.current();
    const ChannelRequest request = ChannelRequest(std::move(op), std::move(fields), replySeconds)
                                       .authorized(std::make_shared<ClassicWriteScope>(borrow));
    auto sending = m.session_.channel->request(request, std::move(body), limit, ChannelPriority::attachments);
    co_return co_await std::move(sending);
}

asio::awaitable<void> ClassicFileTransfers::upload(ClassicMailbox& m, ByteView payload, const OutgoingDraft& draft,
                                                   const VerifiedBundle& recipient) {
    const ClassicFileDescriptor descriptor = ClassicFileTransfers::descriptor(payload);
    // A blob id is recorded after a completed upload, so a draft that comes round again is not
    // uploaded twice. retry clears the id to get past this line.
    if (descriptor.blob) co_return;
    ClassicFileBlob::checkSize(descriptor.size, m.session_.attachmentLimit);
    Bytes rawKey = Hex::decode(descriptor.key, ClassicFileBlob::keyBytes);
    const Secret key = Secret::consume(rawKey);
    auto findChat = m.session_.store->chatID(draft.peer);
    const ChatID chat = co_await std::move(findChat);

    const std::string fingerprint = recipient.fingerprint;
    const std::optional<std::string> pin = draft.chatPin;
    const std::string peer = draft.peer;
    // The contact is checked again here, since time may have passed between queuing and upload.
    // The vault's fingerprint must equal that of the bundle about to be used, and a chat pin, when
    // there is one, must match it too; without a pin that last test is skipped.
    auto check = [peer, fingerprint, pin](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        const TrustRules::Contact contact = ClassicContacts::contact(peer, vault);
        if (!contact.fingerprint || *contact.fingerprint != fingerprint || !contact.conflict.empty() ||
            listed(contact.rejected, fingerprint) || (pin && *pin != fingerprint)) {
            throw ClassicMailboxError(ClassicMailboxError::Code::keyChanged);
        }
        return borrow;
    };
    auto borrowing = m.overVault<std::shared_ptr<VaultBorrow>>(std::move(check));
    const std::shared_ptr<VaultBorrow> borrow = co_await std::move(borrowing);

    const ClassicFileKey progressKey{chat, draft.id};
    // The entry exists from here to the erase after the try block, and attachment shows it as the
    // progress. Errors are held in failure so that the erase runs on both paths.
    m.fileProgress_[progressKey] = 0;
    std::exception_ptr failure;
    try {
        ClassicBlobWriter writer(descriptor.size, key.view(), m.session_.attachmentChunk);
        const std::int64_t total = writer.total();

        CanonicalValue::Object begin;
        // Announces the writer's total, not descriptor.size. The body offsets are counted against
        // this same total at the end.
        begin.emplace("size", CanonicalValue(total));
        std::optional<Reply> begun;
        std::exception_ptr refusal;
        try {
            auto beginning = fileRequest(m, "blob_begin", std::move(begin), borrow, std::nullopt, 0);
            begun = co_await std::move(beginning);
        } catch (const ChannelError& e) {
            // Two refusals get an attachment error of their own; others, and channel errors that
            // are no refusal, go on unchanged.
            if (e.code() == ChannelError::Code::refused && e.refusal()) {
                if (e.refusal()->code == "too_large") fail(Code::serverLimitChanged);
                if (e.refusal()->code == "full") fail(Code::serverFull);
            }
            throw;
        }
        const StrictJSONValue* idValue = begun->fields.find("blob_id");
        const std::string* blobID = idValue == nullptr ? nullptr : idValue->stringValue();
        // The id is sent back in later requests and kept in the descriptor, so a reply with a
        // missing or malformed one ends the upload before any body is sent.
        if (blobID == nullptr || !isBlobID(*blobID)) {
            throw ClassicAccountError(ClassicAccountError::Code::invalidReply);
        }
        const std::string blob = *blobID;

        std::int64_t offset = 0;
        for (std::int64_t part = 0; part < writer.partCount(); ++part) {
            if (co_await m.taskCancelled()) cancelled();
            Bytes plain;
            try {
                auto reading = m.session_.store->filePart(chat, draft.id, RecordDirection::outgoing, part);
                plain = co_await std::move(reading);
            } catch (const ChatStoreError& e) {
                if (e.code() == ChatStoreError::Code::corrupt) fail(Code::damaged);
                throw;
            }
            // Stored parts and request bodies need not line up: one part may yield no body or
            // several. The offset therefore advances by body lengths, not by parts.
            std::vector<Bytes> bodies = writer.add(plain);
            for (Bytes& body : bodies) {
                // Read before the body is moved into the request, after which its size can no
                // longer be relied on.
                const auto length = static_cast<std::int64_t>(body.size());
                CanonicalValue::Object write;
                write.emplace("blob_id", CanonicalValue(blob));
                write.emplace("offset", CanonicalValue(offset));
                auto writing = fileRequest(m, "blob_write", std::move(write), borrow, std::move(body), 0);
                co_await std::move(writing);
                // Advances only after the server accepted the body, so progress counts confirmed
                // bytes. Two bodies of 100 and 40 bytes are written at offsets 0 and 100 and leave
                // the offset at 140.
                offset += length;
                m.fileProgress_[progressKey] = static_cast<double>(offset) / static_cast<double>(total);
            }
        }
        // blob_end is sent only when the bodies add up to the size announced in blob_begin.
        if (offset != total) fail(Code::damaged);

        CanonicalValue::Object end;
        end.emplace("blob_id", CanonicalValue(blob));
        auto ending = fileRequest(m, "blob_end", std::move(end), borrow, std::nullopt, 0);
        co_await std::move(ending);

        // The rest of the descriptor stays as it was; only the blob id is added, and only after
        // blob_end succeeded. A failure before this leaves the stored descriptor without an id.
        ClassicFileDescriptor completed = descriptor;
        completed.blob = blob;
        const auto guard = writeGuard(borrow);
        auto record = m.session_.store->uploaded(draft, completed.encode(), guard);
        co_await guardedStoreWrite(guard, std::move(record));
    } catch (...) {
        failure = std::current_exception();
    }
    m.fileProgress_.erase(progressKey);
    if (failure) std::rethrow_exception(failure);
}

// ---- download

asio::awaitable<ClassicFileTransfers::Kept> ClassicFileTransfers::keptFile(ClassicMailbox& m, const StoredMessage& row,
                                                                           bool wholeInMemory) {
    co_await m.current();
    auto reading = m.session_.store->filePayload(row.chat, row.id, row.direction);
    const std::optional<PlainBytes> payload = co_await std::move(reading);
    if (!payload) fail(Code::unavailable);
    const ClassicFileDescriptor descriptor = ClassicFileTransfers::descriptor(*payload);
    // Comes before any download, so a file too large to be returned in memory is refused without
    // fetching it. exportTo passes false and skips this.
    if (wholeInMemory) ClassicFileLimits::fitsMemory(descriptor.size);
    auto borrowing = m.overVault<std::shared_ptr<VaultBorrow>>(
        [](ByteView, const std::shared_ptr<VaultBorrow>& borrow) { return borrow; });
    const std::shared_ptr<VaultBorrow> borrow = co_await std::move(borrowing);
    auto asking = m.session_.store->hasFile(row.chat, row.id);
    // A file already in the store needs none of the tests below, so it can be read while another
    // download runs or the server's limit holds.
    if (co_await std::move(asking)) co_return Kept{descriptor, borrow};

    // Only incoming files with a blob id can be fetched; an outgoing file missing from the store
    // cannot be restored this way.
    if (row.direction != RecordDirection::incoming || !descriptor.blob) fail(Code::unavailable);
    if (auto problem = ClassicFileLimits::downloadProblem(descriptor.size, m.session_.attachmentLimit)) throw *problem;
    // One download at a time per mailbox. Nothing suspends between this test and the assignment
    // below, so no other coroutine on the same executor can slip in between. The checks that throw
    // in between do so before the slot is taken.
    if (m.activeFileDownload_) fail(Code::busy);
    const std::int64_t now = m.nowMS() / 1000;
    // Honours the wait a previous download was told to make. With nextFileReadAt_ at 1030 and now
    // at 1000, it fails with 30 seconds left.
    if (m.nextFileReadAt_ > now) fail(Code::limited, m.nextFileReadAt_ - now);
    requireFileRoom(m, descriptor.size);

    const ClassicFileKey key{row.chat, row.id};
    m.activeFileDownload_ = key;
    m.fileProgress_[key] = 0;
    std::exception_ptr failure;
    try {
        auto download = [&]() { return downloadFile(m, descriptor, *descriptor.blob, row, *payload, borrow); };
        auto downloading = withCleanUp(std::move(download), removeParts(m.session_.store, row.chat, row.id));
        co_await std::move(downloading);
    } catch (...) {
        failure = std::current_exception();
    }
    // Released on success and failure alike, before anything is rethrown. If it stayed set, later
    // downloads would all fail as busy.
    m.activeFileDownload_.reset();
    m.fileProgress_.erase(key);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ChannelError& e) {
            // Only server refusals are translated: "unknown" means the blob is gone, any other
            // becomes a network error. Exceptions of other types do not match this handler and
            // leave as they are.
            if (e.code() != ChannelError::Code::refused) throw;
            if (e.refusal() && e.refusal()->code == "unknown") fail(Code::unavailable);
            fail(Code::network);
        }
    }
    co_return Kept{descriptor, borrow};
}

// Fetches the blob piece by piece, stages the parts each reply completes, and turns them into the
// stored file with the last write. The slot, the progress entry and the removal of parts after a
// failure are keptFile's business.
asio::awaitable<void> ClassicFileTransfers::downloadFile(ClassicMailbox& m, const ClassicFileDescriptor& descriptor,
                                                         const std::string& blob, const StoredMessage& row,
                                                         const PlainBytes& payload,
                                                         const std::shared_ptr<VaultBorrow>& borrow) {
    Bytes rawKey = Hex::decode(descriptor.key, ClassicFileBlob::keyBytes);
    const Secret key = Secret::consume(rawKey);
    const ClassicFileKey progressKey{row.chat, row.id};
    ClassicBlobReader reader(descriptor.size, key.view());
    while (!reader.complete()) {
        if (co_await m.taskCancelled()) cancelled();
        const std::int64_t want = reader.want(m.session_.attachmentChunk);
        CanonicalValue::Object fields;
        fields.emplace("blob_id", CanonicalValue(blob));
        // The next piece starts where the received bytes end, so the pieces must be fetched one
        // after another.
        fields.emplace("offset", CanonicalValue(reader.received()));
        fields.emplace("size", CanonicalValue(want));
        auto reading = readFilePiece(m, std::move(fields), borrow, want);
        const Reply reply = co_await std::move(reading);
        if (!reply.body) fail(Code::damaged);
        std::vector<ClassicFileBatch> batches = reader.take(*reply.body, want);
        for (ClassicFileBatch& batch : batches) {
            const auto guard = writeGuard(borrow);
            auto stage = m.session_.store->stageFileParts(row.chat, row.id, RecordDirection::incoming, batch.first,
                                                          std::move(batch.parts), guard);
            co_await guardedStoreWrite(guard, std::move(stage));
        }
        m.fileProgress_[progressKey] =
            static_cast<double>(reader.received()) / static_cast<double>(reader.total());
    }
    // Runs before the file is completed and is given the expected hash, so the parts stay merely
    // staged until the reader has finished with it. It may still hand over a last batch, which
    // must be staged first.
    if (std::optional<ClassicFileBatch> last = reader.finish(descriptor.sha256)) {
        const auto guard = writeGuard(borrow);
        auto stage = m.session_.store->stageFileParts(row.chat, row.id, RecordDirection::incoming, last->first,
                                                      std::move(last->parts), guard);
        co_await guardedStoreWrite(guard, std::move(stage));
    }
    const auto guard = writeGuard(borrow);
    auto complete = m.session_.store->finishStagedDownload(row.chat, row.id, payload, reader.first(), guard);
    co_await guardedStoreWrite(guard, std::move(complete));
}

// Reads one piece and waits out the server's "limit" refusals. Other errors pass on at once.
asio::awaitable<Reply> ClassicFileTransfers::readFilePiece(ClassicMailbox& m, CanonicalValue::Object fields,
                                                           const std::shared_ptr<VaultBorrow>& borrow,
                                                           std::int64_t want) {
    int attempts = 0;
    for (;;) {
        if (co_await m.taskCancelled()) cancelled();
        if (m.stopped_) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);
        auto asking = m.account_->currentSession();
        const UUID session = co_await std::move(asking);
        // Tested on each attempt, because the account may have connected anew during a sleep, and
        // this mailbox belongs to the earlier session.
        if (!(session == m.session_.id)) throw ClassicMailboxError(ClassicMailboxError::Code::disconnected);

        std::optional<std::int64_t> retryAfter;
        try {
            // The fields are copied, not moved, since a further attempt sends them again.
            const ChannelRequest request = ChannelRequest("blob_read", fields, replySeconds)
                                               .authorized(std::make_shared<ClassicWriteScope>(borrow));
            auto reading = m.session_.channel->request(request, std::nullopt, want, ChannelPriority::attachments);
            co_return co_await std::move(reading);
        } catch (const ChannelError& e) {
            if (e.code() != ChannelError::Code::refused || !e.refusal() || e.refusal()->code != "limit") throw;
            // Carried out of the handler because co_await is not allowed inside a catch block, and
            // the wait below needs it.
            retryAfter = e.refusal()->retryAfter;
        }
        const std::int64_t now = m.nowMS() / 1000;
        const std::int64_t seconds = retryAfter && *retryAfter > 1 ? *retryAfter : 1;
        // Set before deciding whether to wait or give up, so that after a failure here keptFile
        // refuses new downloads until the time has passed. The sum saturates because the seconds
        // come from the server.
        m.nextFileReadAt_ = saturatedSum(now, seconds);
        // Allows as many sleeps as waits says: were it 2, the attempts 0 and 1 would sleep and the
        // third refusal would fail. A single wait above longestWait fails at once.
        if (attempts > waits - 1 || seconds > longestWait) fail(Code::limited, seconds);
        auto sleeping = m.clock_->sleep(seconds * 1000);
        co_await std::move(sleeping);
        ++attempts;
    }
}

// ---- state and bytes

asio::awaitable<std::optional<ClassicAttachmentInfo>> ClassicFileTransfers::attachment(ClassicMailbox& m,
                                                                                       const StoredMessage& row) {
    co_await m.current();
    auto reading = m.session_.store->filePayload(row.chat, row.id, row.direction);
    const std::optional<PlainBytes> payload = co_await std::move(reading);
    if (!payload) co_return std::nullopt;
    const ClassicFileDescriptor descriptor = ClassicFileTransfers::descriptor(*payload);
    auto asking = m.session_.store->hasFile(row.chat, row.id);
    const bool ready = co_await std::move(asking);

    ClassicAttachmentInfo info;
    info.name = descriptor.name;
    info.size = descriptor.size;
    info.kind = descriptor.kind;
    info.ready = ready;
    // The note explains why an incoming file cannot be fetched, so it is left out once the file is
    // here and for outgoing files.
    if (!ready && row.direction == RecordDirection::incoming) {
        if (auto problem = ClassicFileLimits::downloadProblem(descriptor.size, m.session_.attachmentLimit)) {
            info.note = problem->text();
        }
    }
    if (descriptor.thumb) {
        try {
            info.thumbnail = Base64::decode(*descriptor.thumb);
        } catch (const WireError&) {
            // Not Base64: no thumbnail, the rest stands.
        }
    }
    // Uploads and downloads use the same key of chat and record id, so one lookup covers both. No
    // entry means no transfer is running.
    if (auto progress = m.fileProgress_.find(ClassicFileKey{row.chat, row.id}); progress != m.fileProgress_.end()) {
        info.progress = progress->second;
    }
    // The duration comes from the descriptor, so infinite, NaN, negative or overlong values are
    // dropped and the info simply has none.
    if (descriptor.seconds && std::isfinite(*descriptor.seconds) && *descriptor.seconds >= 0 &&
        *descriptor.seconds <= ClassicFileDescriptor::maxSeconds) {
        info.seconds = descriptor.seconds;
    }
    co_return info;
}

asio::awaitable<Bytes> ClassicFileTransfers::attachmentBytes(ClassicMailbox& m, const StoredMessage& row) {
    auto keeping = keptFile(m, row, true);
    const Kept kept = co_await std::move(keeping);
    const std::int64_t size = kept.descriptor.size;
    Bytes bytes;
    // keptFile was called with true and has already checked that this size fits in memory.
    bytes.reserve(static_cast<std::size_t>(size));
    for (std::int64_t part = 0; part < ClassicFileBlob::parts(size); ++part) {
        auto reading = m.session_.store->filePart(row.chat, row.id, row.direction, part);
        const Bytes plain = co_await std::move(reading);
        // Checked part by part, so a short or overlong part is noticed before the rest is read.
        if (static_cast<std::int64_t>(plain.size()) != ClassicFileBlob::plainLength(size, part)) fail(Code::damaged);
        bytes.insert(bytes.end(), plain.begin(), plain.end());
    }
    if (static_cast<std::int64_t>(bytes.size()) != size ||
        Hex::encode(WireHash::sha256(bytes)) != kept.descriptor.sha256) {
        fail(Code::damaged);
    }
    // The vault may have been locked while the parts were read. The bytes are handed out under the
    // borrow's lock, or not at all.
    co_return kept.borrow->whileCurrent([&] { return std::move(bytes); });
}

// ---- retry

asio::awaitable<void> ClassicFileTransfers::retry(ClassicMailbox& m, const StoredMessage& row) {
    co_await m.current();
    if (row.direction != RecordDirection::outgoing) invalid();
    auto reading = m.session_.store->filePayload(row.chat, row.id, RecordDirection::outgoing);
    const std::optional<PlainBytes> payload = co_await std::move(reading);
    if (!payload) invalid();
    ClassicFileDescriptor fresh = ClassicFileTransfers::descriptor(*payload);
    auto borrowing = m.overVault<std::shared_ptr<VaultBorrow>>(
        [](ByteView, const std::shared_ptr<VaultBorrow>& borrow) { return borrow; });
    const std::shared_ptr<VaultBorrow> borrow = co_await std::move(borrowing);
    // Without this, upload would see the old blob id and return at once. Key, hash and name stay
    // the same, as does the stored file.
    fresh.blob.reset();
    const auto guard = writeGuard(borrow);
    // The store gets the payload as it was read along with its replacement.
    auto requeue = m.session_.store->retryFile(row.chat, row.id, *payload, fresh.encode(), guard);
    co_await guardedStoreWrite(guard, std::move(requeue));
    m.wake();
}

// ---- export

asio::awaitable<void> ClassicFileTransfers::exportTo(ClassicMailbox& m, const StoredMessage& row,
                                                     const std::filesystem::path& target) {
    auto keeping = keptFile(m, row, false);
    const Kept kept = co_await std::move(keeping);
    const std::int64_t size = kept.descriptor.size;
    requireFileRoom(m, size);
    // Stays outside the try block: when the target cannot be created, an existing file there must
    // not be removed by the failure path below.
    const std::unique_ptr<ClassicTargetFile> file = m.fileSystem_->createTarget(target);
    std::exception_ptr failure;
    try {
        ClassicFileDigest hasher;
        for (std::int64_t part = 0; part < ClassicFileBlob::parts(size); ++part) {
            if (co_await m.taskCancelled()) cancelled();
            auto reading = m.session_.store->filePart(row.chat, row.id, row.direction, part);
            const Bytes plain = co_await std::move(reading);
            if (static_cast<std::int64_t>(plain.size()) != ClassicFileBlob::plainLength(size, part)) {
                fail(Code::damaged);
            }
            hasher.update(plain);
            file->write(plain);
        }
        // The hash is known only after everything was written, so a mismatch is found with the
        // full copy on disk; the failure path then removes it.
        if (Hex::encode(hasher.finish()) != kept.descriptor.sha256) fail(Code::damaged);
        // The last look at the vault before the copy counts as finished. If it was locked during
        // the export, the copy is removed as well.
        permitted(kept.borrow);
        // On the device before anyone renames the copy into place.
        file->sync();
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed before the removal, and on success too. The target is deleted after any failure,
    // including a cancel, so no partial copy stays behind.
    file->close();
    if (failure) {
        m.fileSystem_->remove(target);
        std::rethrow_exception(failure);
    }
}

// ---- the listing of stored files

asio::awaitable<ClassicHorizonPage> ClassicFileTransfers::horizonFiles(ClassicMailbox& m, const std::string& peer,
                                                                      std::optional<MessageCursor> before) {
    auto reading = m.history(peer, before);
    const StoredChatPage page = co_await std::move(reading);
    ClassicHorizonPage out;
    // Passed on even if no record of this page qualifies, so an empty list of files does not mean
    // that the history has ended.
    out.before = page.before;
    for (const StoredMessage& record : page.records) {
        if (co_await m.taskCancelled()) cancelled();
        if (record.direction == RecordDirection::note || !record.content || record.content->kind != "file") continue;
        std::optional<ClassicAttachmentInfo> info;
        try {
            auto looking = attachment(m, record);
            info = co_await std::move(looking);
        } catch (const std::system_error& e) {
            // A cancel must end the whole listing; swallowed here, it would look like one
            // unreadable record and the loop would go on.
            if (e.code() == asio::error::operation_aborted) throw;
            info.reset();
        } catch (...) {
            // A record whose state cannot be read is left out of the listing.
            info.reset();
        }
        // Files not yet in the store are skipped, so listing never starts a download.
        if (!info || !info->ready) continue;
        out.files.push_back(ClassicHorizonFile{record, peer, std::move(*info)});
    }
    co_return out;
}

std::string ClassicHorizonFile::message() const { return Hex::encode(row.id); }

}  // namespace qel
