#pragma once

#include "QELWire/Bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// Size and count limits of the chat store.
struct ChatStoreLimits {
    ChatStoreLimits() = delete;
    static constexpr std::int64_t maxLoginBytes = 20;
    static constexpr std::int64_t maxIDBytes = 64;
    static constexpr std::int64_t pageSize = 50;
    static constexpr std::int64_t maxQueue = 1000;
    static constexpr std::int64_t maxBatch = 1000;
    static constexpr std::int64_t maxTextScalars = 4000;
    static constexpr std::int64_t maxDraftScalars = 8000;
    static constexpr std::int64_t maxDraftBytes = 32000;
    static constexpr std::int64_t maxBody = 65536;
    static constexpr std::int64_t maxLetter = 65536;
    static constexpr std::int64_t maxFileAtOnce = 33554432;
    static constexpr std::int64_t maxFileParts = 262144;
    static constexpr std::int64_t fileBatch = 64;
    static constexpr std::int64_t maxHeld = 200;
    static constexpr std::int64_t maxReceipts = 256;
    static constexpr std::int64_t maxSeenMaterial = 512;
    static constexpr std::int64_t maxClassicInboxFrames = 4096;
    static constexpr std::int64_t maxClassicInboxBytes = 67108864;
    static constexpr std::int64_t maxCanvasBytes = 48000;
    static constexpr std::int64_t filePartBytes = 65536;
    // A sealed chat row may grow past maxBody: it holds up to 48,000 bytes of
    // canvas data (64,000 in Base64) beside a draft of up to 32,000 bytes.
    static constexpr std::int64_t maxChatRow = 262144;
};

// Lower-case hex of bytes.
struct StoreHex {
    static std::string lower(ByteView bytes);
};

// The 16-byte chat identifier derived from the history key and a login.
class ChatID {
public:
    static constexpr std::size_t length = 16;
    ChatID() : bytes_(length, 0) {}
    static std::optional<ChatID> make(ByteView bytes);
    const Bytes& bytes() const { return bytes_; }
    std::string description() const { return StoreHex::lower(bytes_); }
    bool operator==(const ChatID&) const = default;
    auto operator<=>(const ChatID&) const = default;

private:
    explicit ChatID(Bytes bytes) : bytes_(std::move(bytes)) {}
    Bytes bytes_;
};

// A random revision identifier, written as 36 upper-case hyphenated characters.
struct UUID {
    std::array<std::uint8_t, 16> bytes{};
    std::string text() const;
    static std::optional<UUID> parse(std::string_view text);
    bool operator==(const UUID&) const = default;
};

enum class RecordDirection : std::int64_t { incoming = 0, outgoing = 1, note = 2 };
std::optional<RecordDirection> recordDirection(std::int64_t raw);
std::string_view label(RecordDirection direction);
inline constexpr std::array<RecordDirection, 3> allRecordDirections{
    RecordDirection::incoming, RecordDirection::outgoing, RecordDirection::note};

enum class MessageStatus : std::int64_t { queued = 0, sent = 1, delivered = 2, failed = 3, received = 4 };
std::optional<MessageStatus> messageStatus(std::int64_t raw);

enum class StatusChange { changed, unchanged, unknown };

enum class ChatKeyState : std::int64_t { normal = 0, changed = 1 };
std::optional<ChatKeyState> chatKeyState(std::int64_t raw);

// Points inside write transactions where the fault hook runs.
enum class StoreStep { afterRecord, afterHeld, afterStatus, afterTombstone };

// What opens a store: the owner's login and the 32-byte account key.
struct ChatStoreKeys {
    std::string login;
    Bytes accountKey;
};

}  // namespace qel

template <>
struct std::hash<qel::ChatID> {
    std::size_t operator()(const qel::ChatID& id) const noexcept {
        return std::hash<std::string_view>{}(qel::textOf(id.bytes()));
    }
};
