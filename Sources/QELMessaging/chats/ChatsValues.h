#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatStore/ChatStoreValues.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELWire/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The values the chat screens are given.

namespace qel {

// What a chat's last message shows in a list or a page.
struct ChatPreview {
    enum class Kind { text, attachment, unsupported };

    Kind kind = Kind::unsupported;
    std::string text;  // only for text

    static ChatPreview ofText(std::string text) { return ChatPreview{Kind::text, std::move(text)}; }
    static ChatPreview attachment() { return ChatPreview{Kind::attachment, {}}; }
    static ChatPreview unsupported() { return ChatPreview{Kind::unsupported, {}}; }

    friend bool operator==(const ChatPreview&, const ChatPreview&) = default;
};

// One chat of the list.
struct ChatsRow {
    std::string login;
    std::optional<std::string> title;
    std::optional<ChatPreview> preview;
    std::optional<std::int64_t> at;  // milliseconds since 1970
    std::int64_t unread = 0;
    ChatKeyState keyState = ChatKeyState::normal;
    bool hasQueued = false;

    friend bool operator==(const ChatsRow&, const ChatsRow&) = default;
};

struct ChatsMessage {
    Bytes id;
    RecordDirection direction = RecordDirection::incoming;
    ChatPreview content;
    std::int64_t at = 0;
    MessageStatus status = MessageStatus::received;
    std::optional<std::string> failure;

    friend bool operator==(const ChatsMessage&, const ChatsMessage&) = default;
};

// One loaded page of a chat, newest first, and the cursor of the next older page.
struct ChatsPage {
    std::vector<ChatsMessage> messages;
    std::optional<MessageCursor> before;

    friend bool operator==(const ChatsPage&, const ChatsPage&) = default;
};

// Everything the chat screens show, at one revision.
struct ChatsSnapshot {
    MessagingPhase phase = MessagingPhase::locked();
    std::optional<std::string> notice;
    std::vector<ChatsRow> chats;
    std::map<std::string, ChatsPage> messages;
    std::int64_t skipped = 0;
    std::map<std::string, std::string> keyChanges;
    std::optional<std::int64_t> guessingAttempts;
    std::uint64_t revision = 0;

    friend bool operator==(const ChatsSnapshot&, const ChatsSnapshot&) = default;
};

}  // namespace qel
