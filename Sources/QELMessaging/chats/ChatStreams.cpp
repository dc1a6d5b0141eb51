/*
 * Passes snapshots from a producer to one reader through a mutex-guarded state with room for a
 * single snapshot. yield() resumes the waiting reader or overwrites the buffered snapshot; next()
 * takes the buffered one or installs itself as the waiter. Continuations are resumed after the
 * lock is let go, so a reader that runs on at once can take the same mutex.
 */
#include "QELMessaging/chats/ChatStreams.h"

#include <utility>

namespace qel {

void ChatsUpdateSink::yield(ChatsSnapshot snapshot) const {
    Continuation<std::optional<ChatsSnapshot>> waiter;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->finished) return;
        if (!state_->waiter.pending()) {
            state_->buffered = std::move(snapshot);
            return;
        }
        waiter = std::exchange(state_->waiter, {});
    }
    waiter.resume(std::move(snapshot));
}

void ChatsUpdateSink::finish() const {
    Continuation<std::optional<ChatsSnapshot>> waiter;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->finished = true;
        waiter = std::exchange(state_->waiter, {});
    }
    // A waiting reader has nothing buffered.
    if (waiter) waiter.resume(std::nullopt);
}

ChatsUpdates::~ChatsUpdates() {
    if (onDrop_) onDrop_();
}

asio::awaitable<std::optional<ChatsSnapshot>> ChatsUpdates::next() {
    auto state = state_;
    {
        std::lock_guard<std::mutex> hold(state->lock);
        // Looked at before finished, so a snapshot left just before finish() is still delivered.
        if (state->buffered) {
            std::optional<ChatsSnapshot> taken = std::move(state->buffered);
            state->buffered.reset();
            co_return taken;
        }
        if (state->finished) co_return std::nullopt;
    }
    // Checks the state again, as yield() or finish() may have run on another thread since the
    // first look. Without this the reader could wait beside a full buffer or after the end.
    auto install = [state](Continuation<std::optional<ChatsSnapshot>> continuation) {
        std::optional<ChatsSnapshot> ready;
        bool ended = false;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            if (state->buffered) {
                ready = std::move(state->buffered);
                state->buffered.reset();
            } else if (state->finished) {
                ended = true;
            } else {
                state->waiter = continuation;
                return;
            }
        }
        if (ready || ended) continuation.resume(std::move(ready));
    };
    auto onCancel = [state](Continuation<std::optional<ChatsSnapshot>>& continuation) {
        {
            std::lock_guard<std::mutex> hold(state->lock);
            // A yield() may already have taken this waiter, so only this read's own one is
            // cleared.
            if (state->waiter.sameAs(continuation)) state->waiter = {};
        }
        continuation.fail(std::system_error(asio::error::operation_aborted));
    };
    auto waiting = suspend<std::optional<ChatsSnapshot>>(std::move(install), std::move(onCancel));
    co_return co_await std::move(waiting);
}

}  // namespace qel
