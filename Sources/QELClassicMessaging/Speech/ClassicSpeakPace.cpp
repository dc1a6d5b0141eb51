/*
 * Spaces out read-aloud starts for each scope. grant loops until no opening is active and both
 * windows have room, then registers an opening under a fresh id; take records the start and ends
 * that opening, and finish wakes whoever waited for it. The maps of starts and openings are
 * touched only on the strand, so each public step spawns its body there, while sleeping is done
 * outside it.
 */
#include "QELClassicMessaging/Speech/ClassicSpeakPace.h"


#include <asio/cancellation_state.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

namespace qel {

namespace {

// Checked before hopping to the strand, so a caller that is already cancelled neither opens nor
// marks anything.
asio::awaitable<void> throwIfCancelled() {
    const asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) throw std::system_error(asio::error::operation_aborted);
}

}  // namespace

ClassicSpeakPace::ClassicSpeakPace(asio::any_io_executor executor, std::shared_ptr<ChannelClock> clock)
    : strand_(asio::make_strand(std::move(executor))), clock_(std::move(clock)) {}

namespace {

// The process-wide pace's own thread: it must outlive every runtime that
// asks for a slot, or a pace made on the first caller's executor would hang
// every later caller once that runtime was gone.
struct PaceThread {
    // The order of the members matters: the thread starts in its initializer and uses io at once,
    // and the guard must exist by then or run() could return for lack of work.
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
    std::thread thread{[this] { io.run(); }};
    ~PaceThread() {
        guard.reset();
        io.stop();
        // The join has to finish before io is destroyed, and destroying a thread that is still
        // joinable would terminate the process.
        thread.join();
    }
};

}  // namespace

std::shared_ptr<ClassicSpeakPace> ClassicSpeakPace::shared() {
    static PaceThread runner;
    static std::mutex lock;
    static std::shared_ptr<ClassicSpeakPace> instance;
    // Without the lock, two first callers could each create a pace and so split the windows
    // between them.
    std::lock_guard guard(lock);
    if (!instance) {
        instance = std::make_shared<ClassicSpeakPace>(runner.io.get_executor(), std::make_shared<SystemChannelClock>());
    }
    return instance;
}

std::uint64_t ClassicSpeakPace::waitFor(const Scope& scope, std::uint64_t now) const {
    const auto found = attempts_.find(scope);
    if (found == attempts_.end()) return 0;
    const std::deque<std::uint64_t>& starts = found->second;
    const std::size_t n = starts.size();
    std::uint64_t wait = 0;
    // The tenth-last start decides. If it is 30 s old, the wait is 120 - 30 = 90 s; at exactly 120
    // s there is none. The hourly rule does the same with the 120th-last, and the longer wait
    // wins. The subtraction is unsigned, so now must not lie before a stored start.
    if (n >= 10 && now - starts[n - 10] < shortWindow) wait = shortWindow - (now - starts[n - 10]);
    if (n >= 120 && now - starts[n - 120] < hour) wait = std::max(wait, hour - (now - starts[n - 120]));
    return wait;
}

