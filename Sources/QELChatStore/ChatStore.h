#pragma once

#include "QELChatStore/ChatDraftEdits.h"
#include "QELChatStore/ChatStoreError.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatStore/StoreClock.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qel {

class StoreSession;

// Lets a caller veto a store write at the moment it runs on the strand.
// run() calls write and returns true, or returns false without calling it
// once the write is no longer permitted (for example, the vault it was
// prepared from has been replaced). Exceptions from write pass through.
struct ChatStoreWriteGuard {
    virtual ~ChatStoreWriteGuard() = default;
    virtual bool run(const std::function<void()>& write) = 0;
};

// One account's encrypted chat store. Every operation but the three draft
// entry points runs on the store's strand, one at a time, and never suspends
// half-way; each throws ChatStoreError (closed once the store is closed).
// Every operation holds the store from the moment it is made until it has
// finished, so one still queued when the last owner lets go runs on a live
// store. With g++ 12, name an operation before awaiting it when an argument
// is a lambda (`auto op = store->updateDeleteConsent(peer, change); co_await
// std::move(op);`): that compiler destroys temporaries of a co_await
// expression twice when the awaited operation throws.
class ChatStore : public std::enable_shared_from_this<ChatStore> {
public:
    static asio::awaitable<std::shared_ptr<ChatStore>> open(asio::any_io_executor executor, ChatStoreFiles files,
                                                            ChatStoreKeys keys,
                                                            std::shared_ptr<StoreClock> clock = nullptr);
    // Erases a folder that is not open: inUse while a store holds it.
    static void erase(const ChatStoreFiles& files);

    ~ChatStore();
    ChatStore(const ChatStore&) = delete;
    ChatStore& operator=(const ChatStore&) = delete;

    asio::awaitable<bool> close();
    asio::awaitable<void> erase();
    bool isOpen() const { return open_.load(); }
    asio::awaitable<bool> journalWipeOwed();
    const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

    // Drafts staged without waiting for the strand.
    UUID stageDraft(const std::string& text, const std::string& peer) { return draftEdits_.stage(text, peer); }
    void closeDraftAdmission() { draftEdits_.closeAdmission(); }
    // With makeChats, a staged draft of a chat without a row makes the row
    // first (a chat opened before its first letter), and a staged empty draft
    // of such a chat is dropped: nothing to keep, no row made.
    asio::awaitable<void> flushDraftEdits(std::optional<std::string> peer, bool makeChats = false);

    // Chats and drafts.
    asio::awaitable<ChatID> chatID(std::string peer);
    asio::awaitable<bool> chatExists(std::string peer);
    asio::awaitable<std::vector<ChatSummary>> chats();
    asio::awaitable<std::vector<StoredChatPreview>> chatPreviews();
    asio::awaitable<void> ensureChat(std::string peer);
    asio::awaitable<void> updateChat(std::string peer, std::optional<std::string> title,
                                     std::optional<std::string> fingerprint, ChatKeyState keyState);
    asio::awaitable<void> setPinned(bool pinned, std::string peer);
    asio::awaitable<void> markRead(ChatID chat);
    asio::awaitable<void> saveDraft(std::string text, std::string peer);
    asio::awaitable<std::optional<StoredChatDraft>> draftSnapshot(std::string peer);
    asio::awaitable<std::optional<std::string>> draft(std::string peer);
    // The chat's canvas data holds open rooms' secrets: it comes and goes in
    // storage that wipes itself.
    asio::awaitable<std::optional<PlainBytes>> canvasData(std::string peer);
    // With a guard the canvas data is saved inside guard->run; a refusing
    // guard leaves the store untouched and the call throws ChatStoreError closed.
    asio::awaitable<bool> saveCanvasData(PlainBytes data, std::string peer, std::optional<Bytes> freshSID,
                                         std::optional<IncomingRecord> note,
                                         std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);

