/*
 * Decides when a chat list scrolls to its newest message and when it leaves the reader alone.
 * ChatTailFollow holds the follow state, and ChatTranscriptFollow turns list events into the
 * cursor to scroll to. An event that can scroll saves the follow flag, may consume a pending own
 * message through consumeSend(), gets its target from scroll() and ends in report(), which calls
 * back only when the flag differs from its saved value.
 */
#include "QELChatUI/Conversation/ChatTailFollow.h"

#include <chrono>
#include <cmath>

namespace qel {

double SystemChatUptimeClock::seconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since).count();
}

// The first measurement only sets the baseline and answers with the current flag. After that a
// content change is tested before a change of `top`, so a shift that arrives together with new
// content does not count as a user movement.
bool ChatTailFollow::measure(const ChatScrollMeasurement& measurement, std::optional<double> now) {
    bool result = false;
    if (!previous) {
        result = follows;
    } else {
        const bool contentChanged = measurement.last != previous->last ||
                                    std::abs(measurement.contentHeight - previous->contentHeight) > jitter ||
                                    std::abs(measurement.viewportHeight - previous->viewportHeight) > jitter;
        if (contentChanged) {
            // `movedAt` starts at minus infinity, so before any movement the difference is
            // infinite and `follows` decides alone. After a movement at 10.0, content at 10.5
            // stays put and content at 11.0 follows again if the flag is set.
            result = (now && *now - movedAt < settle) ? false : follows;
        } else if (measurement.top != previous->top) {
            // With `top` -400, a height of 900 and a view of 480, 500 <= 560 keeps following; at
            // `top` -300 the sum is 600 and following stops.
            follows = measurement.top + measurement.contentHeight <= measurement.viewportHeight + tailSlack;
            if (now && *now > ownScrollUntil) movedAt = *now;
        }
    }
    previous = measurement;
    return result;
}

bool ChatTailFollow::reveal(const std::optional<Bytes>& id, bool present) {
    if (!id || !present) return false;
    // Only the last revealed id is kept. A page goes on naming the same own record over many
    // events, and this keeps each of them from scrolling again.
    if (consumed == id) return false;
    consumed = id;
    follows = true;
    return true;
}

ChatTranscriptFollow::ChatTranscriptFollow(std::shared_ptr<ChatUptimeClock> clock,
                                           std::function<void(bool)> followingChanged)
    : clock_(std::move(clock)), followingChanged_(std::move(followingChanged)) {}

void ChatTranscriptFollow::report(bool before) {
    if (follow_.follows != before && followingChanged_) followingChanged_(follow_.follows);
}

bool ChatTranscriptFollow::consumeSend(const Page& page) {
    const StoredMessage* own = nullptr;
    if (page.revealOwn) {
        for (const StoredMessage& record : page.records) {
            if (record.direction == RecordDirection::outgoing && record.id == *page.revealOwn) {
                own = &record;
                break;
            }
        }
    }
    const bool revealed = follow_.reveal(page.revealOwn, own != nullptr);
    if (revealed) {
        // reveal() returned true, so `own` is set and the page has at least one record for back().
        ownAnchor_ = own->cursor;
        tailWhenAnchored_ = page.records.back().cursor;
    }
    return revealed;
}

std::optional<MessageCursor> ChatTranscriptFollow::scroll(const Page& page) {
    if (page.records.empty()) return std::nullopt;
    MessageCursor target = page.records.back().cursor;
    // The own message stays the target while the last record is the one seen at its reveal; a
    // newer last record makes the tail the target again.
    if (tailWhenAnchored_ && *tailWhenAnchored_ == target && ownAnchor_) target = *ownAnchor_;
    ownScroll();
    return target;
}

void ChatTranscriptFollow::ownScroll() { follow_.ownScrollUntil = clock_->seconds() + ChatTailFollow::ownScrollWindow; }

void ChatTranscriptFollow::leftTail() {
    const bool before = follow_.follows;
    follow_.follows = false;
    follow_.movedAt = clock_->seconds();
    report(before);
}

void ChatTranscriptFollow::keyboardMoved(const ChatScrollMeasurement& where) {
    const bool before = follow_.follows;
    follow_.follows = where.top + where.contentHeight <= where.viewportHeight + ChatTailFollow::tailSlack;
    if (!follow_.follows) follow_.movedAt = clock_->seconds();
    report(before);
}

std::optional<MessageCursor> ChatTranscriptFollow::appeared(const Page& page) {
    const bool before = follow_.follows;
    const bool revealed = consumeSend(page);
    std::optional<MessageCursor> target;
    if (revealed || page.newest) target = scroll(page);
    report(before);
    return target;
}

std::optional<MessageCursor> ChatTranscriptFollow::measured(const std::optional<ChatScrollMeasurement>& measurement,
                                                            const Page& page) {
    if (!measurement) return std::nullopt;
    const bool before = follow_.follows;
    std::optional<MessageCursor> target;
    if (page.newest) {
        const bool toTail = follow_.measure(*measurement, clock_->seconds());
        // Must come before consumeSend(), which also turns following on: the anchor it had just
        // set would be dropped here.
        if (!before && follow_.follows) ownAnchor_.reset();
        const bool revealed = consumeSend(page);
        if (toTail || revealed) target = scroll(page);
    } else if (consumeSend(page)) {
        target = scroll(page);
    }
    report(before);
    return target;
}

std::optional<MessageCursor> ChatTranscriptFollow::lastChanged(const Page& page) {
    const bool before = follow_.follows;
    std::optional<MessageCursor> target;
    // A new last record follows like new content does: not while the user
    // has just moved the list, so a reader touching the list at its tail is
    // not pulled away by an arriving message.
    const bool settled = clock_->seconds() - follow_.movedAt >= ChatTailFollow::settle;
    // consumeSend() stands first so that it runs whatever the other conditions say; an own message
    // scrolls even within the settle time.
    if (consumeSend(page) || (page.newest && follow_.follows && settled)) target = scroll(page);
    report(before);
    return target;
}

std::optional<MessageCursor> ChatTranscriptFollow::revealChanged(const Page& page) {
    const bool before = follow_.follows;
    std::optional<MessageCursor> target;
    if (consumeSend(page)) target = scroll(page);
    report(before);
    return target;
}

std::optional<MessageCursor> ChatTranscriptFollow::latestRequested(const Page& page) {
    if (!page.newest) return std::nullopt;
    const bool before = follow_.follows;
    // An own record the page still names keeps its anchor, even if it was consumed earlier and
    // consumeSend() now returns false.
    if (!page.revealOwn) ownAnchor_.reset();
    follow_.follows = true;
    (void)consumeSend(page);
    std::optional<MessageCursor> target = scroll(page);
    report(before);
    return target;
}

}  // namespace qel
