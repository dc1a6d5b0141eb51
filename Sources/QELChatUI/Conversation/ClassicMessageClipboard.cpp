/*
 * Puts a message's text on the clipboard and withdraws it later, by timer or by deletion. Each
 * copy leaves two records: the mark ties the text to its message, and the expiry pair serves the
 * timer alone. Both paths empty the clipboard only when the change counter and the text still
 * match.
 */
#include "QELChatUI/Conversation/ClassicMessageClipboard.h"

namespace qel {

ClassicMessageClipboard::ClassicMessageClipboard(std::shared_ptr<ChatClipboard> clipboard,
                                                 std::unique_ptr<ChatClipboardTimer> timer)
    : clipboard_(std::move(clipboard)), timer_(std::move(timer)) {}

void ClassicMessageClipboard::copy(std::string text, Bytes record, std::string peer) {
    clipboard_->putSecretText(text);
    // Read after the put, because the put itself moves the counter.
    const std::uint64_t count = clipboard_->changeCount();
    // Copies the text, so it has to come before the move into the mark.
    expiring_.emplace(text, count);
    mark_ = Mark{std::move(peer), std::move(record), std::move(text), count};
    timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(expiry), [this] { expire(); });
}

void ClassicMessageClipboard::recordsDeleted(const std::set<Bytes>& ids, std::string_view peer) {
    if (!mark_ || mark_->peer != peer || !ids.contains(mark_->record)) return;
    if (holds(mark_->text, mark_->changeCount)) {
        clipboard_->clear();
        timer_->cancel();
        expiring_.reset();
    }
    mark_.reset();
}

// The expiry pair stays, so the timer can still withdraw the text afterwards.
void ClassicMessageClipboard::forget() { mark_.reset(); }

bool ClassicMessageClipboard::holds(const std::string& text, std::uint64_t changeCount) {
    if (clipboard_->changeCount() != changeCount) return false;
    const std::optional<std::string> now = clipboard_->text();
    return now && *now == text;
}

void ClassicMessageClipboard::expire() {
    if (!expiring_) return;
    const auto [text, count] = std::move(*expiring_);
    expiring_.reset();
    if (holds(text, count)) clipboard_->clear();
}

}  // namespace qel
