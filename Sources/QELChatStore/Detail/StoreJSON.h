#pragma once

#include "QELChatStore/ChatStoreRecords.h"

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// The sealed body of a chats row.
struct ChatRow {
    std::string login;
    std::optional<std::string> title;
    std::optional<std::string> fingerprint;
    bool pinned = false;
    std::optional<std::string> draft;
    std::optional<UUID> draftRevision;
    std::optional<PlainBytes> canvas;  // wiped when released: open rooms' secrets
    std::optional<std::vector<std::string>> letterFeatures;
    std::optional<std::int64_t> letterFeaturesAt;
    std::optional<std::string> letterFeaturesKey;
    bool consentMine = false;
    std::optional<std::int64_t> consentTheirs;
    bool consentAsked = false;
    std::optional<std::int64_t> consentMS;
    bool consentOwe = false;
    std::string pad;
};

// Overwrites the texts of a row copy on every way out of its scope.
struct WipeChatRowOnExit {
    ChatRow& row;
    ~WipeChatRowOnExit();
};

struct OutboxBinding {
    std::string sender;
    std::string recipient;
    Bytes digest;
    bool operator==(const OutboxBinding&) const = default;
};

// The sealed body of an outbox row.
struct OutboxEntry {
    std::string to;
    MessageContent content;
    std::int64_t at = 0;
    std::optional<OutboxBinding> prepared;
    std::optional<std::int64_t> fileAttempts;
};

// Compact JSON with sorted keys. Encoding throws ChatStoreError(invalid) for a
// value that cannot be written (text that is not UTF-8).
std::string encodeJSON(const MessageContent& value);
std::string encodeJSON(const CachedBundle& value);
std::string encodeJSON(const ChatRow& value);
std::string encodeJSON(const OutboxEntry& value);

// Decoding gives nothing for a body of the wrong shape.
template <class T>
std::optional<T> decodeJSON(std::string_view text);
template <>
std::optional<MessageContent> decodeJSON<MessageContent>(std::string_view text);
template <>
std::optional<CachedBundle> decodeJSON<CachedBundle>(std::string_view text);
template <>
std::optional<ChatRow> decodeJSON<ChatRow>(std::string_view text);
template <>
std::optional<OutboxEntry> decodeJSON<OutboxEntry>(std::string_view text);

std::string base64Encode(ByteView bytes);
// Standard alphabet with padding; text that would not re-encode identically is refused.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace qel
