/*
 * Builds stored messages from one small number, so that id, time and cursor agree and sort by it:
 * 3 gives sixteen bytes of 3, the time 1'700'000'000'003 and a cursor of that time and 3.
 */
#pragma once

// Small stored records for the conversation rules.

#include "QELChatStore/ChatStoreRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qel::test {

inline Bytes recordID(std::uint8_t n) { return Bytes(16, n); }

inline StoredMessage record(std::uint8_t n, RecordDirection direction, std::optional<std::string> text,
                            std::string kind = "text") {
    StoredMessage r;
    r.id = recordID(n);
    r.direction = direction;
    // A note has no delivery of its own and gets the received status, like an incoming record.
    r.status = direction == RecordDirection::outgoing ? MessageStatus::sent : MessageStatus::received;
    r.at = 1'700'000'000'000 + n;
    r.cursor = MessageCursor{r.at, n};
    MessageContent content;
    content.kind = std::move(kind);
    content.text = std::move(text);
    r.content = std::move(content);
    return r;
}

inline StoredMessage incoming(std::uint8_t n, std::string text = "in") {
    return record(n, RecordDirection::incoming, std::move(text));
}
inline StoredMessage outgoing(std::uint8_t n, std::string text = "out") {
    return record(n, RecordDirection::outgoing, std::move(text));
}

}  // namespace qel::test
