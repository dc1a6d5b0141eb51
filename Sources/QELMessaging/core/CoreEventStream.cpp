/*
 * Passes each event straight to a waiting reader, or keeps it in a bounded queue until one asks.
 * All calls share one State guarded by its mutex, and a pending next() holds that State itself, so
 * it doesn't depend on the stream object. Readers are resumed or failed only after the mutex is
 * released, so their code can call back into the stream.
 */
#include "QELMessaging/core/CoreEventStream.h"

#include <utility>
#include <vector>

namespace qel {

CoreEventStream::CoreEventStream(std::size_t capacity) : state_(std::make_shared<State>()) {
    // With a capacity of 0, yield() would pop from an empty queue.
    state_->capacity = capacity == 0 ? 1 : capacity;
}

void CoreEventStream::yield(CoreEvent event) {
    Continuation<std::optional<CoreEvent>> reader;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        if (state_->finished) return;
        // Readers that are no longer pending are skipped, so no event is spent on them.
        while (!state_->readers.empty() && !reader) {
            auto next = std::move(state_->readers.front());
            state_->readers.pop_front();
            if (next.pending()) reader = std::move(next);
        }
        if (!reader) {
            // With capacity 2 and a, b kept, yielding c leaves b, c.
            if (state_->events.size() >= state_->capacity) state_->events.pop_front();
            state_->events.push_back(std::move(event));
            return;
        }
    }
    reader.resume(std::move(event));
}

void CoreEventStream::finish() {
    std::deque<Continuation<std::optional<CoreEvent>>> readers;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->finished = true;
        readers = std::move(state_->readers);
        state_->readers.clear();
    }
    // Waiting readers find nothing kept.
    for (auto& reader : readers) reader.resume(std::nullopt);
}

std::size_t CoreEventStream::kept() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->events.size();
}

asio::awaitable<std::optional<CoreEvent>> CoreEventStream::next() {
    auto state = state_;
    auto install = [state](Continuation<std::optional<CoreEvent>> continuation) {
        std::optional<CoreEvent> ready;
        {
            std::lock_guard<std::mutex> hold(state->lock);
            if (!state->events.empty()) {
                ready.emplace(std::move(state->events.front()));
                state->events.pop_front();
            } else if (!state->finished) {
                // Queued under the same lock as the check above, so no event can slip in between.
                state->readers.push_back(continuation);
                return;
            }
        }
        continuation.resume(std::move(ready));
    };
    auto onCancel = [state](Continuation<std::optional<CoreEvent>>& continuation) {
        {
            std::lock_guard<std::mutex> hold(state->lock);
            std::erase_if(state->readers, [&continuation](const auto& r) { return r.sameAs(continuation); });
        }
        continuation.fail(std::system_error(asio::error::operation_aborted));
    };
    auto waiting = suspend<std::optional<CoreEvent>>(std::move(install), std::move(onCancel));
    co_return co_await std::move(waiting);
}

}  // namespace qel
