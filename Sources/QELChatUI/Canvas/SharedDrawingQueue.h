#pragma once

#include "QELActor/Actor.h"
#include "QELChatUI/Canvas/SharedCanvasRoom.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qel {

// The serial path from the shared canvas screen to its room: actions reach
// the room one at a time and in order, each awaited before the next. A
// waiting preview gives way to any newer action, so a slow room only gets
// the newest preview; 128 or more waiting actions after that make the
// input overrun the room. Main thread only.
class SharedDrawingQueue {
public:
    static constexpr std::size_t overflowAt = 128;

    struct Action {
        enum class Kind { preview, stroke, cancel };
        Kind kind = Kind::cancel;
        std::vector<ClassicCanvasPoint> points;
        std::uint32_t color = 0;
        bool eraser = false;

        static Action preview(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) {
            return {Kind::preview, std::move(points), color, eraser};
        }
        static Action stroke(std::vector<ClassicCanvasPoint> points, std::uint32_t color, bool eraser) {
            return {Kind::stroke, std::move(points), color, eraser};
        }
        static Action cancel() { return {Kind::cancel, {}, 0, false}; }
        friend bool operator==(const Action&, const Action&) = default;
    };

    SharedDrawingQueue();
    ~SharedDrawingQueue();
    SharedDrawingQueue(const SharedDrawingQueue&) = delete;
    SharedDrawingQueue& operator=(const SharedDrawingQueue&) = delete;

    // Returns at once; an action for another room than the queued ones
    // drops those first.
    void enqueue(Action action, std::shared_ptr<SharedCanvasRoom> room);
    // Drops every waiting action and stops the worker.
    void clear();

    bool running() const;
    const std::deque<Action>& pending() const;
    const std::shared_ptr<SharedCanvasRoom>& room() const;

private:
    struct State {
        std::shared_ptr<SharedCanvasRoom> room;
        std::deque<Action> pending;
        BackgroundTask running;
        bool workerAlive = false;
        std::uint64_t generation = 0;
    };
    static asio::awaitable<void> work(std::weak_ptr<State> state, std::uint64_t generation,
                                      std::shared_ptr<SharedCanvasRoom> room);

    std::shared_ptr<State> state_;
};

}  // namespace qel
