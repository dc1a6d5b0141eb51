/*
 * Builds the three kinds of input the board works on, chat files, catalog entries and cloud
 * copies, as plain values with no account, cloud or storage behind them. Entries go into a copy's
 * list, while chat files stand apart and can be tied to entries through the chat, message and
 * direction an entry names. Whatever a caller does not pass gets a fixed value, so differences
 * between results come from the arguments.
 */
#pragma once

// Small builders of chat files, catalog entries and copies for the board's
// tests and its benchmark.

#include "QELChatUI/Horizon/HorizonBoard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::horizon_test {

// A chat file of `peer` whose message id is the single byte `id` (hex "0a"
// for 10) or, above 255, the big-endian bytes of `id`.
inline ClassicHorizonFile chatFile(const std::string& peer, std::uint32_t id, RecordDirection direction,
                                   std::int64_t atMS, const std::string& name, const std::string& kind = "file") {
    ClassicHorizonFile f;
    f.peer = peer;
    // For example, 10 becomes the single byte 0a, while 300 becomes the four bytes 00 00 01 2c.
    if (id <= 0xff) {
        f.row.id = {static_cast<std::uint8_t>(id)};
    } else {
        f.row.id = {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                    static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    }
    f.row.direction = direction;
    f.row.status = MessageStatus::received;
    f.row.at = atMS;
    f.info.name = name;
    // The size follows the id, so files with different ids also differ in size: id 10 gives 110.
    f.info.size = 100 + id;
    f.info.kind = kind;
    return f;
}

inline HorizonEntry fileEntry(const std::string& file, const std::string& name, std::optional<std::string> chat,
                              std::optional<std::string> message, std::optional<std::string> direction,
                              std::int64_t time) {
    // The entry's `text` is left unset, which sets it apart from one made by `textEntry`.
    HorizonEntry e;
    e.file = file;
    e.name = name;
    e.size = 7;
    e.chat = std::move(chat);
    e.message = std::move(message);
    e.direction = std::move(direction);
    e.time = time;
    return e;
}

inline HorizonEntry textEntry(std::optional<std::string> chat, std::optional<std::string> message,
                              std::optional<std::string> direction, std::int64_t time, const std::string& text) {
    // The words serve as both name and text, and `file` stays unset. The size counts bytes, not
    // letters: "да" in UTF-8 counts as 4.
    HorizonEntry e;
    e.name = text;
    e.size = static_cast<std::int64_t>(text.size());
    e.chat = std::move(chat);
    e.message = std::move(message);
    e.direction = std::move(direction);
    e.time = time;
    e.text = text;
    return e;
}

inline HorizonCopy copy(const std::string& id, std::int64_t at, std::optional<std::vector<HorizonEntry>> entries,
                        bool own = false) {
    // Passing nullopt leaves the entries unset, which differs from passing an empty list. Digest,
    // size and revision are equal in every copy made here, so tests must tell copies apart by id.
    HorizonCopy c;
    c.id = id;
    c.revision = 1;
    c.size = 1000;
    c.digest = Bytes(32, 1);
    c.kind = "permanent";
    c.committedAt = at;
    c.own = own;
    c.entries = std::move(entries);
    return c;
}

}  // namespace qel::horizon_test
