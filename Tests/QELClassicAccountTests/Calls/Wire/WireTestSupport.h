#pragma once

#include "QELActor/Actor.h"
#include "QELBundleVerifier/BundleVerifier.h"
#include "QELChannel/Transport.h"
#include "QELClassicAccount/Calls/Identity/VoiceVaultIdentity.h"
#include "QELClassicAccount/Lan/LanWire.h"
#include "QELLetters/Persona.h"
#include "QELWire/Bytes.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace qel::testing {

// An in-memory byte pipe between two ends that reads like a stream socket:
// a read takes everything queued when it runs, across write boundaries, up
// to readSize bytes. Closing either end closes the whole pipe: bytes already
// queued can still be read, then reads end; held and later writes fail.
// Writes can be held back (they wait until released) to build up
// outstanding output. A direct write (writeFrom) is copied into the pipe,
// joining the direct writes queued before it, and reads the same.
class Pipe : public std::enable_shared_from_this<Pipe> {
public:
    class End : public ChannelTransport, public LanDirectWrite {
    public:
        End(std::shared_ptr<Pipe> pipe, int side) : pipe_(std::move(pipe)), side_(side) {}
        // Waits until bytes are queued (or the pipe closes), then takes what
        // is queued by then, as a socket read after readiness would.
        asio::awaitable<std::optional<Bytes>> read() override {
            auto pipe = pipe_;
            const int side = side_;
            for (;;) {
                if (!pipe->inbox_[side].empty()) co_return pipe->take(side);
                if (pipe->closed_) co_return std::nullopt;
                auto install = [pipe, side](Continuation<bool> c) { pipe->reader_[side] = c; };
                auto waiting = suspend<bool>(std::move(install));
                co_await std::move(waiting);
            }
        }
        asio::awaitable<void> write(Bytes bytes) override {
            auto pipe = pipe_;
            if (pipe->closed_) throw std::system_error(std::make_error_code(std::errc::broken_pipe));
            if (pipe->hold_[side_]) {
                auto install = [pipe](Continuation<bool> c) { pipe->held_.push_back(c); };
                auto waiting = suspend<bool>(std::move(install));
                co_await std::move(waiting);
                if (pipe->closed_) throw std::system_error(std::make_error_code(std::errc::broken_pipe));
            }
            if (pipe->failNext_[side_]) {
                pipe->failNext_[side_] = false;
                throw std::runtime_error("write refused");
            }
            if (pipe->recording_) pipe->written_[side_].insert(pipe->written_[side_].end(), bytes.begin(), bytes.end());
            ++pipe->writes_[side_];
            if (pipe->tap_) pipe->tap_(side_, bytes);
            pipe->deliver(1 - side_, std::move(bytes));
        }
        asio::awaitable<void> writeFrom(ByteView bytes) override {
            auto pipe = pipe_;
            if (pipe->closed_) throw std::system_error(std::make_error_code(std::errc::broken_pipe));
            if (pipe->hold_[side_]) {
                auto install = [pipe](Continuation<bool> c) { pipe->held_.push_back(c); };
                auto waiting = suspend<bool>(std::move(install));
                co_await std::move(waiting);
                if (pipe->closed_) throw std::system_error(std::make_error_code(std::errc::broken_pipe));
            }
            if (pipe->failNext_[side_]) {
                pipe->failNext_[side_] = false;
                throw std::runtime_error("write refused");
            }
            if (pipe->recording_) pipe->written_[side_].insert(pipe->written_[side_].end(), bytes.begin(), bytes.end());
            ++pipe->writes_[side_];
            if (pipe->tap_) pipe->tap_(side_, Bytes(bytes.begin(), bytes.end()));
            pipe->deliverFrom(1 - side_, bytes);
        }
        void close() override {
            ++pipe_->closes_[side_];
            pipe_->closeAll();
        }

    private:
        std::shared_ptr<Pipe> pipe_;
        int side_;
    };

    static constexpr std::size_t readSize = 4096;

    static std::shared_ptr<Pipe> make() { return std::shared_ptr<Pipe>(new Pipe()); }

    std::shared_ptr<End> end(int side) { return std::make_shared<End>(shared_from_this(), side); }

