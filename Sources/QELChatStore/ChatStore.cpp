/*
 * Runs the operations of an open store one at a time on its strand, each as a plain function that
 * does not suspend once begun. A public method puts its arguments into a lambda; call gives that
 * lambda the open StoreSession, while hop gives it the whole store, for work that touches staged
 * drafts or must cope with a closed store. Staged drafts are written by a flush, by close, or by
 * draft and send operations for the same peer. After close or erase the session is gone and call
 * fails with the closed error.
 */
#include "QELChatStore/ChatStore.h"

#include "QELChatStore/Detail/StoreSession.h"

#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>

namespace qel {

namespace {

using Code = ChatStoreError::Code;

}  // namespace

// Only records the files and makes the strand; the session stays empty until open has run
// openSession. The files are kept because eraseOnStrand needs them once there is no session left
// to ask.
ChatStore::ChatStore(asio::any_io_executor executor, ChatStoreFiles files)
    : files_(std::move(files)), strand_(asio::make_strand(std::move(executor))) {}

// Defined here because StoreSession is a complete type in this file, which the unique_ptr needs in
// order to delete it.
ChatStore::~ChatStore() = default;

namespace {

// g++ 12 destroys the temporaries of a co_await expression twice when the
// awaited operation throws, so every awaitable here is made in a statement
// of its own and then awaited by name.
asio::awaitable<void> openSession(std::unique_ptr<StoreSession>& session, std::atomic<bool>& open,
                                  ChatStoreFiles files, ChatStoreKeys keys, std::shared_ptr<StoreClock> clock) {
    // Wipes this coroutine's own copy of the account key when the body ends, whether
    // StoreSession::open returned or threw. The reference stays good because a coroutine's
    // parameters outlive its local variables.
    struct Wipe {
        Bytes& key;
        ~Wipe() { Secret::wipe(key); }
    } wipe{keys.accountKey};
    // The session is set before the flag, so open does not turn true for a session that failed to
    // start. If StoreSession::open throws, both keep the values they had and the error reaches
    // whoever awaits the opening.
    session = StoreSession::open(files, keys, std::move(clock));
    open = true;
    co_return;
}

// Turns a plain callable into a coroutine that co_spawn can run. The body is taken by value, so it
// lives in the coroutine frame until it has run, and a throw from it becomes the error of the
// awaited operation.
template <class Result, class Body>
asio::awaitable<Result> runBody(Body body) {
    co_return body();
}

// The coroutine of an operation. `store` is a parameter, so the frame holds
// it from the call that makes the operation, before it is first awaited.
template <class Result, class Body>
asio::awaitable<Result> runHeld(std::shared_ptr<ChatStore> store, asio::strand<asio::any_io_executor> strand, Body body) {
    // The closure takes its own reference to the store, so the spawned body keeps the store alive
    // by itself and does not lean on the outer frame. It is mutable because body may be a mutable
    // lambda, as the one made by call is.
    auto held = [store, body = std::move(body)]() mutable { return body(*store); };
    // The body runs on the strand whatever executor the caller is on, and the caller resumes on
    // its own executor with the result or the error. Since the body has no suspension point, no
    // other operation on the strand can run in the middle of it.
    auto operation = asio::co_spawn(strand, runBody<Result>(std::move(held)), asio::use_awaitable);
    co_return co_await std::move(operation);
}

}  // namespace

asio::awaitable<std::shared_ptr<ChatStore>> ChatStore::open(asio::any_io_executor executor, ChatStoreFiles files,
                                                            ChatStoreKeys keys, std::shared_ptr<StoreClock> clock) {
    // The constructor gets a copy of files, as the original is moved into openSession just below.
    // The store must be owned by a shared_ptr from the start, because hop calls shared_from_this.
    std::shared_ptr<ChatStore> store(new ChatStore(std::move(executor), files));
    // openSession works through references to the store's own members. They stay valid because the
    // local store pointer sits in this frame until the opening has finished. If opening fails, the
    // await throws, the pointer is released and the caller gets no store.
    auto opening = asio::co_spawn(
        store->strand_, openSession(store->session_, store->open_, std::move(files), std::move(keys), std::move(clock)),
        asio::use_awaitable);
    co_await std::move(opening);
    co_return store;
}

// Erases the files of a store that is not open through this object. A missing directory counts as
// already erased and returns without an error. Otherwise the folder lock is taken before anything
// is removed and given back only after the removal, so a holder of that lock is not working in the
// folder meanwhile.
void ChatStore::erase(const ChatStoreFiles& files) {
    if (!ChatStoreFiles::itemExists(files.directory)) return;
    auto lock = FolderLock::acquire(files.directory);
    files.removeAll();
    lock->release();
}

// The one check that the store is still open. It must run on the strand, since close and erase
// empty session_ there, and the reference it returns is good only until the current body ends.
StoreSession& ChatStore::session() {
    if (!session_) throw ChatStoreError(Code::closed);
    return *session_;
}

namespace {

// Runs one write inside the guard when there is one; a refusal is the store's
// closed error, so nothing was written.
template <class Write>
auto guarded(ChatStoreWriteGuard* guard, Write&& write) -> decltype(write()) {
    using Result = decltype(write());
    // Without a guard the write runs directly, and its own result and errors pass straight
    // through.
    if (!guard) return write();
    if constexpr (std::is_void_v<Result>) {
        if (!guard->run([&] { write(); })) throw ChatStoreError(ChatStoreError::Code::closed);
    } else {
        // The guard's run reports only whether it let the write happen, so the write's result is
        // carried out through this optional. It also spares Result from needing a default
        // constructor. The dereference below relies on run having called the write before it
        // returned true.
        std::optional<Result> result;
        if (!guard->run([&] { result.emplace(write()); })) throw ChatStoreError(ChatStoreError::Code::closed);
        return std::move(*result);
    }
}

}  // namespace

// Binds the body to this store and its strand. This is no coroutine itself: shared_from_this is
// called at once, so the returned operation holds the store even if the caller lets go of it
// before awaiting. Nothing runs until the operation is awaited.
template <class Body>
auto ChatStore::hop(Body body) -> asio::awaitable<decltype(body(std::declval<ChatStore&>()))> {
    using Result = decltype(body(std::declval<ChatStore&>()));
    return runHeld<Result>(shared_from_this(), strand_, std::move(body));
}

// Looks the session up when the work runs on the strand, not when the operation is made. An
// operation made before a close but run after it therefore throws closed instead of using a
// session that is gone.
template <class Work>
auto ChatStore::call(Work work) -> asio::awaitable<decltype(work(std::declval<StoreSession&>()))> {
    return hop([work = std::move(work)](ChatStore& store) mutable { return work(store.session()); });
}

// Writes the staged drafts of one peer, or of all peers when peer is empty. One failure does not
// stop the rest: with a and b staged and a failing, b is still written and dropped, a stays
// staged, and a's error is thrown at the end. When several fail, the error of the last login in
// map order is the one thrown.
void ChatStore::flush(const std::optional<std::string>& peer, bool makeChats) {
    std::optional<ChatStoreError> last;
    for (const auto& [login, entry] : draftEdits_.snapshot()) {
        if (peer && login != *peer) continue;
        try {
            // Looked up inside the loop, so on a closed store a flush throws only when there is a
            // matching edit to write; with nothing staged it returns quietly. Callers that need an
            // open store whatever is staged call session() before they flush.
            StoreSession& s = session();
            StoreCheck::draft(entry.text);
            const bool makeChat = makeChats && !s.chatExists(login);
            // An empty draft of a chat that is not stored keeps nothing.
            if (makeChat && entry.text.empty()) {
                draftEdits_.saved(login, entry.revision);
                continue;
            }
            s.saveDraft(entry.text, login, entry.revision, makeChat);
            // Dropped only after the write has succeeded, so a failed draft stays staged for a
            // later flush. The revision also protects an edit staged by another thread since the
            // snapshot was taken.
            draftEdits_.saved(login, entry.revision);
        } catch (const ChatStoreError& e) {
            last = e;
        }
    }
    if (last) throw *last;
}

// Uses hop and not call, because flush looks up the session itself and a closed store with nothing
// to write is no error here.
asio::awaitable<void> ChatStore::flushDraftEdits(std::optional<std::string> peer, bool makeChats) {
    return hop([peer = std::move(peer), makeChats](ChatStore& store) { store.flush(peer, makeChats); });
}

// Goes through hop so that closing a closed store gives an answer and not the closed error, which
// call would throw.
asio::awaitable<bool> ChatStore::close() {
    return hop([](ChatStore& store) { return store.closeOnStrand(); });
}

// Returns true only if the session closed cleanly and each staged draft was written. With no
// session there is nothing to do and the answer is true, so a second close returns true whatever
// the first one returned.
bool ChatStore::closeOnStrand() {
    if (!session_) return true;
    bool written = true;
    // takeAll stops admission and empties the table in one step, so no edit can slip in between
    // this last write and the close; a later stage throws closed. A draft that fails here is not
    // put back: the false result is the only sign of it, and the remaining drafts are still tried.
    for (const auto& [login, entry] : draftEdits_.takeAll()) {
        try {
            StoreCheck::draft(entry.text);
            session_->saveDraft(entry.text, login, entry.revision);
        } catch (const ChatStoreError&) {
            written = false;
        }
    }
    // The session leaves the member before it is closed. If close() throws, the store already
    // counts as closed, and the session object is still destroyed on the way out.
    std::unique_ptr<StoreSession> closing = std::move(session_);
    open_ = false;
    const bool clean = closing->close();
    return clean && written;
}

asio::awaitable<void> ChatStore::erase() {
    return hop([](ChatStore& store) { store.eraseOnStrand(); });
}

// Staged drafts go first and admission ends with them, so no later flush can bring text back after
// the erase. This works on an open and on a closed store.
void ChatStore::eraseOnStrand() {
    draftEdits_.dropAll();
    if (session_) {
        // As in closeOnStrand, the member is emptied first, so a failing erase leaves the store
        // closed and not half usable. A later call then takes the branch below.
        std::unique_ptr<StoreSession> erasing = std::move(session_);
        open_ = false;
        erasing->erase();
    } else {
        // With no session to do the work, the static erase removes the files and takes the folder
        // lock for itself.
        erase(files_);
    }
}

asio::awaitable<bool> ChatStore::journalWipeOwed() {
    return call([](StoreSession& s) { return s.db().checkpointOwed(); });
}

asio::awaitable<ChatID> ChatStore::chatID(std::string peer) {
    return call([peer = std::move(peer)](StoreSession& s) { return s.chatID(peer); });
}
asio::awaitable<bool> ChatStore::chatExists(std::string peer) {
    return call([peer = std::move(peer)](StoreSession& s) { return s.chatExists(peer); });
}
asio::awaitable<std::vector<ChatSummary>> ChatStore::chats() {
    return call([](StoreSession& s) { return s.chats(); });
}
asio::awaitable<std::vector<StoredChatPreview>> ChatStore::chatPreviews() {
    return call([](StoreSession& s) { return s.chatPreviews(); });
}
asio::awaitable<void> ChatStore::ensureChat(std::string peer) {
    return call([peer = std::move(peer)](StoreSession& s) { s.ensureChat(peer); });
}
asio::awaitable<void> ChatStore::updateChat(std::string peer, std::optional<std::string> title,
                                            std::optional<std::string> fingerprint, ChatKeyState keyState) {
    // The parameters are copied into the closure because this function returns before the work
    // runs; capturing them by reference would leave them dangling. The closure uses no member of
    // the store, so it does not capture this: the session comes in as the argument. The other [=]
    // lambdas below work the same way.
    return call([=](StoreSession& s) { s.updateChat(peer, title, fingerprint, keyState); });
}
asio::awaitable<void> ChatStore::setPinned(bool pinned, std::string peer) {
    return call([=](StoreSession& s) { s.setPinned(pinned, peer); });
}
asio::awaitable<void> ChatStore::markRead(ChatID chat) {
    return call([=](StoreSession& s) { s.markRead(chat); });
}
asio::awaitable<void> ChatStore::saveDraft(std::string text, std::string peer) {
    return hop([text = std::move(text), peer = std::move(peer)](ChatStore& store) {
        StoreSession& s = store.session();
        // The peer's staged edit is written first, since a later flush would otherwise put that
        // older text over the one saved here. If the flush throws, the new text is not written.
        // Edits of other peers are skipped, so their errors cannot fail this save.
        store.flush(peer);
        const UUID revision = randomUUID();
        StoreCheck::draft(text);
        s.saveDraft(text, peer, revision);
    });
}
asio::awaitable<std::optional<StoredChatDraft>> ChatStore::draftSnapshot(std::string peer) {
    return hop([peer = std::move(peer)](ChatStore& store) {
        // Taken before the flush so that a closed store throws even when nothing is staged. After
        // the flush the snapshot includes the latest staged edit of this peer.
        StoreSession& s = store.session();
        store.flush(peer);
        return s.draftSnapshot(peer);
    });
}
asio::awaitable<std::optional<std::string>> ChatStore::draft(std::string peer) {
    // The return type is spelled out because the two returns, nullopt and a string, would not
    // deduce to one type. nullopt means the session has no draft snapshot for this peer, which
    // differs from a snapshot with empty text.
    return hop([peer = std::move(peer)](ChatStore& store) -> std::optional<std::string> {
        StoreSession& s = store.session();
        store.flush(peer);
        auto snapshot = s.draftSnapshot(peer);
        if (!snapshot) return std::nullopt;
        return snapshot->text;
    });
}
asio::awaitable<std::optional<PlainBytes>> ChatStore::canvasData(std::string peer) {
    return call([peer = std::move(peer)](StoreSession& s) { return s.canvasData(peer); });
}
asio::awaitable<bool> ChatStore::saveCanvasData(PlainBytes data, std::string peer, std::optional<Bytes> freshSID,
                                                std::optional<IncomingRecord> note,
                                                std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        // The inner lambda may capture by reference, because guarded runs it before returning,
        // while the outer closure with its copies is still alive. That closure also holds the
        // shared guard, which keeps the raw pointer valid. The guarded writes below follow the
        // same pattern.
        return guarded(guard.get(), [&] { return s.saveCanvasData(data, peer, freshSID, note); });
    });
}

