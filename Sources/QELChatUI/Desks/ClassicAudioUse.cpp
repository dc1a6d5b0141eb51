/*
 * Clears the current audio use when the account closes, handing back the task that stops it, and
 * limits how long a caller waits for such a task.
 */
#include "QELChatUI/Desks/ClassicAudioUse.h"

#include "QELChatUI/Model/ClassicClientClock.h"

#include <utility>

namespace qel {

std::shared_ptr<ClassicTask> ClassicAudioUse::accountClosed() {
    if (!current || *current == Use::trial) return nullptr;
    current.reset();
    // Both members are cleared before the action runs, so it sees no current use and a second call
    // cannot run it again.
    Stop action = std::exchange(stop, nullptr);
    if (!action) return nullptr;
    return action(Cause::account);
}

asio::awaitable<void> ClassicAudioUse::settle(std::shared_ptr<ClassicTask> task, std::uint64_t nanoseconds,
                                              std::shared_ptr<ClassicClientClock> clock) {
    if (!task || task->finished()) co_return;
    std::shared_ptr<ClassicTask> timer;
    auto install = [&timer, task, nanoseconds, clock](Continuation<bool> done) {
        task->onFinish([done] { done.resume(true); });
        timer = ClassicTask::spawn([clock, nanoseconds, done]() -> asio::awaitable<void> {
            auto nap = clock->sleep(nanoseconds);
            co_await std::move(nap);
            done.resume(false);
        });
    };
    bool finished = false;
    try {
        finished = co_await suspend<bool>(std::move(install));
    } catch (...) {
        // A cancelled wait ends the timer but leaves the task running; only a timeout cancels the
        // task.
        if (timer) timer->cancel();
        throw;
    }
    timer->cancel();
    if (!finished) task->cancel();
}

}  // namespace qel
