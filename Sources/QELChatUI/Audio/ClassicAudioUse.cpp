#include "QELChatUI/Audio/ClassicAudioUse.h"

#include "QELChatUI/Model/ClassicClientClock.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

bool ClassicAudioUse::begin(Use use, Stop action) {
    if (inCall) return false;
    if (current == Use::playing || current == Use::speaking) {
        if (use == Use::trial) return false;
        current.reset();
        Stop old = std::exchange(stop, nullptr);
        // The displaced holder's task is let go at once.
        if (old) static_cast<void>(old(Cause::other));
    } else if (current) {
        return false;
    }
    current = use;
    stop = std::move(action);
    return true;
}

void ClassicAudioUse::end(Use use) {
    if (current != use) return;
    current.reset();
    stop = nullptr;
}

std::shared_ptr<ClassicTask> ClassicAudioUse::accountClosed() {
    if (!current || *current == Use::trial) return nullptr;
    current.reset();
    Stop action = std::exchange(stop, nullptr);
    if (!action) return nullptr;
    return action(Cause::account);
}

asio::awaitable<void> ClassicAudioUse::settle(std::shared_ptr<ClassicTask> task, std::uint64_t nanoseconds,
                                              std::shared_ptr<ClassicClientClock> clock) {
    if (!task || task->finished()) co_return;
    // The deadline is a task of its own that holds the stop job, not a part
    // of this wait: a waiter cancelled meanwhile (a lock, a sign-out) leaves
    // it running, so the job still ends, by itself or cancelled when the
    // time runs out. The job's end withdraws the deadline.
    auto install = [task, nanoseconds, clock](Continuation<bool> done) {
        const std::shared_ptr<ClassicTask> deadline =
            ClassicTask::spawn([clock, nanoseconds, task, done]() -> asio::awaitable<void> {
                auto nap = clock->sleep(nanoseconds);
                co_await std::move(nap);
                task->cancel();
                done.resume(false);
            });
        task->onFinish([deadline, done] {
            deadline->cancel();
            done.resume(true);
        });
    };
    co_await suspend<bool>(std::move(install));
}

void ClassicNoteMeter::show(double level, double time) {
    double target = 0;
    if (level > 0 && std::isfinite(level)) {
        target = std::clamp((20.0 * std::log10(std::min(level, 1.0)) + 60.0) / 60.0, 0.0, 1.0);
    }
    double result = target;
    if (at && target < value) {
        const double floor = value - std::max(time - *at, 0.0) / 0.3;
        result = std::max(target, floor);
    }
    value = result;
    at = time;
}

}  // namespace qel
