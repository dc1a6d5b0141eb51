/*
 * Keeps one user's chat store as rows in a SQLite database whose bodies are sealed under a history
 * key. A value goes in as JSON, is sealed together with additional data for its row, and comes
 * back by the reverse path, so both directions must be given the same row address. The session
 * owns the database, the crypto object, the history key and the folder lock, and it also holds two
 * in-memory maps that have no lock of their own, so operations must not overlap. Work that needs
 * no write is prepared first and then written inside a transaction, where a thrown error undoes
 * the whole step.
 */
#pragma once

#include "QELChatStore/ChatStoreError.h"
#include "QELChatStore/ChatStoreFiles.h"
#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatStore/StoreClock.h"
#include "QELChatStore/Detail/SQLiteDatabase.h"
#include "QELChatStore/Detail/StoreCrypto.h"
#include "QELChatStore/Detail/StoreJSON.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qel {

// A forward declaration is enough here, because this header names the guard only as a pointer
// parameter of prepareQueuedLetter.
struct ChatStoreWriteGuard;

// Input checks shared by the store's operations.
struct StoreCheck {
    static void login(std::string_view login);             // invalid
    static void id(ByteView id);                           // invalid
    static void draft(std::string_view text);              // tooLarge
    static std::size_t scalars(std::string_view text);     // Unicode scalars of UTF-8 text
    static bool isReply(std::string_view reply);           // 32 lower-case hex digits
};

// The schema, one text per migration (index 0 is migration 1).
struct StoreSchema {
    // With index 0 as migration 1, the last text at index 2 is migration 3, which is the value of
    // version. A new migration needs the array bound and version raised together.
    static const char* const migrations[3];
    static constexpr std::int64_t version = 3;
};

// The history key file: nonce ‖ sealed 32-byte key ‖ tag under the account key.
struct HistoryKeyFile {
    // nonce ‖ sealed 32-byte key ‖ tag.
    static constexpr std::size_t length = 60;
    // The caller supplies the nonce, which must not repeat under the same account key. Of the 60
    // bytes in the file the key takes 32, which leaves 28 for nonce and tag together.
    static Bytes seal(ByteView historyKey, const KeyBytes& accountKey, std::string_view login, ByteView nonce,
                      StoreCrypto& crypto);
    // Expects the account key and login that seal was given. The return type has no empty answer,
    // so a file that does not open can be reported only by throwing.
    static KeyBytes open(ByteView file, const KeyBytes& accountKey, std::string_view login, StoreCrypto& crypto);
};

// How a sent text relates to the chat's saved draft.
struct SentDraft {
    // Tells the two modes apart, not the revision: matching() gives true with no revision, while
    // revisionOf() gives false even when the revision passed in is empty. Code that tests only
    // whether revision is set would confuse matching() with revisionOf(nullopt).
    bool matchingText = true;
    std::optional<UUID> revision;
    static SentDraft matching() { return {}; }
    static SentDraft revisionOf(std::optional<UUID> revision) { return {false, revision}; }
};

// The synchronous work of one open store. Used only from its ChatStore's
// strand (or directly by one thread), one operation at a time.
class StoreSession {
public:
    // The constructor is private, so outside code gets a session from here, already owned by a
    // unique_ptr.
    static std::unique_ptr<StoreSession> open(const ChatStoreFiles& files, const ChatStoreKeys& keys,
                                              std::shared_ptr<StoreClock> clock = nullptr);
    ~StoreSession();
    // Copying is ruled out because the database, the key and the folder lock belong to exactly one
    // session.
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Called inside write transactions; when it throws, the transaction rolls back.
    std::function<void(StoreStep)> fault;

    const std::string& owner() const { return owner_; }
    // Dereferences the owning pointer without a check, so it may be called only while the session
    // still holds its database. The reference must not outlive the session.
    SQLiteDatabase& db() { return *db_; }
    StoreCrypto& crypto() { return *crypto_; }

    bool close();
    void erase();
    // Throws ChatStoreError(invalid) for a login it does not accept. Most callers let that pass
    // through; decodedChats catches it, because there the login comes from a stored row.
    ChatID chatID(const std::string& login);

