/*
 * Runs timers, a flush hook and descriptor handlers in turn on one thread. Each turn of run()
 * fires the due timers, drops expired ones from the front, calls the flush hook and then waits in
 * poll. The loop holds timers only weakly, so work whose handle the caller has let go never runs.
 */
#include "AirLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <vector>

namespace qel {

namespace {

double monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

AirLoop::AirLoop() : start_(monotonic()) {}

double AirLoop::now() const { return monotonic() - start_; }

std::shared_ptr<void> AirLoop::after(double delay, std::function<void()> work) {
    auto entry = std::make_shared<std::function<void()>>(std::move(work));
    // The counter in the key keeps timers due at the same instant apart and in the order they were
    // added.
    timers_.emplace(std::make_pair(now() + std::max(0.0, delay), next_++), entry);
    return entry;
}

void AirLoop::watch(int fd, std::function<void()> readable) {
    watched_[fd] = std::make_shared<std::function<void()>>(std::move(readable));
}

void AirLoop::unwatch(int fd) { watched_.erase(fd); }

void AirLoop::run(const volatile bool* running) {
    stopped_ = false;
    while (!stopped_ && (running == nullptr || *running)) {
        // Everything due runs first, in time order.
        while (!timers_.empty() && timers_.begin()->first.first <= now()) {
            const auto weak = timers_.begin()->second;
            // Erased before the call, since the work may add timers itself.
            timers_.erase(timers_.begin());
            if (const auto work = weak.lock()) (*work)();
            if (stopped_) return;
        }
        while (!timers_.empty() && timers_.begin()->second.expired()) timers_.erase(timers_.begin());
        int timeout = 200;
        if (!timers_.empty()) {
            const double wait = timers_.begin()->first.first - now();
            // Rounded up so that a wait of 0.4 ms sleeps 1 ms instead of spinning at 0; the 200 ms
            // cap bounds how long a change of `running` goes unnoticed.
            timeout = std::clamp(static_cast<int>(std::ceil(wait * 1000)), 0, 200);
        }
        if (flush_ && flush_()) timeout = std::min(timeout, 5);
        std::vector<pollfd> fds;
        for (const auto& [fd, handler] : watched_) fds.push_back(pollfd{fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR) return;
        if (ready <= 0) continue;
        for (const pollfd& p : fds) {
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const auto found = watched_.find(p.fd);
            if (found == watched_.end()) continue;
            // This copy keeps the handler alive while it runs, even if it unwatches its own
            // descriptor.
            const auto handler = found->second;
            (*handler)();
            if (stopped_) return;
        }
    }
}

}  // namespace qel
