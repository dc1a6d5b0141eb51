// The hop onto an actor's strand: results and errors come back on the
// caller's executor, and a cancellation made on the caller's thread reaches
// the body on the strand's thread, never on the caller's.
#include "QELActor/Actor.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace qel {
namespace {

// An actor's strand on a thread of its own.
class RuntimeThread {
    // Members are built in the order declared: the thread runs io_, so io_ and its work guard must
    // exist before it starts. Without the guard, run() could find nothing to do and return at
    // once.
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;

public:
    RuntimeThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    ~RuntimeThread() {
        // The guard goes first, since run() cannot return while it is held and join() would then
        // wait for ever.
        work_.reset();
        thread_.join();
    }
    asio::strand<asio::io_context::executor_type> strand{io_.get_executor()};
};

// Drives io on the calling thread until done() holds or 20 seconds have passed. The slices are
// short because done() may depend on a flag set by another thread, which would not wake io.
// restart() is needed as a context that has run out of work stays stopped. ASSERT_TRUE returns
// from this helper only, not from the test that called it.
template <class Done>
void runUntil(asio::io_context& io, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(done());
}

TEST(StrandHop, ResultsAndErrorsComeBackOnTheCallersThread) {
    RuntimeThread runtime;
    asio::io_context caller;
    const std::thread::id callerThread = std::this_thread::get_id();
    // A copy of a strand still refers to the same strand, so running_in_this_thread() gives the
    // right answer on it.
    auto strand = runtime.strand;

    std::optional<int> value;
    bool failed = false;
    bool voidDone = false;
    // Starts true and can only fall, so one body run off the strand is remembered. It is atomic
    // because the bodies write it on the runtime's thread.
    std::atomic<bool> bodyOnStrand{true};
    asio::co_spawn(
        caller,
        [&]() -> asio::awaitable<void> {
            auto hop = onStrand(strand, [&]() -> asio::awaitable<int> {
                if (!strand.running_in_this_thread()) bodyOnStrand = false;
                co_return 41 + 1;
            });
            value = co_await std::move(hop);
            EXPECT_EQ(std::this_thread::get_id(), callerThread);
            try {
                auto throwing = onStrand(strand, [&]() -> asio::awaitable<int> {
                    throw std::runtime_error("refused");
                    // Never reached, but it makes the lambda a coroutine: the exception is then
                    // thrown inside the awaited body and not by the call that creates it.
                    co_return 0;
                });
                co_await std::move(throwing);
            } catch (const std::runtime_error& e) {
                failed = std::string(e.what()) == "refused";
            }
            EXPECT_EQ(std::this_thread::get_id(), callerThread);
            auto plain = onStrand(strand, [&]() -> asio::awaitable<void> {
                if (!strand.running_in_this_thread()) bodyOnStrand = false;
                co_return;
            });
            co_await std::move(plain);
            // Set last, so once runUntil sees it, `value` and `failed` are final.
            voidDone = std::this_thread::get_id() == callerThread;
        },
        [](std::exception_ptr e) { ASSERT_FALSE(e); });
    runUntil(caller, [&] { return voidDone; });
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(failed);
    EXPECT_TRUE(bodyOnStrand);
}

TEST(StrandHop, CancellingOnTheCallersThreadReachesTheBodyOnTheStrand) {
    RuntimeThread runtime;
    asio::io_context caller;
    auto strand = runtime.strand;

    std::atomic<bool> parked{false};
    // -1 means the cancel handler has not run, 0 that it ran off the strand, and 1 that it ran on
    // it.
    std::atomic<int> cancelledOnStrand{-1};
    bool ended = false;
    bool aborted = false;
    asio::cancellation_signal signal;
    asio::co_spawn(
        caller,
        [&]() -> asio::awaitable<void> {
            auto hop = onStrand(strand, [&]() -> asio::awaitable<int> {
                // The continuation is not kept, so only the cancel handler can end this wait.
                auto install = [&](Continuation<int>) { parked = true; };
                auto onCancel = [&](Continuation<int>& c) {
                    cancelledOnStrand = strand.running_in_this_thread() ? 1 : 0;
                    // Ends the wait with an error, which leaves the body, crosses the hop and is
                    // caught on the caller's side as `aborted`.
                    c.fail(std::system_error(asio::error::operation_aborted));
                };
                auto wait = suspend<int>(install, onCancel);
                co_return co_await std::move(wait);
            });
            try {
                co_await std::move(hop);
            } catch (const std::system_error& e) {
                aborted = e.code() == asio::error::operation_aborted;
            }
        },
        asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr) { ended = true; }));
    // Holds the signal back until the body has begun its wait on the strand.
    runUntil(caller, [&] { return parked.load(); });
    // Emitted between two runs of `caller`, on the thread that runs it, so no handler of that
    // context is using the signal at the same time.
    signal.emit(asio::cancellation_type::terminal);  // the caller's thread
    runUntil(caller, [&] { return ended; });
    EXPECT_EQ(cancelledOnStrand.load(), 1);
    EXPECT_TRUE(aborted);
}

}  // namespace
}  // namespace qel