    // Chats and drafts.
    std::optional<std::pair<std::int64_t, ChatRow>> details(const ChatID& chat, const std::string* peer);
    // Replaces the whole sealed body, so the row passed in must be one just read by details() and
    // then changed; a freshly built ChatRow would drop the draft, canvas, consent and other
    // fields. Read and write belong in one transaction. keyState is written too, so pass back the
    // value read unless it is meant to change.
    void replaceDetails(const ChatID& chat, const ChatRow& row, std::int64_t keyState);
    bool chatRowExists(const ChatID& chat);
    // unread is an amount to add, not a new total, and at can move the chat's time forward but not
    // back.
    void touchChat(const ChatID& chat, const std::string& peer, std::int64_t at, std::int64_t unread);
    bool chatExists(const std::string& peer);
    void ensureChat(const std::string& peer);
    // An empty title or fingerprint clears the stored one; it does not mean "leave as it is". A
    // caller who wants to change one of them must pass the current value of the other.
    void updateChat(const std::string& peer, const std::optional<std::string>& title,
                    const std::optional<std::string>& fingerprint, ChatKeyState keyState);
    // Leaves out rows that do not open or do not belong to their chat, where details() throws
    // corrupt for them. One damaged row therefore does not hide the other chats.
    std::vector<std::pair<ChatSummary, ChatRow>> decodedChats();
    std::vector<ChatSummary> chats();
    std::vector<StoredChatPreview> chatPreviews();
    // With makeChat, a chat without a row gets one in the same transaction:
    // a save that fails leaves no empty row behind.
    void saveDraft(const std::string& text, const std::string& peer, const UUID& revision, bool makeChat = false);
    // Gives nothing when the chat has no draft, but throws invalid when there is no chat row.
    std::optional<StoredChatDraft> draftSnapshot(const std::string& peer);
    void setPinned(bool pinned, const std::string& peer);
    void markRead(const ChatID& chat);
    // Gives nothing both for a chat without a row and for a row without a canvas.
    std::optional<PlainBytes> canvasData(const std::string& peer);
    // False means that freshSID was already marked as seen, and then neither the canvas nor the
    // note is written. A missing chat row is not reported as false: it throws invalid.
    bool saveCanvasData(ByteView data, const std::string& peer, const std::optional<Bytes>& freshSID,
                        const std::optional<IncomingRecord>& note);

    // Key state and letter features.
    std::optional<PeerLetterFeatures> letterFeatures(const std::string& peer, const std::string& fingerprint);
    // Runs applyLetterFeatures in a transaction of its own, for callers that have none open.
    bool observeLetterFeatures(const std::string& peer, const PeerLetterFeatures& features,
                               const std::string& fingerprint, std::int64_t now);
    // Opens no transaction, so its read and write form one unit only if the caller has already
    // opened one. True means that the row was rewritten.
    bool applyLetterFeatures(const ChatID& chat, const std::string& peer, const PeerLetterFeatures& features,
                             const std::string& fingerprint, std::int64_t now);
    // The strict test: it needs a row in key state 0 with a stored fingerprint equal to the given
    // one. A chat with no fingerprint yet gives false here but true from chatKeySettled.
    bool chatPinned(const std::string& peer, const std::string& fingerprint);
    // The lenient test: a missing row or a missing fingerprint has nothing to contradict the given
    // key, so it gives true. A nonzero key state or a different fingerprint gives false.
    bool chatKeySettled(const std::string& peer, const std::string& fingerprint);
    bool chatKeyNormal(const std::string& peer);
    // An empty result means that the chat is in key state 0 but has no fingerprint stored. A
    // missing row or another key state throws invalid instead.
    std::optional<std::string> chatPin(const std::string& peer);

    // Records and history.
    std::vector<StoredMessage> messages(const ChatID& chat, const std::optional<MessageCursor>& before,
                                        std::int64_t limit);
    StoredChatPage presentationPage(const ChatID& chat, const std::optional<MessageCursor>& before);
    // messages() that also reports how many rows the query read and the
    // cursor of the oldest of them, skipped rows included.
    std::vector<StoredMessage> pageRows(const ChatID& chat, const std::optional<MessageCursor>& before,
                                        std::int64_t limit, std::size_t& read, std::optional<MessageCursor>& oldest);
    std::optional<FirstRecord> firstRecord(const ChatID& chat);
    std::optional<StoredMessage> record(const ChatID& chat, ByteView id);
    bool recordTombstoned(const std::string& peer, ByteView id);
    OutgoingMessage appendContent(const std::string& to, const MessageContent& content, std::int64_t at,
                                  const std::optional<Bytes>& id, const SentDraft& draftMatch, const PlainBytes* file,
                                  const Bytes* firstPart);
    std::vector<IncomingResult> storeIncoming(const std::vector<IncomingLetter>& letters);

