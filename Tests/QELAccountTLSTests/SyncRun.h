#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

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

}  // namespace qel::testing
