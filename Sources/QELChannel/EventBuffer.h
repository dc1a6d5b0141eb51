#pragma once

#include "QELActor/Actor.h"
#include "QELChannel/Frames.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qel {

// The bounded buffer of server events between a channel and any number of
// readers; each event goes to exactly one reader. One lock guards it all;
// readers are resumed after the lock is released.
class EventBuffer : public std::enable_shared_from_this<EventBuffer> {
public:
    EventBuffer(std::size_t maxCount, std::size_t maxBytes) : maxCount_(maxCount), maxBytes_(maxBytes) {}

    // False when the buffer is full; a waiting reader takes an event of any size.
    bool push(ServerEvent event);
    // Ends the stream once the buffered events are read.
    void finish();
    // The next event, or nothing at the end of the stream or when the reading
    // task is cancelled.
    asio::awaitable<std::optional<ServerEvent>> next();

private:
    using Reader = Continuation<std::optional<ServerEvent>>;
    void take(std::size_t id, Reader reader);
    void cancel(std::size_t id);

    const std::size_t maxCount_;
    const std::size_t maxBytes_;
    // Guarded by lock_.
    std::mutex lock_;
    std::deque<ServerEvent> items_;
    std::size_t bytes_ = 0;
    bool finished_ = false;
    std::vector<std::pair<std::size_t, Reader>> waiters_;
    std::size_t serial_ = 0;
    std::set<std::size_t> cancelled_;
};

}  // namespace qel