asio::awaitable<std::vector<StoredMessage>> ChatStore::messages(ChatID chat, std::optional<MessageCursor> before,
                                                                std::int64_t limit) {
    return call([=](StoreSession& s) { return s.messages(chat, before, limit); });
}
asio::awaitable<StoredChatPage> ChatStore::chatPage(ChatID chat, std::optional<MessageCursor> before) {
    return call([=](StoreSession& s) { return s.presentationPage(chat, before); });
}
asio::awaitable<std::optional<FirstRecord>> ChatStore::firstRecord(ChatID chat) {
    return call([=](StoreSession& s) { return s.firstRecord(chat); });
}
asio::awaitable<std::optional<StoredMessage>> ChatStore::record(ChatID chat, Bytes id) {
    return call([=](StoreSession& s) { return s.record(chat, id); });
}

namespace {

// Builds the content of a text message or throws invalid. The length is counted in scalars and
// must be from 1 to maxTextScalars, so an empty text with its count of 0 is refused. A reply is
// optional, but one that is given must pass isReply.
MessageContent textContent(const std::string& text, const std::optional<std::string>& reply) {
    const std::size_t scalars = StoreCheck::scalars(text);
    if (scalars < 1 || scalars > static_cast<std::size_t>(ChatStoreLimits::maxTextScalars)) {
        throw ChatStoreError(Code::invalid);
    }
    if (reply && !StoreCheck::isReply(*reply)) throw ChatStoreError(Code::invalid);
    MessageContent content;
    content.kind = "text";
    content.text = text;
    content.reply = reply;
    return content;
}

}  // namespace

