#pragma once

// The pieces every actor of the program is built from.
//
// An actor owns an `asio::strand<asio::any_io_executor> strand_`; its state
// is touched only on that strand. Each public operation is an awaitable that
// hops onto the strand by spawning on it (`onStrand`), so callers keep their
// own executor. A caller that has to wait for something the actor decides
// later is parked with `suspend`, which hands the actor a `Continuation` to
// resume exactly once. Background work is started with `BackgroundTask::spawn`
// on the strand and stopped with `cancel()`; it holds the actor weakly and
// returns when the actor is gone. Timers carry a generation number (a request
// number, a write serial) so that a stale timer does nothing when it fires.
// Clocks come in through an interface so tests can move time.
//
// g++ 12 destroys a class-type temporary twice when it is an argument inside
// a co_await expression (a lambda, a string built in place, an executor):
// bind such arguments to a named local first and pass it with std::move.

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qel {

// Resumes one suspended coroutine exactly once, from any thread; every later
// resume or fail does nothing and returns false. Copies share one state.
template <class T>
class Continuation {
public:
    struct State {
        std::atomic<bool> done{false};
        std::function<void(std::exception_ptr, T)> complete;
    };

    Continuation() = default;
    explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}

    bool resume(T value) const { return finish(nullptr, std::move(value)); }
    bool fail(std::exception_ptr error) const { return finish(std::move(error), T{}); }
    template <class E>
        requires(!std::is_same_v<std::decay_t<E>, std::exception_ptr>)
    bool fail(E error) const {
        return fail(std::make_exception_ptr(std::move(error)));
    }

    explicit operator bool() const { return state_ != nullptr; }
    bool pending() const { return state_ && !state_->done.load(); }
    bool sameAs(const Continuation& other) const { return state_ == other.state_; }

private:
    bool finish(std::exception_ptr error, T value) const {
        if (!state_ || state_->done.exchange(true)) return false;
        auto complete = std::move(state_->complete);
        state_->complete = nullptr;
        if (complete) complete(std::move(error), std::move(value));
        return true;
    }
    std::shared_ptr<State> state_;
};

// Parks the calling coroutine until the Continuation given to `install` is
// resumed or failed. `install` runs at once, on the caller's thread. When
// the caller's task is cancelled, `onCancel` gets the continuation (and by
// default it fails with asio::error::operation_aborted). The result is always
// delivered through the caller's executor.
template <class T, class Install, class OnCancel>
asio::awaitable<T> suspend(Install install, OnCancel onCancel) {
    auto initiation = [install = std::move(install), onCancel = std::move(onCancel)](auto handler) mutable {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto executor = asio::get_associated_executor(handler);
            auto shared = std::make_shared<Handler>(std::move(handler));
            auto state = std::make_shared<typename Continuation<T>::State>();
            state->complete = [shared, executor](std::exception_ptr error, T value) mutable {
                asio::post(executor, [shared, error, value = std::move(value)]() mutable {
                    (*shared)(error, std::move(value));
                });
            };
            Continuation<T> continuation(state);
            if (slot.is_connected()) {
                slot.assign([continuation, onCancel](asio::cancellation_type type) mutable {
                    if (type != asio::cancellation_type::none) onCancel(continuation);
                });
            }
            install(continuation);
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, T)>(
        std::move(initiation), asio::use_awaitable);
}

template <class T, class Install>
asio::awaitable<T> suspend(Install install) {
    auto onCancel = [](Continuation<T>& c) { c.fail(std::system_error(asio::error::operation_aborted)); };
    return suspend<T>(std::move(install), std::move(onCancel));
}

// A coroutine spawned once on an executor with its own cancellation signal.
// cancel() must run on that executor (the actor's strand). An exception that
// escapes the coroutine goes to `onError`.
class BackgroundTask {
public:
    BackgroundTask() = default;

    template <class Executor, class Body, class OnError>
    static BackgroundTask spawn(const Executor& executor, Body body, OnError onError) {
        BackgroundTask task;
        task.signal_ = std::make_shared<asio::cancellation_signal>();
        auto signal = task.signal_;
        asio::co_spawn(
            executor,
            [signal, body = std::move(body)]() mutable -> asio::awaitable<void> { co_await body(); },
            asio::bind_cancellation_slot(signal->slot(),
                                         [signal, onError = std::move(onError)](std::exception_ptr error) mutable {
                                             if (error) onError(error);
                                         }));
        return task;
    }
    template <class Executor, class Body>
    static BackgroundTask spawn(const Executor& executor, Body body) {
        return spawn(executor, std::move(body), [](std::exception_ptr) {});
    }

    bool running() const { return signal_ != nullptr; }
    void cancel() {
        if (signal_) signal_->emit(asio::cancellation_type::terminal);
        signal_.reset();
    }

private:
    std::shared_ptr<asio::cancellation_signal> signal_;
};

namespace detail {
template <class T>
struct HopSignature {
    using type = void(std::exception_ptr, T);
};
template <>
struct HopSignature<void> {
    using type = void(std::exception_ptr);
};
}  // namespace detail

// Runs `body` on `strand` and gives its result to the caller on the caller's
// own executor. The caller's cancellation reaches the body on the strand:
// the caller may run on another thread, and a cancellation signal is not
// safe to emit while the operations it reaches run elsewhere.
template <class Strand, class Body>
auto onStrand(const Strand& strand, Body body) {
    using T = typename std::invoke_result_t<Body&>::value_type;
    using Signature = typename detail::HopSignature<T>::type;
    auto initiation = [strand](auto handler, Body work) {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto executor = asio::get_associated_executor(handler);
        // Owned by both ends: the body's frames point into it until they end.
        auto signal = std::make_shared<asio::cancellation_signal>();
        if (slot.is_connected()) {
            slot.assign([strand, signal](asio::cancellation_type type) {
                asio::dispatch(strand, [signal, type] { signal->emit(type); });
            });
        }
        auto shared = std::make_shared<Handler>(std::move(handler));
        if constexpr (std::is_void_v<T>) {
            asio::co_spawn(strand, std::move(work),
                           asio::bind_cancellation_slot(signal->slot(), [signal, shared, executor](
                                                                            std::exception_ptr error) mutable {
                               asio::post(executor, [shared, error]() mutable { (*shared)(error); });
                           }));
        } else {
            asio::co_spawn(strand, std::move(work),
                           asio::bind_cancellation_slot(signal->slot(), [signal, shared, executor](
                                                                            std::exception_ptr error, T value) mutable {
                               asio::post(executor, [shared, error, value = std::move(value)]() mutable {
                                   (*shared)(error, std::move(value));
                               });
                           }));
        }
    };
    return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(std::move(initiation),
                                                                           asio::use_awaitable, std::move(body));
}

}  // namespace qel