    // Puts bytes into the inbox of `side` as if the other end wrote them.
    void deliver(int side, Bytes bytes) {
        if (closed_) return;
        if (bytes.empty()) return;
        inbox_[side].push_back(Queued{std::move(bytes), 0, false});
        wake(side);
    }
    // The same as a copy that joins the direct writes queued just before.
    void deliverFrom(int side, ByteView bytes) {
        if (closed_ || bytes.empty()) return;
        auto& inbox = inbox_[side];
        if (inbox.empty() || !inbox.back().joined) {
            Queued fresh;
            fresh.bytes.swap(spare_[side]);
            fresh.bytes.clear();
            fresh.joined = true;
            inbox.push_back(std::move(fresh));
        }
        Queued& back = inbox.back();
        // What was read of a long run goes, so that it stays bounded.
        if (back.at > joinedKeep && back.at > back.bytes.size() / 2) {
            back.bytes.erase(back.bytes.begin(), back.bytes.begin() + static_cast<std::ptrdiff_t>(back.at));
            back.at = 0;
        }
        back.bytes.insert(back.bytes.end(), bytes.begin(), bytes.end());
        wake(side);
    }
    void closeAll() {
        if (closed_) return;
        closed_ = true;
        wake(0);
        wake(1);
        releaseWrites();
    }
    // Puts one chunk into the inbox of `side` as it is, for a read of any
    // size: that read takes it alone.
    void deliverWhole(int side, Bytes bytes) {
        inbox_[side].push_back(Queued{std::move(bytes), 0, true});
        wake(side);
    }
    void holdWrites(int side, bool hold) { hold_[side] = hold; }
    void releaseWrites() {
        auto held = std::move(held_);
        held_.clear();
        for (auto& c : held) c.resume(true);
    }
    std::size_t heldWrites() const { return held_.size(); }

    // Sees (and may not change) every write of either side.
    std::function<void(int side, const Bytes&)> tap_;

    bool closed_ = false;
    // Whether every side's writes are kept in written_ (a pipe that carries
    // a long stream and is never inspected turns this off).
    bool recording_ = true;
    // The next write of that side fails (without closing the pipe).
    bool failNext_[2] = {false, false};
    Bytes written_[2];
    int writes_[2] = {0, 0};
    int closes_[2] = {0, 0};

private:
    // Bytes one write queued (or a run of direct writes, `joined`), `at` of
    // them already read; a whole chunk is read alone and as it is.
    struct Queued {
        Bytes bytes;
        std::size_t at = 0;
        bool whole = false;
        bool joined = false;
    };

    static constexpr std::size_t joinedKeep = 65536;

    Pipe() = default;

    void wake(int side) {
        if (!reader_[side].pending()) return;
        auto reader = reader_[side];
        reader_[side] = {};
        reader.resume(true);
    }

    // One read of `side`'s inbox: everything queued up to readSize bytes,
    // across write boundaries, or one whole chunk.
    Bytes take(int side) {
        auto& inbox = inbox_[side];
        Queued& front = inbox.front();
        if (front.whole || (!front.joined && front.at == 0 && front.bytes.size() <= readSize && inbox.size() == 1)) {
            Bytes chunk = std::move(front.bytes);
            inbox.pop_front();
            return chunk;
        }
        Bytes chunk;
        chunk.reserve(readSize);
        while (!inbox.empty() && !inbox.front().whole && chunk.size() < readSize) {
            Queued& next = inbox.front();
            const std::size_t n = std::min(readSize - chunk.size(), next.bytes.size() - next.at);
            const auto from = next.bytes.begin() + static_cast<std::ptrdiff_t>(next.at);
            chunk.insert(chunk.end(), from, from + static_cast<std::ptrdiff_t>(n));
            next.at += n;
            if (next.at == next.bytes.size()) {
                // A run's buffer takes the next run.
                if (next.joined) spare_[side].swap(next.bytes);
                inbox.pop_front();
            }
        }
        return chunk;
    }

    std::deque<Queued> inbox_[2];
    Bytes spare_[2];
    Continuation<bool> reader_[2];
    bool hold_[2] = {false, false};
    std::vector<Continuation<bool>> held_;
};

// The result of a coroutine spawned on a test context.
template <class T>
struct Outcome {
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;

    template <class E>
    bool failedWith() const {
        if (!error) return false;
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

template <class T>
std::shared_ptr<Outcome<T>> spawn(asio::io_context& io, asio::awaitable<T> work) {
    auto outcome = std::make_shared<Outcome<T>>();
    asio::co_spawn(io, std::move(work), [outcome](std::exception_ptr e, T value) {
        outcome->done = true;
        outcome->error = e;
        if (!e) outcome->value = std::move(value);
    });
    return outcome;
}

inline std::shared_ptr<Outcome<bool>> spawn(asio::io_context& io, asio::awaitable<void> work) {
    auto outcome = std::make_shared<Outcome<bool>>();
    asio::co_spawn(io, std::move(work), [outcome](std::exception_ptr e) {
        outcome->done = true;
        outcome->error = e;
        if (!e) outcome->value = true;
    });
    return outcome;
}

// Runs everything that is ready; pending coroutines keep the context's
// work count up, so it is polled until nothing more runs.
inline void drive(asio::io_context& io) {
    for (;;) {
        io.restart();
        if (io.poll() == 0) return;
    }
}

// One persona: its vault plaintext and its verified bundle.
struct TestPersona {
    Bytes vault;
    VerifiedBundle bundle;

    static TestPersona fresh(std::string_view login) {
        TestPersona p;
        p.vault = Persona::newClassicVault(login, 1'700'000'000ULL);
        Persona persona(p.vault);
        p.bundle = persona.bundle(1'700'000'000ULL);
        return p;
    }
};

}  // namespace qel::testing