asio::awaitable<OutgoingMessage> ChatStore::appendOutgoing(std::string to, std::string text, std::int64_t at) {
    return hop([to = std::move(to), text = std::move(text), at](ChatStore& store) {
        StoreSession& s = store.session();
        // The staged edit has to be in the store before the message is appended. If it stayed in
        // the table, a later flush would write it as a draft again after its text had been sent.
        // The flush comes before the text check, so a text refused as invalid still leaves the
        // draft saved.
        store.flush(to);
        return s.appendContent(to, textContent(text, std::nullopt), at, std::nullopt, SentDraft::matching(), nullptr,
                               nullptr);
    });
}
asio::awaitable<OutgoingMessage> ChatStore::appendOutgoing(std::string to, std::string text, std::int64_t at,
                                                           std::optional<UUID> draftRevision,
                                                           std::optional<std::string> reply) {
    return hop([to = std::move(to), text = std::move(text), at, draftRevision,
                 reply = std::move(reply)](ChatStore& store) {
        StoreSession& s = store.session();
        store.flush(to);
        // Here the draft is picked out by the revision the caller passes, where the shorter
        // overload uses SentDraft::matching(). A caller gets such a revision when it stages an
        // edit, and flush stores the draft under that same revision.
        return s.appendContent(to, textContent(text, reply), at, std::nullopt, SentDraft::revisionOf(draftRevision),
                               nullptr, nullptr);
    });
}
asio::awaitable<bool> ChatStore::reviseText(ChatID chat, Bytes id, RecordDirection direction, MessageContent expected,
                                            std::string text, std::int64_t edited, std::int64_t editedMS,
                                            std::optional<std::string> pin,
                                            std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        if (!guard) return s.reviseText(chat, id, direction, expected, text, edited, editedMS, pin);
        bool wrote = false;
        // There are three outcomes: true or false is the session's own answer, while a refusing
        // guard gives the closed error. A caller can thus tell a revision the session did not make
        // from one it was not allowed to try.
        if (!guard->run([&] { wrote = s.reviseText(chat, id, direction, expected, text, edited, editedMS, pin); })) {
            throw ChatStoreError(ChatStoreError::Code::closed);
        }
        return wrote;
    });
}
asio::awaitable<bool> ChatStore::setReactions(ChatID chat, Bytes id, RecordDirection direction,
                                              MessageContent expected, std::vector<RecordReaction> reactions) {
    return call([=](StoreSession& s) { return s.setReactions(chat, id, direction, expected, reactions); });
}
asio::awaitable<bool> ChatStore::deleteRecord(ChatID chat, Bytes id, RecordDirection direction,
                                              DeleteConsentRequirement requires_, std::optional<std::string> pin,
                                              std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        if (!guard) return s.deleteRecord(chat, id, direction, requires_, pin);
        bool deleted = false;
        // As in reviseText, a refusal is thrown and not returned as false, so false keeps the
        // meaning the session gives it.
        if (!guard->run([&] { deleted = s.deleteRecord(chat, id, direction, requires_, pin); })) {
            throw ChatStoreError(ChatStoreError::Code::closed);
        }
        return deleted;
    });
}
asio::awaitable<bool> ChatStore::recordTombstoned(std::string peer, Bytes id) {
    return call([=](StoreSession& s) { return s.recordTombstoned(peer, id); });
}

