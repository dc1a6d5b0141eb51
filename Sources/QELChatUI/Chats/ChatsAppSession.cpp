/*
 * Opens and closes access to the messaging core as the app changes between front and background
 * and as the user locks and unlocks. Each open or close takes the next revision_, and an open that
 * finds a newer one after a wait leaves the lock state alone. Closes run one after another through
 * closing_, and an open waits for the latest of them. The tasks are spawned on MainExecutor.
 */
#include "QELChatUI/Chats/ChatsAppSession.h"

#include "QELChatUI/Tasks/MainExecutor.h"

#include <utility>

namespace qel {

// The session must be owned by a shared_ptr, because prepare(), open() and close() call
// shared_from_this().
std::shared_ptr<ChatsAppSession> ChatsAppSession::make(std::shared_ptr<MessagingCore> core) {
    return std::shared_ptr<ChatsAppSession>(new ChatsAppSession(std::move(core)));
}

void ChatsAppSession::setAccessLocked(bool locked) {
    if (accessLocked_ == locked) return;
    accessLocked_ = locked;
    Q_EMIT accessLockedChanged();
}

asio::awaitable<void> ChatsAppSession::prepare() {
    if (state_) co_return;
    auto self = shared_from_this();
    auto sharing = ChatsState::shared(core_);
    std::shared_ptr<ChatsState> model = co_await std::move(sharing);
    auto reading = model->snapshot();
    co_await std::move(reading);
    // Tested again because another prepare() may have set state_ during the waits; the first one
    // to finish is kept.
    if (!self->state_) {
        self->state_ = model;
        Q_EMIT self->stateChanged();
    }
}

void ChatsAppSession::becameActive() {
    if (foreground_) return;
    foreground_ = true;
    inBackground_ = false;
    // After lock() the return to the front does not open access; that takes unlock().
    if (!needsExplicitUnlock_) open();
}

// Clearing foreground_ also stops an open still under way at its next check.
void ChatsAppSession::enteredBackground(ChatBackgroundTime* time) {
    if (inBackground_) return;
    inBackground_ = true;
    foreground_ = false;
    close(true, time);
}

void ChatsAppSession::lock() { close(false, nullptr); }

void ChatsAppSession::unlock() {
    if (foreground_) open();
}

void ChatsAppSession::open() {
    const std::uint64_t r = ++revision_;
    CoreTask previous = closing_;
    std::weak_ptr<ChatsAppSession> weak = shared_from_this();
    auto core = core_;
    auto body = [weak, core, previous, r]() -> asio::awaitable<void> {
        auto waiting = previous.join();
        co_await std::move(waiting);
        {
            auto self = weak.lock();
            // If open() took revision 2 and lock() then took 3, this returns before the core is
            // touched. The block ends the strong reference, so the wait on the core does not keep
            // the session alive.
            if (!self || self->revision_ != r || !self->foreground_) co_return;
        }
        auto opening = core->applyScreenAccess(MessagingCore::ScreenAccess::open, r);
        co_await std::move(opening);
        auto self = weak.lock();
        if (!self) co_return;
        auto preparing = self->prepare();
        co_await std::move(preparing);
        std::optional<ChatsSnapshot> snapshot;
        if (self->state_) {
            auto reading = self->state_->snapshot();
            snapshot = co_await std::move(reading);
        }
        // Checked again, since the session may have been locked or sent to the background during
        // the waits above.
        if (self->revision_ != r || !self->foreground_ || !snapshot) co_return;
        // The core can still be locked after opening; then both flags stay set as they were.
        if (!(snapshot->phase == MessagingPhase::locked())) {
            self->needsExplicitUnlock_ = false;
            self->setAccessLocked(false);
        }
    };
    transition_ = CoreTask::spawn(MainExecutor{}, body);
}

void ChatsAppSession::close(bool background, ChatBackgroundTime* time) {
    // Set before the task is spawned, so the interface locks at once and does not wait for the
    // core.
    setAccessLocked(true);
    if (!background) needsExplicitUnlock_ = true;
    const std::uint64_t c = ++revision_;
    CoreTask previous = closing_;
    auto holder = std::make_shared<ClosingTime>();
    std::weak_ptr<ChatsAppSession> weak = shared_from_this();
    auto core = core_;
    auto expire = [weak, holder, core, c] {
        if (holder->finished) return;
        auto self = weak.lock();
        // The core is told only while this close is still the latest and the app is still in the
        // background.
        if (self && self->inBackground_ && self->revision_ == c) {
            auto body = [core, c]() -> asio::awaitable<void> {
                auto ending = core->backgroundTimeEnded(c);
                co_await std::move(ending);
            };
            CoreTask::spawn(MainExecutor{}, body);
        }
        holder->finish();
    };
    if (time) {
        std::optional<ChatBackgroundTime::Action> end = time->begin(expire);
        // begin() may have called expire before it returned, when holder had no release yet, so
        // the end action is run here. If begin() gives no action, expire runs at once.
        if (holder->finished) {
            if (end && *end) (*end)();
        } else {
            holder->release = std::move(end);
            if (!holder->release) expire();
        }
    }
    // Holds the core but not the session, so the close can finish after the session is gone.
    auto body = [core, previous, background, c, holder]() -> asio::awaitable<void> {
        auto waiting = previous.join();
        co_await std::move(waiting);
        auto closing = core->applyScreenAccess(
            background ? MessagingCore::ScreenAccess::background : MessagingCore::ScreenAccess::locked, c);
        co_await std::move(closing);
        holder->finish();
    };
    // An open is kept only in transition_, so a later close joins earlier closes and does not wait
    // for an open.
    closing_ = CoreTask::spawn(MainExecutor{}, body);
    transition_ = closing_;
}

}  // namespace qel
