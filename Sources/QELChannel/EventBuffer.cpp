/*
 * Hands server events from the channel to its readers. push gives an event straight to a waiting
 * reader or stores it, and next suspends a reader until take finds an event, the end of the stream
 * or a cancellation. Readers wait only while nothing is stored, so events leave in the order they
 * came.
 */
#include "QELChannel/EventBuffer.h"

#include <algorithm>

namespace qel {

bool EventBuffer::push(ServerEvent event) {
    Reader reader;
    // Counted once, outside the lock: the tree does not change in the buffer.
    const std::size_t held = event.heldBytes() + sizeof(Item) - sizeof(ServerEvent);
    {
        std::lock_guard guard(lock_);
        // After the end an event is dropped but reported as taken, because the channel treats
        // false as an overflow and fails.
        if (finished_) return true;
        if (!waiters_.empty()) {
            reader = std::move(waiters_.front().second);
            waiters_.erase(waiters_.begin());
        } else if (roomLocked(2)) {
            bytes_ += held;
            items_.push_back(Item{std::move(event), held});
            return true;
        } else {
            return false;
        }
    }
    reader.resume(std::move(event));
    return true;
}

bool EventBuffer::hasRoom(bool replyAwaited) {
    const int level = replyAwaited ? 2 : 1;
    std::lock_guard guard(lock_);
    if (roomLocked(level)) return true;
    // Remembered so that take runs the hook at the level that was asked for.
    roomAsked_ = level;
    return false;
}

bool EventBuffer::belowBounds() {
    std::lock_guard guard(lock_);
    return roomLocked(1);
}

void EventBuffer::setRoomHook(std::function<void()> hook) {
    std::lock_guard guard(lock_);
    roomHook_ = std::move(hook);
}

void EventBuffer::finish() {
    std::vector<std::pair<std::size_t, Reader>> woken;
    {
        std::lock_guard guard(lock_);
        finished_ = true;
        // Stored events stay readable; a waiting reader means there are none, so waking it with
        // nothing loses no event.
        woken.swap(waiters_);
    }
    for (auto& [id, reader] : woken) reader.resume(std::nullopt);
}

asio::awaitable<std::optional<ServerEvent>> EventBuffer::next() {
    std::size_t id = 0;
    {
        std::lock_guard guard(lock_);
        // The id exists before the reader does, so a cancellation can name a reader that has not
        // been installed yet.
        id = ++serial_;
    }
    auto self = shared_from_this();
    auto install = [self, id](Reader reader) { self->take(id, std::move(reader)); };
    auto onCancel = [self, id](Reader&) { self->cancel(id); };
    co_return co_await suspend<std::optional<ServerEvent>>(std::move(install), std::move(onCancel));
}

void EventBuffer::take(std::size_t id, Reader reader) {
    std::optional<ServerEvent> event;
    std::function<void()> room;
    {
        std::lock_guard guard(lock_);
        if (cancelled_.erase(id) > 0) {
            // Cancelled before it could wait.
        } else if (!items_.empty()) {
            event = std::move(items_.front().event);
            bytes_ -= items_.front().held;
            items_.pop_front();
            // With a count bound of 4 and level 1, the hook runs when a read leaves 3 events,
            // provided the bytes are below their bound too. Clearing the request first makes it
            // run once per request.
            if (roomAsked_ != 0 && roomLocked(roomAsked_)) {
                roomAsked_ = 0;
                room = roomHook_;
            }
        } else if (!finished_) {
            waiters_.emplace_back(id, std::move(reader));
            return;
        }
    }
    reader.resume(std::move(event));
    if (room) room();
}

void EventBuffer::cancel(std::size_t id) {
    Reader reader;
    {
        std::lock_guard guard(lock_);
        auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const auto& w) { return w.first == id; });
        if (it == waiters_.end()) {
            // Left for take, which then ends the read instead of waiting.
            cancelled_.insert(id);
            return;
        }
        reader = std::move(it->second);
        waiters_.erase(it);
    }
    reader.resume(std::nullopt);
}

}  // namespace qel