asio::awaitable<std::uint64_t> ClassicSpeakPace::grant(Scope scope) {
    auto self = shared_from_this();
    for (;;) {
        auto checking = throwIfCancelled();
        co_await std::move(checking);
        // On the strand: wait out an opening, or read the windows, or open.
        auto step = [self, scope]() -> asio::awaitable<std::pair<std::uint64_t, std::uint64_t>> {
            if (auto open = self->opening_.find(scope); open != self->opening_.end()) {
                auto install = [self, scope](Continuation<bool> waiter) {
                    auto still = self->opening_.find(scope);
                    // If the opening ended before the waiter could be stored, nobody would wake it
                    // later, so it is resumed right here.
                    if (still == self->opening_.end()) waiter.resume(true);
                    else still->second.waiters.push_back(std::move(waiter));
                };
                auto waiting = suspend<bool>(std::move(install));
                co_await std::move(waiting);
                co_return std::pair<std::uint64_t, std::uint64_t>{0, 0};
            }
            const std::uint64_t now = self->clock_->now();
            if (const std::uint64_t wait = self->waitFor(scope, now); wait > 0)
                co_return std::pair<std::uint64_t, std::uint64_t>{0, now + wait};
            // Ids start at 1, which leaves 0 free to mean "not granted".
            const std::uint64_t id = self->nextId_++;
            self->opening_[scope] = Opening{id, {}};
            co_return std::pair<std::uint64_t, std::uint64_t>{id, 0};
        };
        auto stepping = asio::co_spawn(strand_, std::move(step), asio::use_awaitable);
        const auto [id, until] = co_await std::move(stepping);
        if (id != 0) co_return id;
        if (until != 0) {
            // Sleeping reserves nothing: afterwards the loop reads the opening and the windows
            // afresh, as another caller may have started meanwhile.
            auto sleeping = clock_->sleep(until);
            co_await std::move(sleeping);
        }
    }
}

asio::awaitable<void> ClassicSpeakPace::take(Scope scope, std::uint64_t id) {
    auto checking = throwIfCancelled();
    co_await std::move(checking);
    auto self = shared_from_this();
    auto body = [self, scope, id]() -> asio::awaitable<void> {
        const auto open = self->opening_.find(scope);
        // Refuses a second mark and a mark after the slot ended, including when a later caller's
        // opening now holds the scope.
        if (open == self->opening_.end() || open->second.id != id)
            throw std::system_error(asio::error::operation_aborted);
        const std::uint64_t now = self->clock_->now();
        // Scopes whose newest start is an hour old can no longer cause a wait, so dropping them
        // keeps the map from growing with every login used.
        std::erase_if(self->attempts_, [now](const auto& entry) {
            return entry.second.empty() || now - entry.second.back() >= hour;
        });
        std::deque<std::uint64_t>& starts = self->attempts_[scope];
        std::erase_if(starts, [now](std::uint64_t start) { return now - start >= hour; });
        // Recorded before finish wakes the waiters, so their next look at the windows counts this
        // start.
        starts.push_back(now);
        self->finish(scope, id);
        co_return;
    };
    auto running = asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
    co_await std::move(running);
}

// withSlot calls this even when the mark has already ended the opening; finish then finds no
// matching id and does nothing.
asio::awaitable<void> ClassicSpeakPace::finishOnStrand(Scope scope, std::uint64_t id) {
    auto self = shared_from_this();
    auto body = [self, scope, id]() -> asio::awaitable<void> {
        self->finish(scope, id);
        co_return;
    };
    auto running = asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
    co_await std::move(running);
}

void ClassicSpeakPace::finish(const Scope& scope, std::uint64_t id) {
    const auto open = opening_.find(scope);
    if (open == opening_.end() || open->second.id != id) return;
    // The waiters are moved out and the entry erased before anyone is resumed, so a woken caller
    // does not find the old opening. All of them wake; the first to return to the strand may open,
    // and the others wait again.
    std::vector<Continuation<bool>> waiters = std::move(open->second.waiters);
    opening_.erase(open);
    for (const Continuation<bool>& waiter : waiters) waiter.resume(true);
}

asio::awaitable<std::vector<std::uint64_t>> ClassicSpeakPace::starts(Scope scope) {
    auto self = shared_from_this();
    auto body = [self, scope]() -> asio::awaitable<std::vector<std::uint64_t>> {
        const auto found = self->attempts_.find(scope);
        if (found == self->attempts_.end()) co_return std::vector<std::uint64_t>{};
        // Copied on the strand, so the caller gets a snapshot that later marks do not change.
        co_return std::vector<std::uint64_t>(found->second.begin(), found->second.end());
    };
    auto running = asio::co_spawn(strand_, std::move(body), asio::use_awaitable);
    co_return co_await std::move(running);
}

}  // namespace qel
