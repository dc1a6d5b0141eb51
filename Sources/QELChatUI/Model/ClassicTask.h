#pragma once

// A task of the interface: a coroutine whose steps run on the main thread,
// or work that some desk finishes later by hand. Others can wait
// for it to finish and cancel it. Every member is used on the main thread.

#include "QELActor/Actor.h"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace qel {

class ClassicTask : public std::enable_shared_from_this<ClassicTask> {
public:
    using Body = std::function<asio::awaitable<void>()>;

    // Starts `body` on the main thread (its first step runs from the event
    // loop, never inside this call). The task counts as finished when the
    // body returns, throws or is cancelled, even before its first step.
    static std::shared_ptr<ClassicTask> spawn(Body body);
    // The same with the steps run by `executor` (a main-thread executor, as
    // a ClassicTaskGroup's).
    static std::shared_ptr<ClassicTask> spawn(Body body, const asio::any_io_executor& executor);
    // A task that some owner finishes with finish(); cancel() records the
    // request and runs `onCancel` once, if given.
    static std::shared_ptr<ClassicTask> pending(std::function<void()> onCancel = {});

    ClassicTask(const ClassicTask&) = delete;
    ClassicTask& operator=(const ClassicTask&) = delete;

    bool finished() const noexcept { return finished_; }
    bool cancelled() const noexcept { return cancelled_; }

    // Asks the task to stop; a spawned body stops at its next await.
    void cancel();
    // Marks the task finished and wakes its waiters; later calls do nothing.
    void finish();
    // Returns once the task has finished (at once when it has); throws the
    // cancellation error when the waiting coroutine is cancelled first.
    asio::awaitable<void> wait();
    // Runs `action` once the task has finished (at once when it has).
    void onFinish(std::function<void()> action);

private:
    ClassicTask() = default;

    bool finished_ = false;
    bool cancelled_ = false;
    std::shared_ptr<asio::cancellation_signal> signal_;
    std::function<void()> onCancel_;
    std::vector<std::function<void()>> onFinish_;
};

}  // namespace qel
