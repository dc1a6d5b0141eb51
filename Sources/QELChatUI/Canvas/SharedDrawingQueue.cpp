/*
 * Feeds drawing actions to a canvas room through one worker coroutine at a time. enqueue appends
 * to the shared State and starts a worker if none is alive; work pops from the front, awaits the
 * room's call and ends once nothing waits. The worker holds State only weakly while a room call is
 * out, so the queue can be destroyed meanwhile. clear raises the generation, which tells a
 * leftover worker that the list and flags are no longer its own.
 */
#include "QELChatUI/Canvas/SharedDrawingQueue.h"

#include "QELChatUI/Tasks/MainExecutor.h"

#include <asio/this_coro.hpp>

#include <utility>

namespace qel {

SharedDrawingQueue::SharedDrawingQueue() : state_(std::make_shared<State>()) {}

SharedDrawingQueue::~SharedDrawingQueue() { clear(); }

bool SharedDrawingQueue::running() const { return state_->workerAlive; }

const std::deque<SharedDrawingQueue::Action>& SharedDrawingQueue::pending() const { return state_->pending; }

const std::shared_ptr<SharedCanvasRoom>& SharedDrawingQueue::room() const { return state_->room; }

void SharedDrawingQueue::clear() {
    State& s = *state_;
    ++s.generation;
    s.running.cancel();
    s.running = BackgroundTask();
    s.workerAlive = false;
    s.pending.clear();
    s.room.reset();
}

void SharedDrawingQueue::enqueue(Action action, std::shared_ptr<SharedCanvasRoom> room) {
    if (!room) return;
    if (!sameRoom(state_->room.get(), room.get())) {
        clear();
        state_->room = room;
    }
    State& s = *state_;
    if (!s.pending.empty()) {
        if (s.pending.back().kind == Action::Kind::preview) s.pending.pop_back();
        // Counted after the stale preview is gone: 127 strokes and a preview leave 127, so the new
        // action fits. With 128 strokes waiting, a new preview is dropped, while a stroke or
        // cancel empties the queue and reports the overflow to the room.
        if (s.pending.size() >= overflowAt) {
            if (action.kind == Action::Kind::preview) return;
            clear();
            BackgroundTask::spawn(MainExecutor(), [room] { return room->inputOverflow(); });
            return;
        }
    }
    s.pending.push_back(std::move(action));
    if (s.workerAlive) return;
    s.workerAlive = true;
    const std::uint64_t generation = s.generation;
    std::weak_ptr<State> weak = state_;
    s.running = BackgroundTask::spawn(MainExecutor(), [weak, generation, room] { return work(weak, generation, room); });
}

asio::awaitable<void> SharedDrawingQueue::work(std::weak_ptr<State> weak, std::uint64_t generation,
                                               std::shared_ptr<SharedCanvasRoom> room) {
    for (;;) {
        Action action;
        {
            std::shared_ptr<State> s = weak.lock();
            if (!s || s->generation != generation || s->pending.empty()) break;
            auto cancelled = co_await asio::this_coro::cancellation_state;
            if (cancelled.cancelled() != asio::cancellation_type::none) co_return;
            action = std::move(s->pending.front());
            s->pending.pop_front();
        }
        try {
            switch (action.kind) {
            case Action::Kind::preview: {
                auto op = room->ink(std::move(action.points), action.color, action.eraser);
                co_await std::move(op);
                break;
            }
            case Action::Kind::stroke: {
                auto op = room->stroke(std::move(action.points), action.color, action.eraser);
                co_await std::move(op);
                break;
            }
            case Action::Kind::cancel: {
                auto op = room->cancelInk();
                co_await std::move(op);
                break;
            }
            }
        } catch (...) {
            // The room reports nothing back; a cancelled worker ends here.
            std::shared_ptr<State> s = weak.lock();
            // With the generation unchanged, a failed action is skipped and the loop goes on to
            // the next one.
            if (!s || s->generation != generation) co_return;
        }
    }
    std::shared_ptr<State> s = weak.lock();
    // After clear a newer worker may own these fields; resetting them from here would let enqueue
    // start a second worker beside it.
    if (s && s->generation == generation) {
        s->running = BackgroundTask();
        s->workerAlive = false;
    }
}

}  // namespace qel
