#pragma once

// The tasks of one owner (the client model) that run their steps on the
// main thread and hop to actors on the runtime's thread. The group is what
// lets the owner go away safely while such tasks are in flight:
//
// - every step of a task of the group runs from the main thread's event
//   loop through the group's own queue;
// - stop() cancels every task, then closes the queue: a step that is still
//   queued, or that an actor hands back later (from any thread), is dropped
//   without running, which frees the suspended coroutine; it then waits
//   until no coroutine of the group is left. What it waits for runs on the
//   actors' strands only (a cancelled operation finishing there), never on
//   the main thread, so the wait cannot stall on the caller's own thread.
//
// stop() runs on the main thread and never from inside a step of the group.
// The destructor stops the group.

#include "QELChatUI/Model/ClassicTask.h"

#include <asio/execution.hpp>
#include <asio/execution_context.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace qel {

class ClassicTaskGroup {
    struct State;

public:
    // An asio executor whose work runs on the main thread while the group is
    // open and is dropped once it is closed.
    class Executor {
    public:
        explicit Executor(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}

        asio::execution_context& query(asio::execution::context_t) const noexcept;
        static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
            return asio::execution::blocking.never;
        }
        Executor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

        template <class Function>
        void execute(Function&& function) const {
            auto work = std::make_shared<std::decay_t<Function>>(std::forward<Function>(function));
            post([work]() mutable { std::move (*work)(); });
        }

        friend bool operator==(const Executor& a, const Executor& b) noexcept { return a.state_ == b.state_; }
        friend bool operator!=(const Executor& a, const Executor& b) noexcept { return a.state_ != b.state_; }

    private:
        void post(std::function<void()> work) const;
        std::shared_ptr<State> state_;
    };

    ClassicTaskGroup();
    ~ClassicTaskGroup();
    ClassicTaskGroup(const ClassicTaskGroup&) = delete;
    ClassicTaskGroup& operator=(const ClassicTaskGroup&) = delete;

    // Starts `body` as a task of the group (its first step runs from the
    // event loop). After stop() the task is finished before it starts.
    std::shared_ptr<ClassicTask> spawn(ClassicTask::Body body);
    // Cancels every task, drops their queued and later steps, returns once
    // none of their coroutines is left, and marks every task finished (its
    // waiters wake). Later calls do nothing.
    void stop();

    bool stopped() const noexcept;
    // Coroutines of the group not yet destroyed.
    std::size_t live() const;
    Executor executor() const noexcept { return Executor(state_); }

private:
    std::shared_ptr<State> state_;
};

static_assert(asio::execution::is_executor<ClassicTaskGroup::Executor>::value);

}  // namespace qel
