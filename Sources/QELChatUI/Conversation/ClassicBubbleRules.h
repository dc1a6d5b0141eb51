#pragma once

#include "QELChatStore/ChatStoreRecords.h"
#include "QELChatUI/Conversation/ClassicReplyCopy.h"
#include "QELClassicMessaging/Actions/Reactions/ClassicReactionRules.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a message bubble shows and offers for one record, from the record and
// the flags the transcript decides.
namespace qel::ClassicBubbleRules {

// The context menu, in the order shown.
enum class MenuEntry { react, reply, edit, copy, speak, remove };

struct MenuFlags {
    bool canReact = false;        // reactions can be sent now
    bool canReply = false;        // the record can be answered now
    bool canDelete = false;       // deletion is offered for the record
    bool speakAvailable = false;  // a read-aloud desk is at hand
};

// Reactions, reply and delete as the flags say; edit for an own text
// record; copy for a text record with a text; read-aloud for a text record
// (not a note) whose text is not blank.
std::vector<MenuEntry> menu(const StoredMessage& record, const MenuFlags& flags);
std::string_view title(MenuEntry entry) noexcept;
// Whether the bubble stands on the user's side of the transcript: the
// user's own records, and the note of the user's own canvas invitation.
bool trailing(const StoredMessage& record) noexcept;
// Whether "Изменить" is offered: an own text record whose text can be read. The
// mailbox decides whether the edit is allowed now.
bool editable(const StoredMessage& record) noexcept;
// The reaction submenu's last item, after the user's own reactions.
inline constexpr std::string_view clearReactions = "Убрать мои реакции";
// The name of the entry's symbol.
std::string_view icon(MenuEntry entry) noexcept;
// The text "Копировать" puts on the clipboard, when it is offered.
std::optional<std::string> copyText(const StoredMessage& record);

// Swipe to reply: a drag of at least `minimum` points, followed to the left
// by at most `reach` points while it is mostly horizontal (twice the
// vertical distance below the horizontal one), answering the record when it
// ends at least `replyAt` points to the left.
struct Swipe {
    static constexpr double minimum = 24;
    static constexpr double reach = 72;
    static constexpr double replyAt = 56;

    // The bubble's offset while dragging by (dx, dy) from where it started.
    static double offset(double dx, double dy, bool canReply, double current) noexcept;
    // Whether a drag that ends at (dx, dy) answers the record.
    static bool replies(double dx, double dy, bool canReply) noexcept;
};

// The delivery mark of an own record; none for incoming records and notes.
// An edited record that was delivered shows what is known of its last text:
// the server took the edit letter ("✓"). Edit letters bring back no receipt,
// and a peer who has not accepted the sender drops them unread, so "✓✓"
// would claim a delivery nobody saw.
struct StatusMark {
    enum class Look { clock, text };
    enum class Tone { secondary, accent, failure };
    Look look;
    std::string text;                  // empty for the clock
    std::optional<std::string> label;  // accessibility label, when it has its own
    Tone tone;
    std::optional<std::string> help;  // the pointer's help over the mark, when it has one
};
std::optional<StatusMark> statusMark(const StoredMessage& record);

// "@" and the peer's login, above incoming records.
std::string author(std::string_view peer);
// The record was edited: "изменено" stands before the time.
bool edited(const StoredMessage& record);
inline constexpr std::string_view editedMark = "изменено";

// The quote strip: who wrote the answered record, its excerpt, and the
// strip's accessibility label.
std::string quoteAuthor(const ClassicQuote& quote, std::string_view peer);
std::string quoteExcerpt(const ClassicQuote& quote);
std::string quoteLabel(const ClassicQuote& quote);

// A reaction chip's spoken label: the emoji, a space and the count (also a
// count of one), then ", ваша" when the user's own reaction is among them.
std::string chipLabel(const ClassicReactionChip& chip);
// A bubble read out as one element: its parts' texts in order (empty ones
// left out), separated by ", ".
std::string spoken(const std::vector<std::string>& parts);

}  // namespace qel::ClassicBubbleRules