asio::awaitable<std::optional<PeerLetterFeatures>> ChatStore::letterFeatures(std::string peer,
                                                                             std::string fingerprint) {
    return call([=](StoreSession& s) { return s.letterFeatures(peer, fingerprint); });
}
asio::awaitable<bool> ChatStore::observeLetterFeatures(std::string peer, PeerLetterFeatures features,
                                                       std::string fingerprint, std::int64_t now,
                                                       std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        return guarded(guard.get(), [&] { return s.observeLetterFeatures(peer, features, fingerprint, now); });
    });
}
asio::awaitable<void> ChatStore::markQuietLetter(std::string peer, Bytes id, std::int64_t at) {
    return call([=](StoreSession& s) { s.markQuietLetter(peer, id, at); });
}
asio::awaitable<bool> ChatStore::isQuietLetter(std::string peer, Bytes id) {
    return call([=](StoreSession& s) { return s.isQuietLetter(peer, id); });
}
asio::awaitable<DeleteConsent> ChatStore::deleteConsent(std::string peer) {
    return call([=](StoreSession& s) { return s.deleteConsent(peer); });
}
asio::awaitable<std::optional<DeleteConsentChange>> ChatStore::updateDeleteConsent(
    std::string peer, std::function<void(DeleteConsent&)> change, std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        if (!guard) return s.updateDeleteConsent(peer, change);
        std::optional<DeleteConsentChange> answer;
        // answer may be empty even when the guard let the write run, as the session itself can
        // return nothing. The refusal therefore has to be an error, or the two cases would look
        // alike.
        if (!guard->run([&] { answer = s.updateDeleteConsent(peer, change); })) {
            throw ChatStoreError(ChatStoreError::Code::closed);
        }
        return answer;
    });
}
asio::awaitable<std::optional<DeleteConsentChange>> ChatStore::setDeleteConsent(std::string peer,
                                                                                DeleteConsent consent) {
    return call([=](StoreSession& s) {
        // Uses the general update with a change that replaces the whole value, so the caller gets
        // the same kind of answer as from updateDeleteConsent. The inner lambda refers to the copy
        // of consent held by the outer closure.
        return s.updateDeleteConsent(peer, [&](DeleteConsent& value) { value = consent; });
    });
}
asio::awaitable<bool> ChatStore::chatPinned(std::string peer, std::string fingerprint) {
    return call([=](StoreSession& s) { return s.chatPinned(peer, fingerprint); });
}
asio::awaitable<bool> ChatStore::chatKeySettled(std::string peer, std::string fingerprint) {
    return call([=](StoreSession& s) { return s.chatKeySettled(peer, fingerprint); });
}
asio::awaitable<bool> ChatStore::chatKeyNormal(std::string peer) {
    return call([=](StoreSession& s) { return s.chatKeyNormal(peer); });
}

