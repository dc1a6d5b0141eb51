/*
 * Gives a coroutine, or work finished by hand, one shared finished state. A spawned body's
 * completion calls finish(), which runs the actions stored by onFinish(); wait() resumes its
 * coroutine through that same list. cancel() passes on the request and leaves finishing to the
 * body or the owner.
 */
#include "QELChatUI/Model/ClassicTask.h"

#include "QELChatUI/Tasks/MainExecutor.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include <utility>

namespace qel {

std::shared_ptr<ClassicTask> ClassicTask::spawn(Body body) {
    const asio::any_io_executor main = MainExecutor();
    return spawn(std::move(body), main);
}

std::shared_ptr<ClassicTask> ClassicTask::spawn(Body body, const asio::any_io_executor& executor) {
    std::shared_ptr<ClassicTask> task(new ClassicTask());
    task->signal_ = std::make_shared<asio::cancellation_signal>();
    const std::weak_ptr<ClassicTask> weak = task;
    // The completion comes whatever the body did, also when a cancellation
    // arrived before its first step and it never ran.
    auto done = [weak, signal = task->signal_](std::exception_ptr) {
        if (auto self = weak.lock()) self->finish();
    };
    asio::co_spawn(executor, std::move(body), asio::bind_cancellation_slot(task->signal_->slot(), std::move(done)));
    return task;
}

std::shared_ptr<ClassicTask> ClassicTask::pending(std::function<void()> onCancel) {
    std::shared_ptr<ClassicTask> task(new ClassicTask());
    task->onCancel_ = std::move(onCancel);
    return task;
}

void ClassicTask::cancel() {
    if (finished_) return;
    cancelled_ = true;
    if (signal_) signal_->emit(asio::cancellation_type::terminal);
    // Emptied before the call, so a repeated or nested cancel() cannot run it twice.
    if (auto action = std::exchange(onCancel_, nullptr)) action();
}

void ClassicTask::finish() {
    if (finished_) return;
    finished_ = true;
    onCancel_ = nullptr;
    // Moved out first: an action that calls onFinish() runs its own at once and leaves this loop's
    // vector alone.
    auto actions = std::exchange(onFinish_, {});
    for (auto& action : actions) action();
}

void ClassicTask::onFinish(std::function<void()> action) {
    if (finished_) {
        action();
        return;
    }
    onFinish_.push_back(std::move(action));
}

asio::awaitable<void> ClassicTask::wait() {
    if (finished_) co_return;
    auto self = shared_from_this();
    auto install = [self](Continuation<bool> done) { self->onFinish([done] { done.resume(true); }); };
    co_await suspend<bool>(std::move(install));
}

}  // namespace qel
