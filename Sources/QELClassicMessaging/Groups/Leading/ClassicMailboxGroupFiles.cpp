// Group files and reactions. A file is sealed in parts and streamed to the
// blob store under the mailbox lock before its record exists; the record
// then goes through the group record queue. A reaction is posted at once
// under the vault borrow it was sealed with, and the record takes it only
// after the post succeeded.
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionForms.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionOrder.h"
#include "QELClassicMessaging/Actions/Reactions/ReactionSet.h"
#include "QELClassicMessaging/ClassicMailboxError.h"
#include "QELClassicMessaging/Files/ClassicFileBlob.h"
#include "QELClassicMessaging/Files/ClassicFileDescriptor.h"
#include "QELClassicMessaging/Groups/Documents/GroupPayload.h"
#include "QELClassicMessaging/Groups/Leading/GroupFileAssembly.h"
#include "QELClassicMessaging/Groups/Membership/GroupPosting.h"
#include "QELClassicMessaging/Groups/Store/GroupStore.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupCopy.h"
#include "QELClassicMessaging/Groups/Vault/ClassicGroupRefusal.h"
#include "QELClassicMessaging/Groups/Vault/GroupLetters.h"
#include "QELClassicMessaging/Groups/Vault/GroupPostGate.h"
#include "QELClassicMessaging/Mailbox/ClassicMailbox.h"
#include "QELClassicMessaging/Mailbox/ClassicWriteScope.h"
#include "QELLetters/Persona.h"
#include "QELWire/Binary.h"
#include "QELWire/Secret.h"
#include "QELWire/WireHash.h"

#include <algorithm>
#include <exception>

