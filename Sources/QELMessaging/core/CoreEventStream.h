#pragma once

#include "QELActor/Actor.h"
#include "QELMessaging/core/MessagingState.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace qel {

// The core's stream of events to its owner. Yielding never blocks: the
// stream keeps the newest `capacity` events nobody has read, dropping the
// oldest. Yield, finish and read from any thread.
class CoreEventStream {
public:
    static constexpr std::size_t defaultCapacity = 256;

    explicit CoreEventStream(std::size_t capacity = defaultCapacity);

    // Hands the event to a waiting reader or keeps it; nothing after finish().
    void yield(CoreEvent event);
    // Readers get what is kept, then the end.
    void finish();

    // The oldest kept event, else the next one yielded; nothing once the
    // stream has finished and nothing is kept. A cancelled read fails with
    // operation_aborted and loses nothing.
    asio::awaitable<std::optional<CoreEvent>> next();

    std::size_t kept() const;

private:
    struct State {
        mutable std::mutex lock;
        std::size_t capacity;
        std::deque<CoreEvent> events;
        bool finished = false;
        std::deque<Continuation<std::optional<CoreEvent>>> readers;
    };
    std::shared_ptr<State> state_;
};

}  // namespace qel
