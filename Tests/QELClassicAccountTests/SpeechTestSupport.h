#pragma once

#include "QELActor/Actor.h"
#include "QELActor/ChannelClock.h"
#include "QELChannel/Transport.h"
#include "QELWire/Bytes.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace qel::testing {

constexpr std::uint64_t speechSecond = 1'000'000'000ull;

// A clock that moves only when told; sleepers wake in advance().
class SpeechClock : public ChannelClock {
public:
    std::uint64_t now() override { return now_; }
    asio::awaitable<void> sleep(std::uint64_t deadline) override {
        slept.push_back(deadline - now_);
        if (deadline > now_) {
            auto install = [this, deadline](Continuation<std::monostate> c) {
                sleepers_.emplace_back(deadline, std::move(c));
            };
            auto waiting = suspend<std::monostate>(std::move(install));
            co_await std::move(waiting);
        }
    }
    void advance(std::uint64_t nanoseconds) {
        now_ += nanoseconds;
        auto due = std::stable_partition(sleepers_.begin(), sleepers_.end(),
                                         [this](const auto& s) { return s.first > now_; });
        std::vector<std::pair<std::uint64_t, Continuation<std::monostate>>> woken(
            std::make_move_iterator(due), std::make_move_iterator(sleepers_.end()));
        sleepers_.erase(due, sleepers_.end());
        for (auto& [at, c] : woken) c.resume({});
    }
    // Sleepers neither woken nor cancelled.
    std::size_t sleeping() const {
        return static_cast<std::size_t>(
            std::count_if(sleepers_.begin(), sleepers_.end(), [](const auto& s) { return s.second.pending(); }));
    }

    // The length of every sleep begun, in order.
    std::vector<std::uint64_t> slept;

private:
    std::uint64_t now_ = 7'000 * speechSecond;
    std::vector<std::pair<std::uint64_t, Continuation<std::monostate>>> sleepers_;
};

// A speech host in memory. Reads take what the test fed (or wait for it);
// writes are kept one by one and may be held: a held write waits until the
// test releases it or the transport is closed. close() fails whatever is
// pending, from any thread, any number of times.
class SpeechTransport : public ChannelTransport {
public:
    asio::awaitable<std::optional<Bytes>> read() override {
        auto install = [this](Continuation<std::optional<Bytes>> c) {
            std::unique_lock guard(lock_);
            if (!incoming_.empty()) {
                auto next = std::move(incoming_.front());
                incoming_.pop_front();
                guard.unlock();
                c.resume(std::move(next));
                return;
            }
            if (closed_) {
                guard.unlock();
                c.fail(std::system_error(asio::error::operation_aborted));
                return;
            }
            reader_ = std::move(c);
        };
        auto waiting = suspend<std::optional<Bytes>>(std::move(install));
        co_return co_await std::move(waiting);
    }

    asio::awaitable<void> write(Bytes bytes) override {
        std::size_t index = 0;
        bool hold = false;
        {
            std::lock_guard guard(lock_);
            if (closed_) throw std::system_error(asio::error::broken_pipe);
            index = writes_.size();
            writes_.push_back(std::move(bytes));
            hold = std::find(holdAt_.begin(), holdAt_.end(), index) != holdAt_.end();
        }
        if (onWrite) onWrite(index);
        if (!hold) co_return;
        auto install = [this](Continuation<bool> c) {
            std::unique_lock guard(lock_);
            if (closed_) {
                guard.unlock();
                c.fail(std::system_error(asio::error::broken_pipe));
                return;
            }
            writer_ = std::move(c);
        };
        // Like a write handed to the network, a held write ignores the
        // task's cancellation: only a release or a close ends it.
        auto ignore = [](Continuation<bool>&) {};
        auto waiting = suspend<bool>(std::move(install), std::move(ignore));
        co_await std::move(waiting);
    }