namespace qel {

namespace {

constexpr double blobReplySeconds = 60;
// Equal to 35 hours. It limits how far ahead of the local clock an earlier reaction's time may lie
// and still be counted on from; see reactInGroupLocked.
constexpr std::int64_t bumpWindowMS = 126'000'000;
// Used where the vault seat has no usable title, and as the title argument when a reaction is
// written to the store.
constexpr std::string_view defaultTitle = "Группа";
constexpr std::string_view tooBig = ClassicGroupCopy::fileTooBig;
constexpr std::string_view noReaction = "На это сообщение реакцию поставить нельзя";
constexpr std::string_view notSent = "Реакция не отправлена";

[[noreturn]] void refuse(std::string_view text) { throw ClassicGroupRefusal(std::string(text)); }

// Callers look up members on the result straight away, so a vault that parses to anything but an
// object is rejected here.
GroupJSON vaultRoot(ByteView vault) {
    GroupJSON root = GroupJSON::parse(vault, 64);
    if (!root.isObject()) throw GroupJSONError();
    return root;
}

// The returned function keeps a reference to the root, so it must not outlive it. gateKey uses it
// only within its own call.
GroupPostGate::Pins pinsIn(const GroupJSON& root) {
    return [&root](const std::string& login) { return GroupPin::fromJSON(root.member("contacts")[login]); };
}

// The key of the current epoch, or the gate's refusal thrown.
GroupPostKey gateKey(const GroupJSON& root, const std::string& group, const std::string& me) {
    auto gate = GroupPostGate::check(GroupVault::seat(root, group), me, false, pinsIn(root));
    if (auto* refusal = std::get_if<ClassicGroupRefusal>(&gate)) throw *refusal;
    return std::move(std::get<GroupPostKey>(gate));
}

PlainBytes padded(const GroupJSON& payload, const std::string& login) {
    return GroupPayload::padded(payload, login, [](std::int64_t count) { return GroupPayload::randomPad(count); });
}

std::string sha256Hex(ByteView bytes) { return Hex::encode(WireHash::sha256(bytes)); }

}  // namespace

// Seals a payload with the current epoch's key and posts it. The caller must hold the mailbox lock
// and chooses the message id and time, so it can store the same values once this returns.
// Returning normally means the server accepted the letter; server refusals come out as
// ClassicGroupRefusal.
asio::awaitable<void> ClassicMailbox::postGroupPayloadLocked(std::string group, Bytes payload, Bytes messageID,
                                                             std::uint64_t timeMS) {
    Bytes groupID;
    try {
        groupID = Hex::decode(group, 16);
    } catch (...) {
        // A group id that does not decode cannot belong to a group the user is in, so it gets the
        // same answer as a missing membership.
        refuse(ClassicGroupCopy::notMember);
    }
    const std::string login = session_.login;
    // Keeps the sealed letter together with the epoch and the vault borrow it was made from. The
    // request must name exactly that epoch and run under exactly that borrow.
    struct Sealed {
        Bytes blob;
        std::uint32_t epoch = 0;
        std::shared_ptr<VaultBorrow> permit;
    };
    // All work that needs the open vault happens inside this callback. Only the sealed bytes, the
    // epoch number and the borrow leave it; the group key and the persona do not.
    auto sealing = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        const GroupJSON root = vaultRoot(vault);
        const GroupPostKey key = gateKey(root, group, login);
        Persona persona(vault);
        // The destructor wipes the persona on every way out, including the login mismatch just
        // below and an exception thrown while sealing.
        struct Wipe {
            Persona& persona;
            ~Wipe() { persona.wipe(); }
        } wipe{persona};
        // The vault's persona has to be the logged-in user's, otherwise the letter would be sealed
        // under a different identity from the one the gate was asked about.
        if (persona.login() != login) throw ClassicMailboxError(ClassicMailboxError::Code::invalid);
        Bytes blob = GroupPosting::seal(groupID, key.epoch, key.secret.view(), payload, timeMS, messageID, persona,
                                        groupLedger_);
        return Sealed{std::move(blob), key.epoch, borrow};
    };
    auto op = overVault<Sealed>(std::move(sealing));
    const Sealed sealed = co_await std::move(op);
    // The letter leaves only while the vault it was sealed from is current.
    CanonicalValue::Object fields{{"group", CanonicalValue(group)},
                                  {"epoch", CanonicalValue(static_cast<std::int64_t>(sealed.epoch))},
                                  {"id", CanonicalValue(Hex::encode(messageID))}};
    // Only refusals by the server are caught and translated below. Other failures, such as a lost
    // connection, leave this method as they are.
    std::optional<std::string> code;
    try {
        auto post = groupRequest("group_post", std::move(fields), sealed.blob, 0, sealed.permit,
                                 ChannelPriority::service);
        co_await std::move(post);
    } catch (const GroupServerRefused& refusal) {
        code = refusal.code();
    }
    if (!code) co_return;
    // Specific codes are matched before the general test for transient ones, and anything
    // unrecognized ends as a plain failure. For example, "stale" means the epoch has moved on and
    // becomes the text about a missing epoch.
    if (*code == "forbidden") refuse(ClassicGroupCopy::notMember);
    if (*code == "stale") refuse(ClassicGroupCopy::noEpoch);
    if (*code == "too_large") refuse(ClassicGroupCopy::tooLarge);
    if (*code == "full") refuse(ClassicGroupCopy::full);
    if (groupCodeTransient(*code)) refuse(ClassicGroupCopy::offline);
    refuse(ClassicGroupCopy::failed);
}

// The shared request path for all four blob operations. It runs each one under the given vault
// borrow and turns channel errors into refusals with a text for the user.
asio::awaitable<Reply> ClassicMailbox::groupFileAsk(std::string op, CanonicalValue::Object fields,
                                                    std::shared_ptr<VaultBorrow> permit, std::optional<Bytes> body,
                                                    std::int64_t limit) {
    if (stopped_ || connectionEnded_) refuse(ClassicGroupCopy::offline);
    ChannelRequest request = ChannelRequest(std::move(op), std::move(fields), blobReplySeconds)
                                 .authorized(std::make_shared<ClassicWriteScope>(std::move(permit)));
    std::optional<ChannelError> failure;
    try {
        auto sending = session_.channel->request(request, std::move(body), limit, ChannelPriority::attachments);
        Reply reply = co_await std::move(sending);
        co_return reply;
    } catch (const ChannelError& error) {
        failure = error;
    }
    // Anything that is not a refusal with details from the server, a timeout for instance, is
    // reported as being offline. Only a real refusal has a code to look at.
    if (failure->code() != ChannelError::Code::refused || !failure->refusal()) refuse(ClassicGroupCopy::offline);
    const std::string& code = failure->refusal()->code;
    if (code == "too_large") refuse(tooBig);
    if (code == "full") refuse(ClassicGroupCopy::full);
    if (groupCodeTransient(code)) refuse(ClassicGroupCopy::offline);
    refuse(ClassicGroupCopy::failed);
}