asio::awaitable<std::vector<QueuedLetter>> ChatStore::outgoingQueue(std::int64_t limit) {
    return call([=](StoreSession& s) { return s.outgoingQueue(limit); });
}
asio::awaitable<std::vector<Bytes>> ChatStore::unreadableQueue() {
    return call([](StoreSession& s) { return s.unreadableQueue(); });
}
asio::awaitable<std::vector<std::pair<Bytes, std::int64_t>>> ChatStore::outgoingSchedule() {
    return call([](StoreSession& s) { return s.outgoingSchedule(); });
}
asio::awaitable<std::optional<std::string>> ChatStore::queuedPeer(Bytes id) {
    return call([=](StoreSession& s) { return s.queuedPeer(id); });
}
asio::awaitable<std::optional<OutgoingDraft>> ChatStore::queuedDraft(Bytes id) {
    return call([=](StoreSession& s) { return s.queuedDraft(id); });
}
asio::awaitable<std::optional<Bytes>> ChatStore::prepareQueuedLetter(Bytes id, std::string senderLogin,
                                                                     std::string senderPin, std::string peer,
                                                                     std::string recipientPin,
                                                                     std::optional<std::uint32_t> epoch,
                                                                     std::optional<Bytes> bundle, Bytes source,
                                                                     std::optional<Bytes> proposal,
                                                                     std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        // The guard is handed to the session instead of being wrapped around the call, so the
        // session decides which part of its work runs under it. The raw pointer may be null, and
        // the shared_ptr in the closure keeps a real guard alive for the whole call.
        return s.prepareQueuedLetter(id, senderLogin, senderPin, peer, recipientPin, epoch, bundle, source, proposal,
                                     guard.get());
    });
}
asio::awaitable<std::optional<Bytes>> ChatStore::markSealed(Bytes id, Bytes letter) {
    return call([=](StoreSession& s) { return s.markSealed(id, letter); });
}
asio::awaitable<bool> ChatStore::postpone(Bytes id, std::int64_t until) {
    return call([=](StoreSession& s) { return s.postpone(id, until); });
}
asio::awaitable<StatusChange> ChatStore::markSent(Bytes id) {
    return call([=](StoreSession& s) { return s.markSent(id); });
}
asio::awaitable<StatusChange> ChatStore::markDelivered(std::string peer, Bytes id, std::optional<Bytes> receipt,
                                                       std::int64_t receivedAt) {
    return call([=](StoreSession& s) { return s.markDelivered(peer, id, receipt, receivedAt); });
}
asio::awaitable<StatusChange> ChatStore::markFailed(Bytes id, std::string reason) {
    return call([=](StoreSession& s) { return s.markFailed(id, reason); });
}
asio::awaitable<StatusChange> ChatStore::dropQueued(Bytes id) {
    return call([=](StoreSession& s) { return s.dropQueued(id); });
}

