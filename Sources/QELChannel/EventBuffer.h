#pragma once

#include "QELActor/Actor.h"
#include "QELChannel/Frames.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace qel {

// The bounded buffer of server events between a channel and any number of
// readers; each event goes to exactly one reader. One lock guards it all;
// readers and the room hook are called after the lock is released.
//
// The bounds (a count and a byte total) are where the channel stops reading
// its socket. The byte total is of memory: each event counts what it holds
// (ServerEvent::heldBytes, its header's parsed tree with the rest), not the
// bytes it came in. While a reply is awaited the channel reads on to the
// reach: 64 times the count and 16 times the bytes, room for what a server's
// socket buffers can hold ahead of the reply (a backlog written in one go)
// for each of the few requests a reader makes in a row between two events (a
// key lookup, then the vault's read and write), so each reply is found
// whether or not anyone reads the events. The channel asks for room before
// each frame, so the buffer never holds more than the reach and one event:
// 16 times the byte bound and one event's bytes.
class EventBuffer : public std::enable_shared_from_this<EventBuffer> {
public:
    EventBuffer(std::size_t maxCount, std::size_t maxBytes) : maxCount_(maxCount), maxBytes_(maxBytes) {}

    static constexpr std::size_t reachCount = 64;
    static constexpr std::size_t reachBytes = 16;

    // False when the buffer already holds its reach; a waiting reader takes
    // an event of any size.
    bool push(ServerEvent event);
    // Whether the buffer is below its bounds, or below its reach when a
    // reply is awaited. When it is not, the room hook runs once a reader has
    // taken it below them again.
    bool hasRoom(bool replyAwaited = false);
    // Whether the buffer is below its bounds; asks for no room.
    bool belowBounds();
    // What runs, on the reader's thread, when room was asked for and made.
    void setRoomHook(std::function<void()> hook);
    // Ends the stream once the buffered events are read.
    void finish();
    // The next event, or nothing at the end of the stream or when the reading
    // task is cancelled.
    asio::awaitable<std::optional<ServerEvent>> next();

private:
    using Reader = Continuation<std::optional<ServerEvent>>;
    struct Item {
        ServerEvent event;
        std::size_t held;  // what it counts for in bytes_
    };
    void take(std::size_t id, Reader reader);
    void cancel(std::size_t id);
    // Below the bounds (1) or below the reach (2).
    bool roomLocked(int level) const {
        const std::size_t count = level == 2 ? reachCount * maxCount_ : maxCount_;
        const std::size_t bytes = level == 2 ? reachBytes * maxBytes_ : maxBytes_;
        return items_.size() < count && bytes_ < bytes;
    }

    const std::size_t maxCount_;
    const std::size_t maxBytes_;
    // Guarded by lock_.
    std::mutex lock_;
    std::deque<Item> items_;
    std::size_t bytes_ = 0;  // the memory items_ holds
    bool finished_ = false;
    std::vector<std::pair<std::size_t, Reader>> waiters_;
    std::size_t serial_ = 0;
    std::set<std::size_t> cancelled_;
    int roomAsked_ = 0;  // the level room was asked below (1 bounds, 2 reach); 0 when not asked
    std::function<void()> roomHook_;
};

}  // namespace qel