// The fixed size limit is tested before queueing for the lock, so an oversized file does not wait
// behind other work just to be refused.
asio::awaitable<ClassicGroupFeed> ClassicMailbox::sendGroupFile(std::string group, Bytes data, std::string name,
                                                                std::string kind) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), data = std::move(data), name = std::move(name),
                          kind = std::move(kind)]() -> asio::awaitable<ClassicGroupFeed> {
        if (static_cast<std::int64_t>(data.size()) > mostGroupFileBytes) refuse(tooBig);
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        // The exception is kept until the lock has been released and is then thrown again, so the
        // next waiter can go on before this caller handles the error.
        std::exception_ptr failure;
        std::optional<ClassicGroupFeed> feed;
        try {
            auto sending = self->sendGroupFileLocked(group, data, name, kind);
            feed = co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*feed);
    });
    auto result = co_await std::move(op);
    co_return result;
}

// The parameters are references to values held by the closure in sendGroupFile, so this coroutine
// has to be awaited while that closure lives and must not be detached. The steps are gate, upload,
// record, letter; a failure before the record is stored leaves nothing in the chat.
asio::awaitable<ClassicGroupFeed> ClassicMailbox::sendGroupFileLocked(const std::string& group, const Bytes& data,
                                                                      const std::string& name,
                                                                      const std::string& kind) {
    bool live = true;
    try {
        auto check = current();
        co_await std::move(check);
    } catch (...) {
        // Whatever made the session check fail, the user is told that the mailbox is offline.
        live = false;
    }
    if (!live) refuse(ClassicGroupCopy::offline);
    const std::string login = session_.login;
    // Runs the posting gate only for its refusal and drops the key, so no bytes are uploaded for a
    // group the user may not post to. The borrow it returns covers every blob request of this
    // upload.
    auto gate = [&](ByteView vault, const std::shared_ptr<VaultBorrow>& borrow) {
        const GroupJSON root = vaultRoot(vault);
        (void)gateKey(root, group, login);
        return borrow;
    };
    auto gating = overVault<std::shared_ptr<VaultBorrow>>(std::move(gate));
    const std::shared_ptr<VaultBorrow> permit = co_await std::move(gating);

    const std::int64_t size = static_cast<std::int64_t>(data.size());
    try {
        // A second limit, set by the session, applies besides the fixed one in sendGroupFile. Both
        // give the same text.
        ClassicFileBlob::checkSize(size, session_.attachmentLimit);
    } catch (...) {
        refuse(tooBig);
    }
    // The file key: two random halves joined in wiping storage, each half
    // wiped once taken.
    Bytes first = channelMessageID();
    Bytes second = channelMessageID();
    PlainBytes joined;
    // Reserving the full length first means that the second insert cannot move the buffer, so the
    // key is not copied around while it is being joined.
    joined.reserve(first.size() + second.size());
    joined.insert(joined.end(), first.begin(), first.end());
    joined.insert(joined.end(), second.begin(), second.end());
    Secret::wipe(first);
    Secret::wipe(second);
    const Secret key{ByteView(joined)};
    // Taken over the plain bytes before sealing, because a download compares its result with this
    // value after opening the parts.
    const std::string digest = sha256Hex(data);

    // The store is told the sealed size, since sealed bytes are what the writes below deliver.
    auto beginning = groupFileAsk("blob_begin", {{"size", CanonicalValue(ClassicFileBlob::sealedSize(size))}}, permit,
                                  std::nullopt, 0);
    const Reply begun = co_await std::move(beginning);
    const StrictJSONValue* idValue = begun.fields.find("blob_id");
    const std::string* blobID = idValue != nullptr ? idValue->stringValue() : nullptr;
    // A missing id, or one that is not 32 hex digits, ends the upload before any part is sealed.
    if (blobID == nullptr || !GroupRoster::isHex(*blobID, 32)) refuse(ClassicGroupCopy::failed);
    const std::string blob = *blobID;

    // At least one byte per write. With a chunk of 0 the loop below would take nothing from the
    // buffer and never finish.
    const std::int64_t chunk = std::max<std::int64_t>(session_.attachmentChunk, 1);
    const std::int64_t parts = ClassicFileBlob::parts(size);
    // Sealed parts and network chunks have independent sizes, so parts are collected here and cut
    // into chunks. With a chunk of 100 and sealed parts of 250 and 30 bytes, the first part gives
    // writes at offsets 0 and 100 and leaves 50 bytes; the last makes that 80, written at offset
    // 200.
    Bytes pending;
    std::int64_t offset = 0;
    for (std::int64_t index = 0; index < parts; ++index) {
        const std::int64_t from = index * ClassicFileBlob::partBytes;
        const std::int64_t length = ClassicFileBlob::plainLength(size, index);
        const Bytes sealedPart = ClassicFileBlob::seal(ByteView(data.data() + from, static_cast<std::size_t>(length)),
                                                       key.view(), index, index == parts - 1);
        pending.insert(pending.end(), sealedPart.begin(), sealedPart.end());
        // Before the last part only full chunks are sent and the remainder waits for the next
        // part. On the last part the remainder goes out too, however short.
        while (static_cast<std::int64_t>(pending.size()) >= chunk || (index == parts - 1 && !pending.empty())) {
            const std::int64_t count = std::min<std::int64_t>(chunk, static_cast<std::int64_t>(pending.size()));
            Bytes body(pending.begin(), pending.begin() + count);
            pending.erase(pending.begin(), pending.begin() + count);
            auto writing = groupFileAsk("blob_write",
                                        {{"blob_id", CanonicalValue(blob)}, {"offset", CanonicalValue(offset)}},
                                        permit, std::move(body), 0);
            co_await std::move(writing);
            // Counts sealed bytes already accepted, not plain bytes, and moves on only after the
            // write succeeded.
            offset += count;
        }
    }
    auto ending = groupFileAsk("blob_end", {{"blob_id", CanonicalValue(blob)}}, permit, std::nullopt, 0);
    co_await std::move(ending);

    const std::string cleaned = ClassicFileDescriptor::clean(name);
    const PlainString keyHex = Hex::encodePlain(key.view());
    // The file key is placed in the letter's payload. None of the blob requests above carries it,
    // only sizes, offsets and the blob id.
    const GroupJSON payload = GroupLetters::file(cleaned, size, digest, keyHex, kind, blob);
    ClassicGroupRecord record(Hex::encode(channelMessageID()), login, true, "file", cleaned, size, nowMS(),
                              ClassicGroupRecord::Status::queued);
    record.payload = padded(payload, login);
    // The sender's own record keeps the blob id, key, digest and kind as well, because
    // groupFileBytes opens a file from these fields alone.
    record.fileBlob = blob;
    record.fileKey = keyHex;
    record.fileSHA = digest;
    record.fileKind = kind;

    auto reading = groupVault();
    const GroupJSON vault = co_await std::move(reading);
    std::string title(defaultTitle);
    if (const GroupJSON* seat = GroupVault::seat(vault, group)) {
        const GroupJSON* named = (*seat)["title"];
        if (named != nullptr && named->stringValue() != nullptr && !named->stringValue()->empty()) {
            title = *named->stringValue();
        }
    }
    // The record has to be in the store before the next step, since sendGroupLetterLocked is given
    // only its id. Its status is still "queued" at this point.
    groupStore()->update(group, title, [&record](GroupChatFile& file) { file.add(record); });
    auto posting = sendGroupLetterLocked(group, record.id);
    co_await std::move(posting);
    auto feeding = groupFeedNowHere(group);
    auto result = co_await std::move(feeding);
    co_return result;
}