asio::awaitable<Bytes> ChatStore::newRecordID() {
    return call([](StoreSession& s) { return s.newRecordID(); });
}
asio::awaitable<OutgoingMessage> ChatStore::appendFile(std::string to, MessageContent content, std::int64_t at,
                                                       PlainBytes data, std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        return guarded(guard.get(), [&] { return s.appendFile(to, content, at, data); });
    });
}
asio::awaitable<void> ChatStore::stageFileParts(ChatID chat, Bytes id, RecordDirection direction, std::int64_t first,
                                                std::vector<Bytes> parts, std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        // The guard is asked once for each call, so it covers the parts of this call only. When a
        // file is staged in several calls, a refusal in a later one does not undo what the earlier
        // ones wrote.
        guarded(guard.get(), [&] { s.stageFileParts(chat, id, direction, first, parts); });
    });
}
asio::awaitable<OutgoingMessage> ChatStore::appendStagedFile(std::string to, MessageContent content, std::int64_t at,
                                                             Bytes id, Bytes firstPart,
                                                             std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        return guarded(guard.get(), [&] { return s.appendStagedFile(to, content, at, id, firstPart); });
    });
}
asio::awaitable<void> ChatStore::finishStagedDownload(ChatID chat, Bytes id, PlainBytes payload, Bytes firstPart,
                                                     std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        guarded(guard.get(), [&] { s.finishStagedDownload(chat, id, payload, firstPart); });
    });
}
// Takes no guard, unlike finishStagedDownload, so a refusal cannot stop it; the closed error comes
// here from a missing session.
asio::awaitable<void> ChatStore::keepDownloaded(ChatID chat, Bytes id, PlainBytes payload, Bytes bytes) {
    return call([=](StoreSession& s) { s.keepDownloaded(chat, id, payload, bytes); });
}
asio::awaitable<void> ChatStore::uploaded(OutgoingDraft draft, PlainBytes payload,
                                         std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) { guarded(guard.get(), [&] { s.uploaded(draft, payload); }); });
}
asio::awaitable<std::int64_t> ChatStore::failedFileAttempt(OutgoingDraft draft) {
    return call([=](StoreSession& s) { return s.failedFileAttempt(draft); });
}
asio::awaitable<void> ChatStore::retryFile(ChatID chat, Bytes id, PlainBytes expected, PlainBytes payload,
                                          std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) { guarded(guard.get(), [&] { s.retryFile(chat, id, expected, payload); }); });
}
asio::awaitable<bool> ChatStore::hasFile(ChatID chat, Bytes id) {
    return call([=](StoreSession& s) { return s.hasFile(chat, id); });
}
asio::awaitable<std::optional<PlainBytes>> ChatStore::filePayload(ChatID chat, Bytes id, RecordDirection direction) {
    return call([=](StoreSession& s) { return s.filePayload(chat, id, direction); });
}
asio::awaitable<PlainBytes> ChatStore::filePart(ChatID chat, Bytes id, RecordDirection direction,
                                                std::int64_t part) {
    return call([=](StoreSession& s) { return s.filePart(chat, id, direction, part); });
}
asio::awaitable<void> ChatStore::deleteFileParts(ChatID chat, Bytes id) {
    return call([=](StoreSession& s) { s.deleteFileParts(chat.bytes(), id); });
}
asio::awaitable<std::int64_t> ChatStore::sweepIncompleteFiles() {
    return call([](StoreSession& s) { return s.sweepIncompleteFiles(); });
}