    // Revisions, deletion, consent and quiet marks.
    bool reviseText(const ChatID& chat, ByteView id, RecordDirection direction, const MessageContent& expected,
                    const std::string& text, std::int64_t edited, std::int64_t editedMS,
                    const std::optional<std::string>& pin);
    bool setReactions(const ChatID& chat, ByteView id, RecordDirection direction, const MessageContent& expected,
                      const std::vector<RecordReaction>& reactions);
    bool deleteRecord(const ChatID& chat, ByteView id, RecordDirection direction, DeleteConsentRequirement requires_,
                      const std::optional<std::string>& pin);
    DeleteConsent deleteConsent(const std::string& peer);
    // Runs change inside the transaction on a copy of the stored consent. An empty result means
    // there is no chat row, and change was not called; a result whose two halves are equal means
    // nothing was written.
    std::optional<DeleteConsentChange> updateDeleteConsent(const std::string& peer,
                                                           const std::function<void(DeleteConsent&)>& change);
    // Marking the same letter again does nothing, and the time of the first mark stays.
    void markQuietLetter(const std::string& peer, ByteView id, std::int64_t at);
    bool isQuietLetter(const std::string& peer, ByteView id);

    // Outbox.
    std::vector<std::pair<Bytes, std::int64_t>> outgoingSchedule();
    std::optional<std::string> queuedPeer(ByteView id);
    std::optional<OutgoingDraft> queuedDraft(ByteView id);
    std::optional<Bytes> prepareQueuedLetter(ByteView id, const std::string& senderLogin, const std::string& senderPin,
                                             const std::string& peer, const std::string& recipientPin,
                                             std::optional<std::uint32_t> epoch, const std::optional<Bytes>& rawBundle,
                                             ByteView source, const std::optional<Bytes>& proposal,
                                             ChatStoreWriteGuard* guard = nullptr);
    std::optional<Bytes> markSealed(ByteView id, ByteView letter);
    bool postpone(ByteView id, std::int64_t until);
    StatusChange markSent(ByteView id);
    StatusChange markDelivered(const std::string& peer, ByteView id, const std::optional<Bytes>& receipt,
                               std::int64_t receivedAt);
    StatusChange markFailed(ByteView id, const std::string& reason);
    StatusChange dropQueued(ByteView id);
    std::vector<QueuedLetter> outgoingQueue(std::int64_t limit);
    std::vector<Bytes> unreadableQueue();

    // Receipts.
    std::vector<Bytes> pendingReceipts(std::int64_t limit);
    std::int64_t receiptsAccepted(const std::vector<Bytes>& uids);

    // Files.
    Bytes newRecordID() { return crypto_->random(16); }
    OutgoingMessage appendFile(const std::string& to, const MessageContent& content, std::int64_t at,
                               const PlainBytes& data);
    void stageFileParts(const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t first,
                        const std::vector<Bytes>& parts);
    OutgoingMessage appendStagedFile(const std::string& to, const MessageContent& content, std::int64_t at,
                                     const Bytes& id, const Bytes& firstPart);
    void keepDownloaded(const ChatID& chat, ByteView id, ByteView payload, const Bytes& bytes);
    void finishStagedDownload(const ChatID& chat, ByteView id, ByteView payload, const Bytes& firstPart);
    bool hasFile(const ChatID& chat, ByteView id);
    std::optional<std::tuple<MessageContent, MessageStatus, std::int64_t>> fileSource(const ChatID& chat, ByteView id,
                                                                                     RecordDirection direction);
    std::optional<PlainBytes> filePayload(const ChatID& chat, ByteView id, RecordDirection direction);
    PlainBytes filePart(const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t part);
    void uploaded(const OutgoingDraft& draft, ByteView payload);
    std::int64_t failedFileAttempt(const OutgoingDraft& draft);
    void retryFile(const ChatID& chat, ByteView id, ByteView expected, ByteView payload);
    void deleteFileParts(ByteView chatBytes, ByteView id);
    std::int64_t sweepIncompleteFiles();

