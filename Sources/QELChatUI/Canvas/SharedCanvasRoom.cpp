/*
 * Adapts the mailbox's room to the interface that the canvas screen and drawing queue use. Each
 * call becomes one call on the shared room, and exceptions pass through uncaught. Dropping a
 * handle does not call leave(); it only releases its share of the room.
 */
#include "QELChatUI/Canvas/SharedCanvasRoom.h"

#include "QELClassicMessaging/Canvas/ClassicCanvasRoom.h"

#include <utility>

namespace qel {

// The room must not be null, since every method dereferences it unchecked; handle() in the mailbox
// adapter filters null out beforehand.
ClassicSharedCanvasRoom::ClassicSharedCanvasRoom(std::shared_ptr<ClassicCanvasRoom> room) : room_(std::move(room)) {}

std::string ClassicSharedCanvasRoom::id() const { return room_->id().text(); }

std::string ClassicSharedCanvasRoom::sid() const { return room_->sid(); }

asio::awaitable<ClassicCanvasState> ClassicSharedCanvasRoom::snapshot() {
    auto op = room_->snapshot();
    ClassicCanvasState state = co_await std::move(op);
    co_return state;
}

asio::awaitable<void> ClassicSharedCanvasRoom::ink(std::vector<ClassicCanvasPoint> points, std::uint32_t color,
                                                   bool eraser) {
    // The points were taken by value, so the coroutine owns them and can move them on without
    // touching the caller's tip.
    auto op = room_->ink(std::move(points), color, eraser);
    co_await std::move(op);
}

asio::awaitable<void> ClassicSharedCanvasRoom::stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color,
                                                      bool eraser) {
    auto op = room_->stroke(std::move(points), color, eraser);
    co_await std::move(op);
}

asio::awaitable<void> ClassicSharedCanvasRoom::cancelInk() {
    auto op = room_->cancelInk();
    co_await std::move(op);
}

asio::awaitable<void> ClassicSharedCanvasRoom::inputOverflow() {
    auto op = room_->inputOverflow();
    co_await std::move(op);
}

asio::awaitable<void> ClassicSharedCanvasRoom::leave() {
    auto op = room_->leave();
    co_await std::move(op);
}

}  // namespace qel