    void close() override {
        Continuation<std::optional<Bytes>> reader;
        Continuation<bool> writer;
        {
            std::lock_guard guard(lock_);
            ++closes_;
            closed_ = true;
            reader = std::exchange(reader_, {});
            if (closeCutsWrites) writer = std::exchange(writer_, {});
        }
        reader.fail(std::system_error(asio::error::operation_aborted));
        writer.fail(std::system_error(asio::error::broken_pipe));
    }

    // The host's bytes; none is the end of the stream.
    void feed(std::optional<Bytes> bytes) {
        Continuation<std::optional<Bytes>> reader;
        {
            std::lock_guard guard(lock_);
            if (!reader_.pending()) {
                incoming_.push_back(std::move(bytes));
                return;
            }
            reader = std::exchange(reader_, {});
        }
        reader.resume(std::move(bytes));
    }
    void feed(std::string_view text) { feed(bytesOf(text)); }

    // Holds the write with this index (0 is the first) until released.
    void holdWrite(std::size_t index) {
        std::lock_guard guard(lock_);
        holdAt_.push_back(index);
    }
    // Lets a held write return.
    void releaseWrite() {
        Continuation<bool> writer;
        {
            std::lock_guard guard(lock_);
            writer = std::exchange(writer_, {});
        }
        writer.resume(true);
    }
    // Makes a held write fail as a dropped connection would.
    void dropWrite() {
        Continuation<bool> writer;
        {
            std::lock_guard guard(lock_);
            writer = std::exchange(writer_, {});
        }
        writer.fail(std::system_error(asio::error::connection_reset));
    }

    std::vector<Bytes> writes() {
        std::lock_guard guard(lock_);
        return writes_;
    }
    int closes() {
        std::lock_guard guard(lock_);
        return closes_;
    }
    bool closed() { return closes() > 0; }

    // false: a held write stays in flight after close() until released.
    bool closeCutsWrites = true;
    // Called after each write is kept, with its index, on the writer's thread.
    std::function<void(std::size_t)> onWrite;

private:
    std::mutex lock_;
    std::deque<std::optional<Bytes>> incoming_;
    Continuation<std::optional<Bytes>> reader_;
    Continuation<bool> writer_;
    std::vector<Bytes> writes_;
    std::vector<std::size_t> holdAt_;
    int closes_ = 0;
    bool closed_ = false;
};

// The end of one coroutine run in the background of a test.
template <class T>
struct Finished {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

// Spawns `work` on `io` under `signal` (which the test may emit to cancel
// it) and records how it ended.
template <class T>
std::shared_ptr<Finished<T>> start(asio::io_context& io, asio::cancellation_signal& signal, asio::awaitable<T> work) {
    auto finished = std::make_shared<Finished<T>>();
    asio::co_spawn(io, std::move(work),
                   asio::bind_cancellation_slot(signal.slot(), [finished](std::exception_ptr e, T value) {
                       finished->done = true;
                       finished->error = e;
                       if (!e) finished->value = std::move(value);
                   }));
    return finished;
}

// Runs what is ready on `io` until nothing more is (suspended coroutines
// keep the context busy, so it never runs out of work by itself).
inline void settle(asio::io_context& io) {
    io.restart();
    while (io.poll() > 0) {
    }
}

// Rethrows what ended a run as `E`, or fails the test.
template <class E, class T>
std::optional<E> errorOf(const Finished<T>& finished) {
    if (!finished.error) return std::nullopt;
    try {
        std::rethrow_exception(finished.error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

inline bool cancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

// A complete answer of the host, length-framed.
inline std::string speechAnswer(int status, std::string_view type, std::string_view body) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    text += body;
    return text;
}

// The smallest answer body the speaking client takes for a wave file: a
// RIFF/WAVE head and a little filler.
inline std::string speechWave() {
    std::string out = "RIFF";
    out += std::string(4, '\x01');
    out += "WAVEfmt ";
    out.resize(60, '\x01');
    return out;
}

}  // namespace qel::testing