    // Classic inbox.
    IncomingResult keepClassicIncoming(const IncomingLetter& letter, const std::string& fingerprint,
                                       const std::optional<PeerLetterFeatures>& features, std::int64_t now);
    bool retainClassic(std::int64_t sequence, ByteView line, ByteView body,
                       const std::optional<std::pair<std::string, Bytes>>& record);
    void dropClassic(std::int64_t sequence, ByteView line, ByteView body);
    std::vector<ClassicInboxFrame> classicInbox(std::int64_t after);
    void finishClassic(const ClassicInboxFrame& frame);

    // Held letters and held frames.
    HoldResult hold(const std::string& peer, ByteView uid, ByteView letter, std::int64_t at,
                    const std::optional<Bytes>& seen, const std::optional<Bytes>& receipt);
    std::vector<HeldLetter> heldLetters(const std::string& peer);
    std::int64_t heldCount();
    std::int64_t removeHeld(const std::vector<Bytes>& uids);
    bool heldExists(ByteView uid);
    bool heldExistsForPeer(const std::string& peer);
    bool holdClassic(std::int64_t sequence, const std::string& peer, const std::optional<Bytes>& record,
                     const std::optional<std::string>& key, ByteView line, ByteView body);
    std::vector<ClassicHeldFrame> classicHeld();

    // Cached key bundles.
    void saveBundle(const std::string& peer, const CachedBundle& entry, std::int64_t at);
    std::optional<CachedBundleRow> bundle(const std::string& peer);
    bool removeBundle(const std::string& peer);

    // Sealing helpers, also used by tests that damage rows.
    Bytes sealBytes(ByteView plain, ByteView aad);
    // Gives nothing when the box does not open under the history key with this aad. The plaintext
    // it returns belongs to the caller, who has to wipe it, as openJSON does.
    std::optional<Bytes> openBytes(ByteView box, ByteView aad) { return crypto_->open(historyKey_, box, aad); }
    // Takes the JSON by value, so it works on a string of its own rather than on the caller's.
    Bytes sealText(std::string json, ByteView aad, std::int64_t limit = 65536);
    template <class T>
    Bytes sealJSON(const T& value, ByteView aad) {
        // Leaves limit at its default of 65536, so a value that needs another limit has to go
        // through sealText directly.
        return sealText(encodeJSON(value), aad);
    }
    // Merges two failures into one empty result: a box that does not open and a plaintext whose
    // JSON has the wrong shape. The caller decides what that means; details() throws corrupt,
    // while decodedChats() skips the row.
    template <class T>
    std::optional<T> openJSON(ByteView box, ByteView aad) {
        std::optional<Bytes> plain = openBytes(box, aad);
        if (!plain) return std::nullopt;
        std::optional<T> value = decodeJSON<T>(textOf(*plain));
        // Has to come after decoding, which reads the text in this same buffer. Without it the
        // opened JSON would stay behind in freed memory.
        Secret::wipe(*plain);
        return value;
    }
    Bytes seenKey(ByteView material);
    // The builders below take the address of a row, here chat, id and direction. Sealing and
    // opening must pass the same values, so a row moved to another address has to be resealed.
    Bytes recordAAD(const ChatID& chat, ByteView id, RecordDirection direction) const;
    Bytes chatRowAAD(const ChatID& chat) const;
    Bytes outboxAAD(ByteView id) const;
    Bytes fileAAD(ByteView chat, ByteView id, RecordDirection direction, std::int64_t part) const;
    Bytes classicAAD(std::int64_t sequence, bool named) const;
    Bytes heldAAD(std::int64_t sequence) const;
    Bytes bundleRowKey(const std::string& peer);
    Bytes bundleAAD(ByteView rowKey) const;
    Bytes sealChatRow(const ChatID& chat, const ChatRow& row);

private:
    StoreSession(ChatStoreFiles files, std::string owner, std::unique_ptr<SQLiteDatabase> db,
                 std::unique_ptr<StoreCrypto> crypto, KeyBytes historyKey,
                 std::unique_ptr<FolderLock> lock, std::shared_ptr<StoreClock> clock);
    static KeyBytes loadHistoryKey(const ChatStoreFiles& files, const KeyBytes& accountKey, const std::string& login,
                                   StoreCrypto& crypto);
    static void prepareDatabase(SQLiteDatabase& db);

