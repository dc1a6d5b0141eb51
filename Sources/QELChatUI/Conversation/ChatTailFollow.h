#pragma once

#include "QELChatStore/ChatStoreRecords.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qel {

// The system's monotonic uptime in seconds; the short timing windows of the
// transcript are measured on it, never on wall time.
class ChatUptimeClock {
public:
    virtual ~ChatUptimeClock() = default;
    virtual double seconds() = 0;
};

class SystemChatUptimeClock final : public ChatUptimeClock {
public:
    double seconds() override;
};

// One report of the transcript list's geometry: the top edge of the message
// stack in the scroll area (0 at the start, negative as the list scrolls
// down), the stack's height, the visible height and the cursor of the
// page's last record.
struct ChatScrollMeasurement {
    double top = 0;
    double contentHeight = 0;
    double viewportHeight = 0;
    std::optional<MessageCursor> last;
    bool operator==(const ChatScrollMeasurement&) const = default;
};

// Whether the list sits at its tail and keeps following new messages.
struct ChatTailFollow {
    static constexpr double tailSlack = 80;     // points below the visible bottom still at the tail
    static constexpr double jitter = 1;         // height changes up to this are layout noise
    static constexpr double settle = 0.8;       // seconds after a user movement without following
    static constexpr double ownScrollWindow = 0.35;  // seconds a scroll of ours counts as ours

    bool follows = true;
    std::optional<ChatScrollMeasurement> previous;
    std::optional<Bytes> consumed;
    double movedAt = -std::numeric_limits<double>::infinity();
    double ownScrollUntil = -std::numeric_limits<double>::infinity();

    // Reads a measurement; returns whether the list should now be scrolled to
    // its tail. New content (another last record, or a height change above
    // the jitter) follows unless the user moved the list less than `settle`
    // ago; a mere position change recomputes `follows` and, outside our own
    // scrolling, stamps the user's movement.
    bool measure(const ChatScrollMeasurement& measurement, std::optional<double> now);
    // Marks an own record revealed once: true when `id` is present on the
    // page as an outgoing record and was not revealed before.
    bool reveal(const std::optional<Bytes>& id, bool present);
};

// The transcript's side of following: the follow state, the anchor of a
// revealed own message, and the events that scroll. Every operation returns
// the cursor of the row to bring to the bottom of the view, or none; the
// view then scrolls there at once and once more on the next turn of the
// event loop, calling ownScroll() before each step. Every change of the
// follow flag is reported (its initial value is not).
class ChatTranscriptFollow {
public:
    // The page as the transcript shows it.
    struct Page {
        const std::vector<StoredMessage>& records;
        bool newest = true;                   // the newest page is on show
        const std::optional<Bytes>& revealOwn;  // the own record to bring into view
    };

    ChatTranscriptFollow(std::shared_ptr<ChatUptimeClock> clock, std::function<void(bool)> followingChanged);

    // The transcript comes into view: scrolls for an own record to reveal
    // and on the newest page.
    std::optional<MessageCursor> appeared(const Page& page);
    // A new measurement of the list (the view reports only changed ones).
    // On the newest page it moves the follow state; on an older page only an
    // own record to reveal scrolls.
    std::optional<MessageCursor> measured(const std::optional<ChatScrollMeasurement>& measurement, const Page& page);
    // The page's last record changed: follows on the newest page while at
    // the tail and not within `settle` of the user's last movement.
    std::optional<MessageCursor> lastChanged(const Page& page);
    // The own record to reveal changed.
    std::optional<MessageCursor> revealChanged(const Page& page);
    // The conversation asks for its newest messages (newest page only).
    std::optional<MessageCursor> latestRequested(const Page& page);
    // Opens the window in which movements of the list are our own scrolling.
    void ownScroll();
    // The list is taken away from its tail on the user's behalf (a tap on a
    // quote glides to the answered record): it no longer follows, and new
    // content within `settle` of it does not pull the list back.
    void leftTail();
    // The keyboard moved the list to show the record it reached, `where`
    // the list now stands: it follows only when that is at the tail, and
    // away from it new content within `settle` does not pull it back (a
    // row laid out as it comes into the view changes the list's height in
    // the same pass as the move).
    void keyboardMoved(const ChatScrollMeasurement& where);

    const ChatTailFollow& state() const noexcept { return follow_; }
    const std::optional<MessageCursor>& ownAnchor() const noexcept { return ownAnchor_; }

private:
    bool consumeSend(const Page& page);
    std::optional<MessageCursor> scroll(const Page& page);
    void report(bool before);

    std::shared_ptr<ChatUptimeClock> clock_;
    std::function<void(bool)> followingChanged_;
    ChatTailFollow follow_;
    std::optional<MessageCursor> ownAnchor_;
    std::optional<MessageCursor> tailWhenAnchored_;
};

}  // namespace qel
