/*
 * Gives channel tests a clock and a transport that they drive by hand. A coroutine that has to
 * wait leaves its Continuation in one of these objects, and a later call from the test resumes it:
 * advance() for sleepers, feed() or close() for a reader. The transport guards its state with a
 * mutex, while the clock has none and must stay on one thread. Outcome and defaultOptions() are
 * small helpers for making requests and recording how they ended.
 */
#pragma once

#include "QELChannel/FrameChannel.h"
#include "QELChannel/Transport.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace qel::testing {

// A clock that moves only when told. Sleepers wake in advance().
class ManualClock : public ChannelClock {
public:
    std::uint64_t now() override { return now_; }
    // The deadline is an absolute time on this clock. One that has already been reached returns
    // without suspending, but still counts in started().
    asio::awaitable<void> sleep(std::uint64_t deadline) override {
        ++started_;
        if (deadline > now_) {
            auto install = [this, deadline](Continuation<std::monostate> c) {
                sleepers_.emplace_back(deadline, std::move(c));
            };
            co_await suspend<std::monostate>(std::move(install));
        }
    }
    void advance(std::uint64_t nanoseconds) {
        now_ += nanoseconds;
        // A sleeper whose deadline equals the new time is due: at 5 s with a deadline of 20 s,
        // advance() by 15 s wakes it. Those due together wake in the order they went to sleep, not
        // by deadline.
        auto due = std::stable_partition(sleepers_.begin(), sleepers_.end(),
                                         [this](const auto& s) { return s.first > now_; });
        std::vector<std::pair<std::uint64_t, Continuation<std::monostate>>> woken(std::make_move_iterator(due),
                                                                                 std::make_move_iterator(sleepers_.end()));
        // The due sleepers are moved out and erased before any is resumed, because a woken
        // coroutine may sleep again and add to sleepers_.
        sleepers_.erase(due, sleepers_.end());
        for (auto& [at, c] : woken) c.resume({});
    }
    // Sleepers not yet woken or cancelled.
    std::size_t sleeping() const {
        // Cancelled sleepers stay in the vector until their deadline passes, so its size alone
        // would be too high.
        return static_cast<std::size_t>(std::count_if(sleepers_.begin(), sleepers_.end(),
                                                      [](const auto& s) { return s.second.pending(); }));
    }

    // Sleeps ever begun.
    std::size_t started() const { return started_; }

private:
    std::size_t started_ = 0;
    std::uint64_t now_ = 5'000'000'000ULL;
    std::vector<std::pair<std::uint64_t, Continuation<std::monostate>>> sleepers_;
};

// A transport in memory: the test feeds the server's bytes and reads what
// the channel wrote. Safe to close from any thread.
class MemoryTransport : public ScopedChannelTransport {
public:
    asio::awaitable<std::optional<Bytes>> read() override {
        ++reads;
        {
            // The lock ends with this block and is not held across the wait below, since feed()
            // and close() need it to wake the reader.
            std::lock_guard guard(lock_);
            // Queued data comes before the closed check, so bytes fed before close() can still be
            // read.
            if (!incoming_.empty()) {
                auto next = std::move(incoming_.front());
                incoming_.pop_front();
                co_return std::optional<Bytes>(std::move(next));
            }
            if (closed_) throw std::system_error(asio::error::operation_aborted);
        }
        auto install = [this](Continuation<std::optional<Bytes>> c) {
            std::lock_guard guard(lock_);
            // close() may have run since the check above. It would have found no reader to fail,
            // so waiting now would never end.
            if (closed_) return void(c.fail(std::system_error(asio::error::operation_aborted)));
            // There is one slot, so one read may wait at a time.
            pending_ = std::move(c);
        };
        co_return co_await suspend<std::optional<Bytes>>(std::move(install));
    }
    asio::awaitable<void> write(Bytes bytes) override {
        std::lock_guard guard(lock_);
        if (closed_ || failWrites) throw std::system_error(asio::error::broken_pipe);
        written_.insert(written_.end(), bytes.begin(), bytes.end());
        ++writes;
        co_return;
    }
    asio::awaitable<void> write(Bytes bytes, std::shared_ptr<TLSWriteAuthorization> authorization) override {
        // The bytes are recorded inside the callback, so they show up in written() just when the
        // authorization runs it.
        authorization->submitWhileAuthorized([&] {
            std::lock_guard guard(lock_);
            written_.insert(written_.end(), bytes.begin(), bytes.end());
            ++writes;
        });
        co_return;
    }
    void close() override {
        Continuation<std::optional<Bytes>> pending;
        {
            std::lock_guard guard(lock_);
            closed_ = true;
            ++closes;
            // The reader is taken out under the lock and failed after it is released, since the
            // resumed code may call back into this transport.
            pending = std::exchange(pending_, {});
        }
        pending.fail(std::system_error(asio::error::operation_aborted));
    }

    // The server's bytes, or the end of the stream with nothing.
    void feed(std::optional<Bytes> bytes) {
        Continuation<std::optional<Bytes>> pending;
        {
            std::lock_guard guard(lock_);
            if (!pending_.pending()) {
                // Without a waiting reader the item is queued, and an empty optional keeps its
                // place, so the end of the stream comes after the bytes fed before it.
                incoming_.push_back(std::move(bytes));
                return;
            }
            pending = std::exchange(pending_, {});
        }
        pending.resume(std::move(bytes));
    }
    void feed(std::string_view text) { feed(bytesOf(text)); }

    // Everything written so far, as text.
    std::string written() {
        std::lock_guard guard(lock_);
        return std::string(textOf(written_));
    }
    bool closed() {
        std::lock_guard guard(lock_);
        return closed_;
    }

    bool failWrites = false;
    std::atomic<int> writes{0};
    std::atomic<int> reads{0};  // calls of read(), answered or pending
    // Counts repeated calls too. It is changed under lock_ but is a plain int, so read it when no
    // other thread can be closing.
    int closes = 0;

private:
    std::mutex lock_;
    std::deque<std::optional<Bytes>> incoming_;
    Continuation<std::optional<Bytes>> pending_;
    Bytes written_;
    bool closed_ = false;
};

// What a request ended with.
struct Outcome {
    bool done = false;
    std::optional<Reply> reply;
    std::optional<ChannelError> error;
    std::exception_ptr other;
};

inline ChannelOptions defaultOptions() { return ChannelOptions{256, 4194304, 15, 15, 15}; }

}  // namespace qel::testing