// Fetches and opens a stored file from what its record holds. It does not take the mailbox lock,
// so it does not wait for sends in progress.
asio::awaitable<Bytes> ClassicMailbox::groupFileBytes(std::string group, std::string id) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), id = std::move(id)]() -> asio::awaitable<Bytes> {
        auto check = self->current();
        co_await std::move(check);
        std::optional<GroupChatFile> file = self->groupStore()->chat(group);
        // Points into the local copy of the chat file, which stays alive until the coroutine ends.
        const ClassicGroupRecord* record = nullptr;
        if (file) {
            const auto found = std::find_if(file->records.begin(), file->records.end(),
                                            [&id](const ClassicGroupRecord& r) { return r.id == id; });
            if (found != file->records.end()) record = &*found;
        }
        // Each field the download needs is required here, so the dereferences below cannot hit an
        // empty optional. A negative size or a key that is not 64 hex digits is treated like a
        // record of an unsupported kind.
        if (record == nullptr || record->kind != "file" || !record->fileBlob || !record->fileKey || !record->fileSHA ||
            !record->size || *record->size < 0 || !GroupRoster::isHex(*record->fileKey, 64)) {
            refuse(ClassicGroupCopy::unsupported);
        }
        Bytes rawKey = Hex::decode(*record->fileKey, ClassicFileBlob::keyBytes);
        const Secret key = Secret::consume(rawKey);
        const std::string blob = *record->fileBlob;
        const std::string digest = *record->fileSHA;
        const std::int64_t size = *record->size;

        // Only a borrow is needed for reading. The posting gate is not consulted, so a file can
        // still be requested when the user may no longer post.
        auto borrowing = self->overVault<std::shared_ptr<VaultBorrow>>(
            [](ByteView, const std::shared_ptr<VaultBorrow>& borrow) { return borrow; });
        const std::shared_ptr<VaultBorrow> permit = co_await std::move(borrowing);
        GroupFileAssembly assembly(size, key.view(), digest);
        const std::int64_t chunk = self->session_.attachmentChunk;
        // The assembly keeps the position: it says how much to ask for, supplies the offset and
        // takes each reply. The same amount serves as the requested size, as the reply limit and
        // as the bound given to take.
        while (!assembly.complete()) {
            const std::int64_t ask = assembly.want(chunk);
            auto reading = self->groupFileAsk("blob_read",
                                              {{"blob_id", CanonicalValue(blob)},
                                               {"offset", CanonicalValue(assembly.offset())},
                                               {"size", CanonicalValue(ask)}},
                                              permit, std::nullopt, ask);
            const Reply reply = co_await std::move(reading);
            // A reply without a body would not move the assembly forward, so it ends the download
            // instead of being asked for again.
            if (!reply.body) refuse(ClassicGroupCopy::failed);
            assembly.take(*reply.body, ask);
        }
        Bytes output = assembly.finish();
        co_return output;
    });
    auto result = co_await std::move(op);
    co_return result;
}