    // A letter made ready before its transaction begins. saveCanvasData shows the order:
    // prepareIncoming() first, where a refusal costs no rollback, then write() inside the
    // transaction.
    struct PreparedIncoming {
        IncomingLetter letter;
        std::optional<ChatID> chat;
        Bytes body;
        std::optional<Bytes> seen;
    };
    PreparedIncoming prepareIncoming(const IncomingLetter& letter);
    // Opens no transaction of its own when used by saveCanvasData; there it shares the caller's,
    // so an exception from it also undoes the canvas.
    IncomingResult write(const PreparedIncoming& prepared);
    bool insertRecord(const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t status,
                      std::int64_t at, ByteView body);
    void queueReceipt(ByteView uid, std::int64_t at);
    void step(StoreStep point) {
        // The test is needed because calling an empty std::function throws std::bad_function_call.
        if (fault) fault(point);
    }
    std::optional<MessageContent> openContent(ByteView body, const ChatID& chat, ByteView id,
                                              RecordDirection direction);
    std::optional<OutboxEntry> openEntry(ByteView sealed, ByteView id);
    void enqueue(ByteView id, std::int64_t at, ByteView sealedEntry);
    std::optional<std::pair<Bytes, std::optional<Bytes>>> preparationRow(ByteView id);
    struct OutgoingRecordRow {
        ChatID chat;
        MessageStatus status;
        Bytes body;
    };
    std::optional<OutgoingRecordRow> outgoingRecord(ByteView id);
    StatusChange missingRecordAnswer(ByteView id);
    void setStatus(const ChatID& chat, ByteView id, MessageStatus status);
    void deleteOutbox(ByteView id);
    void insertFilePart(ByteView plain, const ChatID& chat, ByteView id, RecordDirection direction, std::int64_t part);
    void writeFileParts(ByteView file, const ChatID& chat, ByteView id, RecordDirection direction);
    void replaceFile(const ChatID& chat, ByteView id, const MessageContent& content, MessageStatus status);
    bool filePartZeroExists(const ChatID& chat, ByteView id);
    std::optional<Bytes> openRetainedFrame(std::int64_t seq, ByteView box);
    std::optional<std::tuple<ChatID, Bytes, Bytes>> openNamedFrame(std::int64_t seq, ByteView box);
    std::optional<ClassicHeldFrame> openClassicHeld(ByteView uid, std::int64_t sequence, ByteView box);
    void deleteHeldNaming(const ChatID& chat, ByteView id);
    void pinCheck(const ChatID& chat, const std::string& pin);
    // Inside a transaction: reseals the record with revise applied when its
    // stored content still equals expected; true when the row changed.
    bool rewriteRecord(const ChatID& chat, ByteView id, RecordDirection direction, const MessageContent& expected,
                       const std::function<void(MessageContent&)>& revise);

    ChatStoreFiles files_;
    std::string owner_;
    std::unique_ptr<SQLiteDatabase> db_;
    std::unique_ptr<StoreCrypto> crypto_;
    // The key that openBytes uses for sealed bodies. It is not the account key, which seals only
    // the history key file.
    KeyBytes historyKey_;
    std::unique_ptr<FolderLock> lock_;
    // Changed without any lock, which is sound only under the rule of one operation at a time.
    std::unordered_map<std::string, ChatID> chatNumbers_;
    // The last opened cached bundle of each peer's row, by that row's sealed
    // bytes: a row read again unchanged is not opened and parsed again.
    std::map<Bytes, std::pair<Bytes, CachedBundle>> openedBundles_;
    // Gives saveCanvasData the time for its seen mark. Several other methods take their time as an
    // argument instead, so the two should come from the same kind of clock.
    std::shared_ptr<StoreClock> clock_;
};

// Held-frame identifiers begin with these 16 bytes.
inline constexpr std::string_view classicHeldPrefix = "qel-classic-held";

}  // namespace qel
