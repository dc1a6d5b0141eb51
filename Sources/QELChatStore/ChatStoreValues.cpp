/*
 * Converts small store values to and from text and checks raw input before it becomes a typed
 * value. Byte strings become hex, a revision identifier becomes hyphenated text and is parsed
 * back, and raw integers become enum values after a range check. The parsing functions return
 * nothing for malformed input instead of throwing, so the caller decides what a bad value means.
 */
#include "QELChatStore/ChatStoreValues.h"

#include "QELChatStore/ChatStoreError.h"

namespace qel {

const char* ChatStoreError::what() const noexcept {
    switch (code_) {
    case Code::newerVersion: return "newerVersion";
    case Code::database: return "database";
    case Code::closed: return "closed";
    case Code::historyKey: return "historyKey";
    case Code::corrupt: return "corrupt";
    case Code::unboundLetter: return "unboundLetter";
    case Code::invalid: return "invalid";
    case Code::tooLarge: return "tooLarge";
    case Code::queueFull: return "queueFull";
    case Code::files: return "files";
    case Code::backend: return "backend";
    case Code::inUse: return "inUse";
    }
    return "unknown";
}

std::string StoreHex::lower(ByteView bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    // The high four bits go first, so the byte 0x3A becomes "3a".
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

std::optional<ChatID> ChatID::make(ByteView bytes) {
    if (bytes.size() != length) return std::nullopt;
    return ChatID(Bytes(bytes.begin(), bytes.end()));
}

std::string UUID::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which puts them at characters 8, 13, 18 and 23,
        // where parse requires them.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

// Lower-case digits are accepted too, so text() of a parsed value can differ in case from the
// input.
std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    UUID uuid;
    std::size_t at = 0;
    for (std::size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else return std::nullopt;
        // at counts hex digits without hyphens. The even digit assigns the high half and the odd
        // one ORs in the low half: "3F" gives 0x30, then 0x3F.
        if (at % 2 == 0) uuid.bytes[at / 2] = static_cast<std::uint8_t>(v << 4);
        else uuid.bytes[at / 2] = static_cast<std::uint8_t>(uuid.bytes[at / 2] | v);
        ++at;
    }
    return uuid;
}

std::optional<RecordDirection> recordDirection(std::int64_t raw) {
    // The bounds mirror the first and last enumerators and must move with them; the cast itself
    // checks nothing.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<RecordDirection>(raw);
}

std::string_view label(RecordDirection direction) {
    switch (direction) {
    case RecordDirection::incoming: return "in";
    case RecordDirection::outgoing: return "out";
    case RecordDirection::note: return "note";
    }
    return "";
}

std::optional<MessageStatus> messageStatus(std::int64_t raw) {
    if (raw < 0 || raw > 4) return std::nullopt;
    return static_cast<MessageStatus>(raw);
}

std::optional<ChatKeyState> chatKeyState(std::int64_t raw) {
    if (raw < 0 || raw > 1) return std::nullopt;
    return static_cast<ChatKeyState>(raw);
}

}  // namespace qel