// A value switches that reaction on or off for the user; no value clears all of the user's
// reactions on the message. The lock is released before any error is passed on, as in
// sendGroupFile.
asio::awaitable<void> ClassicMailbox::reactInGroup(std::string group, std::string id,
                                                   std::optional<std::uint32_t> toggle) {
    auto self = shared_from_this();
    auto op = onStrandDo([self, group = std::move(group), id = std::move(id), toggle]() -> asio::awaitable<void> {
        auto entering = self->enter();
        FifoHold locked = co_await std::move(entering);
        std::exception_ptr failure;
        try {
            auto reacting = self->reactInGroupLocked(group, id, toggle);
            co_await std::move(reacting);
        } catch (...) {
            failure = std::current_exception();
        }
        locked.release();
        if (failure) std::rethrow_exception(failure);
    });
    co_await std::move(op);
}

// Works out the user's complete new reaction list, posts it, and changes the stored record only
// afterwards. Each letter carries the whole list rather than a single change. Refusals use
// ClassicReactionRefusal, including those translated from posting.
asio::awaitable<void> ClassicMailbox::reactInGroupLocked(const std::string& group, const std::string& id,
                                                         std::optional<std::uint32_t> toggle) {
    bool live = !stopped_ && !connectionEnded_;
    if (live) {
        try {
            auto check = current();
            co_await std::move(check);
        } catch (...) {
            live = false;
        }
    }
    if (!live) throw ClassicReactionRefusal(ClassicGroupCopy::offline);
    // A code outside the supported set is refused before the store is read. Clearing has no code
    // and skips this test.
    if (toggle && !ReactionSet::contains(*toggle)) throw ClassicReactionRefusal(noReaction);

    const std::string me = session_.login;
    std::optional<GroupChatFile> file = groupStore()->chat(group);
    const ClassicGroupRecord* record = nullptr;
    if (file) {
        const auto found = std::find_if(file->records.begin(), file->records.end(),
                                        [&id](const ClassicGroupRecord& r) { return r.id == id; });
        if (found != file->records.end()) record = &*found;
    }
    if (record == nullptr || !record->takesReactions()) throw ClassicReactionRefusal(noReaction);

    std::optional<GroupRecordReaction> own;
    if (record->reactions) {
        for (const GroupRecordReaction& reaction : *record->reactions) {
            if (reaction.author == me) {
                own = reaction;
                break;
            }
        }
    }
    const std::vector<std::uint32_t> before = own ? own->e : std::vector<std::uint32_t>{};
    // Clearing yields an empty list whatever was there before.
    const std::vector<std::uint32_t> after = toggle ? ReactionOrder::toggle(before, *toggle) : std::vector<std::uint32_t>{};
    // Nothing is posted when the list would stay the same, for example when clearing a message the
    // user has not reacted to.
    if (after == before) co_return;

    const std::int64_t now = std::max<std::int64_t>(nowMS(), 0);
    // A newer list needs a later time than the one it replaces, even if the clock stood still or
    // went back. With a previous time of 5,000 and a clock at 4,000, the new time is 5,001. If the
    // previous time lies more than 35 hours ahead, it is ignored and the clock's own time is used.
    std::int64_t t = now;
    if (own) {
        const auto previous = static_cast<std::int64_t>(own->t);
        if (now <= previous && previous <= now + bumpWindowMS) t = previous + 1;
    }
    // For an outgoing record the author is the user, so the session login is used in place of the
    // record's author field.
    const std::string author = record->outgoing ? me : record->author;
    const PlainBytes padding = padded(GroupLetters::reaction(id, author, after), me);
    const Bytes bytes(padding.begin(), padding.end());  // a reaction holds no secret
    // The finished letter is read back with the group reaction parser and must give the same
    // message id, author and list, with nothing dropped. A letter that does not survive this is
    // refused before it reaches the server.
    bool readsBack = false;
    try {
        const ReactionLetter letter = ReactionForms::group(bytes);
        readsBack = letter.re == id && letter.a == author && letter.e == after && letter.dropped.empty();
    } catch (...) {
        readsBack = false;
    }
    if (!readsBack) throw ClassicReactionRefusal(notSent);

    const Bytes messageID = channelMessageID();
    try {
        auto posting = postGroupPayloadLocked(group, bytes, messageID, static_cast<std::uint64_t>(t));
        co_await std::move(posting);
    } catch (const ClassicGroupRefusal& refusal) {
        throw ClassicReactionRefusal(refusal.message());
    }
    const std::string messageHex = Hex::encode(messageID);
    const auto nowAfter = static_cast<std::uint64_t>(std::max<std::int64_t>(nowMS(), 0));
    // The chat read earlier was a copy made before the post was awaited, so the record is looked
    // up again by id in the held file. If it is gone by then, the loop changes nothing.
    groupStore()->update(group, std::string(defaultTitle), [&](GroupChatFile& held) {
        for (ClassicGroupRecord& kept : held.records) {
            if (kept.id != id) continue;
            // The time and message id are the ones just posted, so the stored reaction matches the
            // letter. An empty result means the record does not take the change, and it is kept as
            // it was.
            if (std::optional<ClassicGroupRecord> changed =
                    kept.reacting(me, after, static_cast<std::uint64_t>(t), messageHex, nowAfter)) {
                kept = std::move(*changed);
            }
            break;
        }
    });
}

}  // namespace qel
