#pragma once

// What the shared canvas screen and its drawing queue ask of one open room.
// Every awaitable comes back on the caller's executor. The drawing
// operations report nothing: a room that cannot send fails by itself and
// its snapshot shows it.

#include "QELClassicMessaging/Canvas/CanvasBoard.h"
#include "QELClassicMessaging/Canvas/ClassicCanvasState.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

class ClassicCanvasRoom;

class SharedCanvasRoom {
public:
    virtual ~SharedCanvasRoom() = default;
    // The room object's own identifier: two handles with equal ids are the
    // same room. A room entered again is a new room with a new id.
    virtual std::string id() const = 0;
    // The invitation's session identifier, constant for the room's life.
    virtual std::string sid() const = 0;
    virtual asio::awaitable<ClassicCanvasState> snapshot() = 0;
    // The whole local stroke so far; the room sends what it has not sent.
    virtual asio::awaitable<void> ink(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) = 0;
    virtual asio::awaitable<void> stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color,
                                         bool eraser) = 0;
    virtual asio::awaitable<void> cancelInk() = 0;
    // The drawing input overran: the room fails with the capacity error.
    virtual asio::awaitable<void> inputOverflow() = 0;
    virtual asio::awaitable<void> leave() = 0;
};

// The production form over the mailbox's room actor.
class ClassicSharedCanvasRoom final : public SharedCanvasRoom {
public:
    explicit ClassicSharedCanvasRoom(std::shared_ptr<ClassicCanvasRoom> room);

    std::string id() const override;
    std::string sid() const override;
    asio::awaitable<ClassicCanvasState> snapshot() override;
    asio::awaitable<void> ink(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) override;
    asio::awaitable<void> stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) override;
    asio::awaitable<void> cancelInk() override;
    asio::awaitable<void> inputOverflow() override;
    asio::awaitable<void> leave() override;

    const std::shared_ptr<ClassicCanvasRoom>& room() const noexcept { return room_; }

private:
    const std::shared_ptr<ClassicCanvasRoom> room_;
};

inline bool sameRoom(const SharedCanvasRoom* a, const SharedCanvasRoom* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a == b || a->id() == b->id();
}

}  // namespace qel
