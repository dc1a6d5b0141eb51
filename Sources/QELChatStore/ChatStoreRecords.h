/*
 * Defines the plain values that ChatStore operations take and return: messages, chats, queued and
 * incoming letters, bundles and delete consent. They hold data and enforce no rules between their
 * fields, so whoever fills one in keeps it consistent. An empty optional means the value is
 * absent, which differs from a present zero or empty string. Descriptors of files sit in
 * PlainBytes, and copying them elsewhere loses the wiping.
 */
#pragma once

#include "QELChatStore/ChatStoreValues.h"
#include "QELWire/Secret.h"

#include <compare>
#include <map>

namespace qel {

struct RecordReaction {
    std::string author;
    std::vector<std::uint32_t> e;
    std::uint64_t t = 0;
    std::string i;
    bool operator==(const RecordReaction&) const = default;
};

// The sealed body of a record.
struct MessageContent {
    std::string kind;
    std::optional<std::string> text;
    std::optional<PlainBytes> payload;  // a file's descriptor, its key among it: wiped when released
    std::optional<std::string> failure;
    std::optional<std::string> reply;
    std::optional<std::int64_t> edited;
    std::optional<std::int64_t> editedMS;
    std::optional<std::int64_t> arrived;
    // No list and an empty list compare as different contents, and so do the same reactions in
    // another order.
    std::optional<std::vector<RecordReaction>> reactions;
    bool operator==(const MessageContent&) const = default;
};

// The defaulted ordering follows the field order, so at decides first and seq breaks ties: {5, 9}
// comes before {6, 1}, and {6, 1} before {6, 2}. Swapping the fields would change the order of
// history.
struct MessageCursor {
    std::int64_t at = 0;
    std::int64_t seq = 0;
    bool operator==(const MessageCursor&) const = default;
    auto operator<=>(const MessageCursor&) const = default;
};

// direction, status and at have no initialisers here, so set them before reading. content may be
// empty even though the record exists, so check it before use.
struct StoredMessage {
    ChatID chat;
    Bytes id;
    RecordDirection direction;
    MessageStatus status;
    std::int64_t at;
    std::optional<MessageContent> content;
    MessageCursor cursor;
    bool operator==(const StoredMessage&) const = default;
};

// before has the type chatPage accepts as its cursor, so it can be passed back as it is.
struct StoredChatPage {
    std::vector<StoredMessage> records;
    std::optional<MessageCursor> before;
};

struct FirstRecord {
    Bytes id;
    RecordDirection direction;
    bool operator==(const FirstRecord&) const = default;
};

struct ChatSummary {
    ChatID chat;
    std::string peer;
    std::optional<std::string> title;
    std::optional<std::string> fingerprint;
    std::int64_t lastAt = 0;
    std::int64_t unread = 0;
    ChatKeyState keyState = ChatKeyState::normal;
    bool operator==(const ChatSummary&) const = default;
};

// Each optional needs its own check. at can be absent, whereas summary.lastAt is a plain number
// that starts at 0.
struct StoredChatPreview {
    ChatSummary summary;
    std::optional<std::int64_t> at;
    std::optional<std::string> kind;
    std::optional<std::string> text;
    bool hasQueued = false;
    bool isPinned = false;
    std::optional<std::string> draft;
    std::optional<MessageStatus> lastStatus;
};

struct StoredChatDraft {
    std::string text;
    std::optional<UUID> revision;
};

struct OutgoingMessage {
    Bytes id;
    ChatID chat;
    std::int64_t at = 0;
    bool operator==(const OutgoingMessage&) const = default;
};

struct PeerLetterFeatures {
    std::vector<std::string> names;
    std::int64_t at = 0;
    bool operator==(const PeerLetterFeatures&) const = default;
};

// ---- queue, incoming, held, bundle and consent values

struct QueuedLetter {
    Bytes id;
    std::string peer;
    MessageContent content;
    std::int64_t at = 0;
    std::optional<Bytes> letter;
    std::int64_t nextAttemptAt = 0;
    bool operator==(const QueuedLetter&) const = default;
};

struct CachedBundle {
    std::optional<Bytes> bundle;
    std::optional<Bytes> pending;
    std::map<std::string, std::int64_t> epochs;
    bool operator==(const CachedBundle&) const = default;
};

struct CachedBundleRow {
    CachedBundle entry;
    std::int64_t fetchedAt = 0;
    bool operator==(const CachedBundleRow&) const = default;
};

// queuedDraft returns this value, and uploaded and failedFileAttempt take it back. Nothing in the
// type demands that text or attachment be set, so code must handle either being absent.
struct OutgoingDraft {
    Bytes id;
    std::string owner;
    std::string peer;
    std::optional<std::string> chatPin;
    std::int64_t at = 0;
    std::optional<std::string> text;
    std::optional<PlainBytes> attachment;  // the file's descriptor: wiped when released
    Bytes source;
    std::optional<CachedBundle> cache;
    std::optional<std::string> reply;
};

// direction starts as incoming and countsUnread as false, so a caller wanting anything else must
// set it.
struct IncomingRecord {
    std::string peer;
    Bytes id;
    RecordDirection direction = RecordDirection::incoming;
    std::int64_t at = 0;
    MessageContent content;
    bool countsUnread = false;
};

// record, seen and uid are independent, so a letter can be handed in without a record.
struct IncomingLetter {
    std::int64_t receivedAt = 0;
    std::optional<IncomingRecord> record;
    std::optional<Bytes> seen;
    std::optional<Bytes> uid;
    bool confirm = false;
    std::optional<Bytes> releasesHeld;
};

// The flags are separate answers, not one state, and several may be true together.
struct IncomingResult {
    bool recordStored = false;
    bool repeated = false;
    bool receiptQueued = false;
    bool chatMissing = false;
    bool operator==(const IncomingResult&) const = default;
};

struct HeldLetter {
    Bytes uid;
    std::int64_t at = 0;
    Bytes letter;
    bool operator==(const HeldLetter&) const = default;
};

// Look at both fields: held does not tell whether other entries were evicted.
struct HoldResult {
    bool held = false;
    std::vector<Bytes> evicted;
    bool operator==(const HoldResult&) const = default;
};

struct ClassicHeldFrame {
    Bytes uid;
    std::int64_t sequence = 0;
    std::string peer;
    std::optional<Bytes> record;
    std::optional<std::string> key;
    Bytes line;
    Bytes body;
    bool operator==(const ClassicHeldFrame&) const = default;
};

// finishClassic takes the whole frame, not just its sequence, so keep line, body and seal until
// that call.
struct ClassicInboxFrame {
    std::int64_t sequence = 0;
    Bytes line;
    Bytes body;
    Bytes seal;
};

// off() is the same as a default value. theirs is an optional number, so a stored 0 is still
// present; test it with has_value, not by comparing with zero.
struct DeleteConsent {
    bool mine = false;
    std::optional<std::int64_t> theirs;
    bool asked = false;
    std::optional<std::int64_t> consentMS;
    bool owe = false;
    static DeleteConsent off() { return {}; }
    bool operator==(const DeleteConsent&) const = default;
};

enum class DeleteConsentRequirement { mine, both };

struct DeleteConsentChange {
    DeleteConsent before;
    DeleteConsent after;
    // Compares all fields: from off() to mine = true gives true, as does a difference in owe
    // alone, while setting mine when it was already true gives false.
    bool changed() const { return !(before == after); }
    bool operator==(const DeleteConsentChange&) const = default;
};

}  // namespace qel