    // History and records.
    asio::awaitable<std::vector<StoredMessage>> messages(ChatID chat, std::optional<MessageCursor> before,
                                                         std::int64_t limit);
    asio::awaitable<StoredChatPage> chatPage(ChatID chat, std::optional<MessageCursor> before);
    asio::awaitable<std::optional<FirstRecord>> firstRecord(ChatID chat);
    asio::awaitable<std::optional<StoredMessage>> record(ChatID chat, Bytes id);
    asio::awaitable<OutgoingMessage> appendOutgoing(std::string to, std::string text, std::int64_t at);
    asio::awaitable<OutgoingMessage> appendOutgoing(std::string to, std::string text, std::int64_t at,
                                                    std::optional<UUID> draftRevision,
                                                    std::optional<std::string> reply = std::nullopt);
    asio::awaitable<bool> reviseText(ChatID chat, Bytes id, RecordDirection direction, MessageContent expected,
                                     std::string text, std::int64_t edited, std::int64_t editedMS,
                                     std::optional<std::string> pin,
                                     std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<bool> setReactions(ChatID chat, Bytes id, RecordDirection direction, MessageContent expected,
                                       std::vector<RecordReaction> reactions);
    asio::awaitable<bool> deleteRecord(ChatID chat, Bytes id, RecordDirection direction,
                                       DeleteConsentRequirement requires_, std::optional<std::string> pin,
                                       std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<bool> recordTombstoned(std::string peer, Bytes id);

    // Letter features, quiet marks, consent and key state.
    asio::awaitable<std::optional<PeerLetterFeatures>> letterFeatures(std::string peer, std::string fingerprint);
    // With a guard the features are written inside guard->run, as saveCanvasData.
    asio::awaitable<bool> observeLetterFeatures(std::string peer, PeerLetterFeatures features, std::string fingerprint,
                                                std::int64_t now, std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<void> markQuietLetter(std::string peer, Bytes id, std::int64_t at);
    asio::awaitable<bool> isQuietLetter(std::string peer, Bytes id);
    asio::awaitable<DeleteConsent> deleteConsent(std::string peer);
    // With a guard the change is written inside guard->run; a refusing guard
    // leaves the record untouched and the call throws ChatStoreError closed.
    asio::awaitable<std::optional<DeleteConsentChange>> updateDeleteConsent(
        std::string peer, std::function<void(DeleteConsent&)> change,
        std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<std::optional<DeleteConsentChange>> setDeleteConsent(std::string peer, DeleteConsent consent);
    asio::awaitable<bool> chatPinned(std::string peer, std::string fingerprint);
    asio::awaitable<bool> chatKeySettled(std::string peer, std::string fingerprint);
    asio::awaitable<bool> chatKeyNormal(std::string peer);

    // reviseText and deleteRecord with a guard write inside guard->run; a refusing guard
    // leaves the record untouched and the call throws ChatStoreError closed.

    // Outgoing queue.
    // prepareQueuedLetter runs its transaction inside guard->run when a guard
    // is given; a refusing guard leaves the store untouched and the call
    // throws ChatStoreError closed.
    asio::awaitable<std::vector<QueuedLetter>> outgoingQueue(std::int64_t limit);
    asio::awaitable<std::vector<Bytes>> unreadableQueue();
    asio::awaitable<std::vector<std::pair<Bytes, std::int64_t>>> outgoingSchedule();
    asio::awaitable<std::optional<std::string>> queuedPeer(Bytes id);
    asio::awaitable<std::optional<OutgoingDraft>> queuedDraft(Bytes id);
    asio::awaitable<std::optional<Bytes>> prepareQueuedLetter(Bytes id, std::string senderLogin, std::string senderPin,
                                                              std::string peer, std::string recipientPin,
                                                              std::optional<std::uint32_t> epoch,
                                                              std::optional<Bytes> bundle, Bytes source,
                                                              std::optional<Bytes> proposal,
                                                              std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<std::optional<Bytes>> markSealed(Bytes id, Bytes letter);
    asio::awaitable<bool> postpone(Bytes id, std::int64_t until);
    asio::awaitable<StatusChange> markSent(Bytes id);
    asio::awaitable<StatusChange> markDelivered(std::string peer, Bytes id, std::optional<Bytes> receipt,
                                                std::int64_t receivedAt);
    asio::awaitable<StatusChange> markFailed(Bytes id, std::string reason);
    asio::awaitable<StatusChange> dropQueued(Bytes id);

    // Files. With a guard, appendFile, stageFileParts, appendStagedFile,
    // finishStagedDownload, uploaded and retryFile write inside guard->run;
    // a refusing guard leaves the store untouched and the call throws
    // ChatStoreError closed.
    asio::awaitable<Bytes> newRecordID();
    asio::awaitable<OutgoingMessage> appendFile(std::string to, MessageContent content, std::int64_t at, Bytes data,
                                                std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<void> stageFileParts(ChatID chat, Bytes id, RecordDirection direction, std::int64_t first,
                                         std::vector<Bytes> parts,
                                         std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<OutgoingMessage> appendStagedFile(std::string to, MessageContent content, std::int64_t at,
                                                      Bytes id, Bytes firstPart,
                                                      std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<void> finishStagedDownload(ChatID chat, Bytes id, PlainBytes payload, Bytes firstPart,
                                               std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<void> keepDownloaded(ChatID chat, Bytes id, PlainBytes payload, Bytes bytes);
    asio::awaitable<void> uploaded(OutgoingDraft draft, PlainBytes payload,
                                   std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<std::int64_t> failedFileAttempt(OutgoingDraft draft);
    asio::awaitable<void> retryFile(ChatID chat, Bytes id, PlainBytes expected, PlainBytes payload,
                                    std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<bool> hasFile(ChatID chat, Bytes id);
    asio::awaitable<std::optional<PlainBytes>> filePayload(ChatID chat, Bytes id, RecordDirection direction);
    asio::awaitable<Bytes> filePart(ChatID chat, Bytes id, RecordDirection direction, std::int64_t part);
    asio::awaitable<void> deleteFileParts(ChatID chat, Bytes id);
    asio::awaitable<std::int64_t> sweepIncompleteFiles();

    // Incoming letters, classic inbox, held letters, receipts and bundles.
    asio::awaitable<IncomingResult> storeIncoming(IncomingLetter letter);
    asio::awaitable<std::vector<IncomingResult>> storeIncomingBatch(std::vector<IncomingLetter> batch);
    asio::awaitable<IncomingResult> keepClassicIncoming(IncomingLetter letter, std::string fingerprint);
    // With a guard the letter is kept inside guard->run, as saveCanvasData.
    asio::awaitable<IncomingResult> keepClassicIncoming(IncomingLetter letter, std::string fingerprint,
                                                        std::optional<PeerLetterFeatures> features, std::int64_t now,
                                                        std::shared_ptr<ChatStoreWriteGuard> guard = nullptr);
    asio::awaitable<bool> retainClassic(std::int64_t sequence, Bytes line, Bytes body,
                                        std::optional<std::pair<std::string, Bytes>> record);
    asio::awaitable<void> dropClassic(std::int64_t sequence, Bytes line, Bytes body);
    asio::awaitable<std::vector<ClassicInboxFrame>> classicInbox(std::int64_t after);
    asio::awaitable<void> finishClassic(ClassicInboxFrame frame);
    asio::awaitable<HoldResult> hold(std::string peer, Bytes uid, Bytes letter, std::int64_t at,
                                     std::optional<Bytes> seen, std::optional<Bytes> receipt);
    asio::awaitable<std::vector<HeldLetter>> heldLetters(std::string peer);
    asio::awaitable<std::int64_t> heldCount();
    asio::awaitable<std::int64_t> removeHeld(std::vector<Bytes> uids);
    asio::awaitable<bool> heldExists(Bytes uid);
    asio::awaitable<bool> heldExistsForPeer(std::string peer);
    asio::awaitable<bool> holdClassic(std::int64_t sequence, std::string peer, std::optional<Bytes> record,
                                      std::optional<std::string> key, Bytes line, Bytes body);
    asio::awaitable<std::vector<ClassicHeldFrame>> classicHeld();
    asio::awaitable<std::vector<Bytes>> pendingReceipts(std::int64_t limit);
    asio::awaitable<std::int64_t> receiptsAccepted(std::vector<Bytes> uids);
    asio::awaitable<void> saveBundle(std::string peer, CachedBundle entry, std::int64_t at);
    asio::awaitable<std::optional<CachedBundleRow>> bundle(std::string peer);
    asio::awaitable<bool> removeBundle(std::string peer);

private:
    ChatStore(asio::any_io_executor executor, ChatStoreFiles files);
    StoreSession& session();
    // Runs body(store) on the strand and hands back its result; the
    // operation holds the store.
    template <class Body>
    auto hop(Body body) -> asio::awaitable<decltype(body(std::declval<ChatStore&>()))>;
    // hop with work(session).
    template <class Work>
    auto call(Work work) -> asio::awaitable<decltype(work(std::declval<StoreSession&>()))>;
    void flush(const std::optional<std::string>& peer, bool makeChats = false);
    bool closeOnStrand();
    void eraseOnStrand();

    ChatStoreFiles files_;
    ChatDraftEdits draftEdits_;
    asio::strand<asio::any_io_executor> strand_;
    // Touched only on strand_.
    std::unique_ptr<StoreSession> session_;
    std::atomic<bool> open_{false};
};

}  // namespace qel
