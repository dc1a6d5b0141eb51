#pragma once

#include "QELChatStore/ChatStoreRecords.h"

#include <optional>
#include <set>
#include <vector>

namespace qel {

// The conversation's view of the transcript's tail: whether it follows the
// newest record, whether the user's just-sent message sits above the tail,
// and whether the user left the tail while it did.
struct ConversationFollow {
    bool followingLatest = true;
    bool ownAboveTail = false;
    bool leftTailAfterSend = false;

    // The screen comes into view. A new transcript starts at its tail and
    // reports only changes from there, so the screen starts there too; a
    // screen left while scrolled up would otherwise hold back new messages
    // and mark nothing read while the user sits at the tail.
    void shown();
    // The transcript's report of its follow flag.
    void followChanged(bool following);
    // A jump to the newest messages.
    void latest();
    // A jump to a quoted record: no own message is waiting above the tail.
    void seek();
    // A seek for an own record ended on a page whose newest record is (or
    // is not) that record.
    void sought(bool ownIsNewest);

    // The newest page on show keeps its records while the user reads above
    // the tail or the own message is not the newest one.
    bool holdsNewestPage() const noexcept { return !followingLatest || ownAboveTail; }
    // The newest incoming record may be marked read.
    bool marksRead() const noexcept { return followingLatest && !ownAboveTail; }
    // The bottom-corner arrow back to the newest messages (never while an
    // older page is on show).
    bool showsLatestArrow(bool newestPage) const noexcept { return newestPage && holdsNewestPage(); }
};

// The read mark of one history task: the cursor of the newest incoming
// record it marked read last. A new task starts with none.
class ConversationReadMark {
public:
    // The cursor to mark read on this page, or none when its newest incoming
    // record was marked already (or it has none).
    std::optional<MessageCursor> due(const StoredChatPage& page) const;
    void marked(const MessageCursor& cursor);

private:
    std::optional<MessageCursor> mark_;
};

namespace ConversationPaging {

// The cursor of the page that ends with a record: its time and its
// sequence plus one (wrapping).
MessageCursor endingWith(const StoredMessage& record);

// The records on show that are gone from a newly read page: missing from it
// and at or after its oldest record (every missing one when the new page
// reaches the start of the chat or is empty); older ones only scrolled out.
std::set<Bytes> vanished(const std::vector<StoredMessage>& shown, const StoredChatPage& page);

// What a pass of the history task knows when it decides about the page.
struct Pass {
    bool seeking = false;     // the pass looked for a record
    bool newestShown = true;  // its shown cursor is the newest page
    bool replacing = false;   // asked to replace, or a deletion was followed, or records vanished
};

// Whether the new page replaces the page on show. It is kept only on the
// newest page while the conversation holds it, when a page is on show,
// nothing asks to replace it and the two pages' tails differ.
bool replaces(const Pass& pass, const ConversationFollow& follow, const std::optional<StoredChatPage>& shown,
              const StoredChatPage& page);

}  // namespace ConversationPaging

}  // namespace qel
