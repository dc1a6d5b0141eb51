/*
 * Decides what happens to a newly read page of history: whether it replaces the page on show,
 * which shown records have disappeared, and which incoming record is due to be marked read. The
 * follow flags feed the first decision, so a reader above the tail is not moved by new arrivals.
 * due() only proposes a cursor and repeats it until marked() stores it.
 */
#include "QELChatUI/Conversation/ConversationPaging.h"

#include <cstdint>

namespace qel {

void ConversationFollow::shown() {
    followingLatest = true;
    ownAboveTail = false;
    leftTailAfterSend = false;
}

void ConversationFollow::followChanged(bool following) {
    if (ownAboveTail) {
        if (!following) {
            leftTailAfterSend = true;
        } else if (leftTailAfterSend) {
            // Only a leave followed by a return clears the flag; a repeated report of true with no
            // leave before it changes nothing here.
            ownAboveTail = false;
            leftTailAfterSend = false;
        }
    }
    followingLatest = following;
}

void ConversationFollow::latest() {
    ownAboveTail = false;
    leftTailAfterSend = false;
    followingLatest = true;
}

void ConversationFollow::seek() {
    ownAboveTail = false;
    leftTailAfterSend = false;
}

void ConversationFollow::sought(bool ownIsNewest) {
    ownAboveTail = !ownIsNewest;
    leftTailAfterSend = false;
}

std::optional<MessageCursor> ConversationReadMark::due(const StoredChatPage& page) const {
    for (auto record = page.records.rbegin(); record != page.records.rend(); ++record) {
        if (record->direction != RecordDirection::incoming) continue;
        if (mark_ && *mark_ == record->cursor) return std::nullopt;
        return record->cursor;
    }
    return std::nullopt;
}

void ConversationReadMark::marked(const MessageCursor& cursor) { mark_ = cursor; }

namespace ConversationPaging {

MessageCursor endingWith(const StoredMessage& record) {
    // Adding in unsigned keeps the largest sequence from overflowing a signed integer, which would
    // be undefined; sequence 41 gives 42.
    const auto next = static_cast<std::uint64_t>(record.cursor.seq) + 1;
    return MessageCursor{record.cursor.at, static_cast<std::int64_t>(next)};
}

std::set<Bytes> vanished(const std::vector<StoredMessage>& shown, const StoredChatPage& page) {
    std::set<Bytes> present;
    for (const StoredMessage& record : page.records) present.insert(record.id);
    std::optional<MessageCursor> cutOff;
    // Without an earlier page there is no cut-off. With one starting at sequence 10, and equal
    // times, a missing 9 has scrolled out but a missing 12 is gone.
    if (page.before && !page.records.empty()) cutOff = page.records.front().cursor;
    std::set<Bytes> gone;
    for (const StoredMessage& record : shown) {
        if (present.contains(record.id)) continue;
        if (!cutOff || record.cursor >= *cutOff) gone.insert(record.id);
    }
    return gone;
}

bool replaces(const Pass& pass, const ConversationFollow& follow, const std::optional<StoredChatPage>& shown,
              const StoredChatPage& page) {
    if (pass.seeking || !pass.newestShown || !follow.holdsNewestPage() || !shown || pass.replacing) return true;
    const bool shownEmpty = shown->records.empty();
    const bool pageEmpty = page.records.empty();
    // Exactly one page is empty, so the tails differ and the held page stays.
    if (shownEmpty != pageEmpty) return false;
    if (shownEmpty) return true;
    return shown->records.back().cursor == page.records.back().cursor;
}

}  // namespace ConversationPaging

}  // namespace qel