asio::awaitable<IncomingResult> ChatStore::storeIncoming(IncomingLetter letter) {
    return call([letter = std::move(letter)](StoreSession& s) {
        // One letter goes through the batch path as a list of one, so single and batched letters
        // are treated alike. An empty result means the session gave no answer for the letter; it
        // becomes the invalid error, because front() on an empty vector is undefined.
        const auto results = s.storeIncoming({letter});
        if (results.empty()) throw ChatStoreError(Code::invalid);
        return results.front();
    });
}
asio::awaitable<std::vector<IncomingResult>> ChatStore::storeIncomingBatch(std::vector<IncomingLetter> batch) {
    return call([batch = std::move(batch)](StoreSession& s) { return s.storeIncoming(batch); });
}
// Forwards to the longer overload with no features, a time of 0 and no guard of its own.
asio::awaitable<IncomingResult> ChatStore::keepClassicIncoming(IncomingLetter letter, std::string fingerprint) {
    return keepClassicIncoming(std::move(letter), std::move(fingerprint), std::nullopt, 0);
}
asio::awaitable<IncomingResult> ChatStore::keepClassicIncoming(IncomingLetter letter, std::string fingerprint,
                                                               std::optional<PeerLetterFeatures> features,
                                                               std::int64_t now,
                                                               std::shared_ptr<ChatStoreWriteGuard> guard) {
    return call([=](StoreSession& s) {
        // The letter and the features seen with it go to the session in one call under one guard,
        // so a refusal keeps both out together.
        return guarded(guard.get(), [&] { return s.keepClassicIncoming(letter, fingerprint, features, now); });
    });
}
asio::awaitable<bool> ChatStore::retainClassic(std::int64_t sequence, Bytes line, Bytes body,
                                               std::optional<std::pair<std::string, Bytes>> record) {
    return call([=](StoreSession& s) { return s.retainClassic(sequence, line, body, record); });
}
asio::awaitable<void> ChatStore::dropClassic(std::int64_t sequence, Bytes line, Bytes body) {
    return call([=](StoreSession& s) { s.dropClassic(sequence, line, body); });
}
asio::awaitable<std::vector<ClassicInboxFrame>> ChatStore::classicInbox(std::int64_t after) {
    return call([=](StoreSession& s) { return s.classicInbox(after); });
}
asio::awaitable<void> ChatStore::finishClassic(ClassicInboxFrame frame) {
    return call([frame = std::move(frame)](StoreSession& s) { s.finishClassic(frame); });
}
asio::awaitable<HoldResult> ChatStore::hold(std::string peer, Bytes uid, Bytes letter, std::int64_t at,
                                            std::optional<Bytes> seen, std::optional<Bytes> receipt) {
    return call([=](StoreSession& s) { return s.hold(peer, uid, letter, at, seen, receipt); });
}
asio::awaitable<std::vector<HeldLetter>> ChatStore::heldLetters(std::string peer) {
    return call([=](StoreSession& s) { return s.heldLetters(peer); });
}
asio::awaitable<std::int64_t> ChatStore::heldCount() {
    return call([](StoreSession& s) { return s.heldCount(); });
}
asio::awaitable<std::int64_t> ChatStore::removeHeld(std::vector<Bytes> uids) {
    // The list is moved into the closure, which saves a copy. The lambda is not mutable, so the
    // session sees the list as const and cannot take it over.
    return call([uids = std::move(uids)](StoreSession& s) { return s.removeHeld(uids); });
}
asio::awaitable<bool> ChatStore::heldExists(Bytes uid) {
    return call([=](StoreSession& s) { return s.heldExists(uid); });
}
asio::awaitable<bool> ChatStore::heldExistsForPeer(std::string peer) {
    return call([=](StoreSession& s) { return s.heldExistsForPeer(peer); });
}
asio::awaitable<bool> ChatStore::holdClassic(std::int64_t sequence, std::string peer, std::optional<Bytes> record,
                                             std::optional<std::string> key, Bytes line, Bytes body) {
    return call([=](StoreSession& s) { return s.holdClassic(sequence, peer, record, key, line, body); });
}
asio::awaitable<std::vector<ClassicHeldFrame>> ChatStore::classicHeld() {
    return call([](StoreSession& s) { return s.classicHeld(); });
}
asio::awaitable<std::vector<Bytes>> ChatStore::pendingReceipts(std::int64_t limit) {
    return call([=](StoreSession& s) { return s.pendingReceipts(limit); });
}
asio::awaitable<std::int64_t> ChatStore::receiptsAccepted(std::vector<Bytes> uids) {
    return call([uids = std::move(uids)](StoreSession& s) { return s.receiptsAccepted(uids); });
}
asio::awaitable<void> ChatStore::saveBundle(std::string peer, CachedBundle entry, std::int64_t at) {
    return call([=](StoreSession& s) { s.saveBundle(peer, entry, at); });
}
asio::awaitable<std::optional<CachedBundleRow>> ChatStore::bundle(std::string peer) {
    return call([=](StoreSession& s) { return s.bundle(peer); });
}
asio::awaitable<bool> ChatStore::removeBundle(std::string peer) {
    return call([=](StoreSession& s) { return s.removeBundle(peer); });
}

}  // namespace qel
