#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <exception>
#include <optional>
#include <utility>

#include <chrono>
#include <future>

namespace qel::testing {

// Runs one coroutine on `io` until it finishes and gives its result (or
// rethrows its error). Other work on `io` keeps running meanwhile.
template <class F>
auto runToEnd(asio::io_context& io, F f) {
    // A context that ran out of work has stopped and runs nothing until restarted.
    io.restart();
    auto done = asio::co_spawn(io, std::move(f), asio::use_future);
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (io.stopped()) io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    return done.get();
}

// Runs one coroutine on `io` and then everything else queued there, until the
// context runs out of work; gives the coroutine's result or rethrows its error.
template <class T>
T runAll(asio::io_context& io, asio::awaitable<T> work) {
    std::exception_ptr failure;
    std::optional<T> result;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr e, T value) {
        failure = e;
        if (!e) result = std::move(value);
    });
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

inline void runAll(asio::io_context& io, asio::awaitable<void> work) {
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) { failure = e; });
    io.restart();
    io.run();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qel::testing
