/*
 * Races an operation on a transport against a deadline, checking which of the two wins and whether
 * the transport is left open or closed. Time stands still until a test advances the manual clock,
 * and coroutines progress when drive runs the io_context, so each test sets the exact order of
 * events. A value in time leaves the pipe open; a timeout, an error of the operation or a cancel
 * closes it. Where a test checks that no sleeper remains on the clock, it proves that the watcher
 * ended with the operation.
 */
#include "WireTestSupport.h"

#include "ManualClock.h"
#include "QELClassicAccount/Calls/Wire/VoiceDeadline.h"
#include "QELClassicAccount/Calls/Wire/VoiceWireError.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/io_context.hpp>

namespace qel {
namespace {

using testing::ManualClock;
using testing::Pipe;
using testing::drive;
using testing::spawn;

constexpr std::uint64_t second = 1'000'000'000ULL;

// A null error, another code and a foreign exception type all give false, so an operation that
// succeeded or has not finished does not count as timed out.
bool timedOut(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const VoiceWireError& e) {
        return e.code() == VoiceWireError::Code::timedOut;
    } catch (...) {
    }
    return false;
}

class Deadline : public ::testing::Test {
protected:
    asio::io_context io;
    ManualClock clock;
    std::shared_ptr<Pipe> pipe = Pipe::make();
    std::shared_ptr<Pipe::End> end = pipe->end(0);

    // A read of the pipe bounded by `deadline`.
    asio::awaitable<std::optional<Bytes>> boundedRead(std::uint64_t deadline) {
        // The lambda takes its own copy of the shared pointer, so the end it reads from lives as
        // long as the lambda does.
        auto transport = end;
        auto op = withVoiceDeadline<std::optional<Bytes>>(clock, deadline, end, [transport] { return transport->read(); });
        co_return co_await std::move(op);
    }
};

TEST_F(Deadline, AValueBeforeTheDeadlineComesBackAndLeavesTheTransportOpen) {
    pipe->deliver(0, Bytes{1, 2});
    auto outcome = spawn(io, boundedRead(clock.now() + 5 * second));
    drive(io);
    ASSERT_TRUE(outcome->value);
    EXPECT_EQ(**outcome->value, (Bytes{1, 2}));
    EXPECT_FALSE(pipe->closed_);
    EXPECT_EQ(clock.sleeping(), 0u);
}

TEST_F(Deadline, APassedDeadlineTimesOutEvenAnOperationThatFinishesAtOnce) {
    pipe->deliver(0, Bytes{1});
    // The deadline equals the current time, which already counts as passed, even though a byte is
    // waiting to be read.
    auto outcome = spawn(io, boundedRead(clock.now()));
    drive(io);
    EXPECT_TRUE(timedOut(outcome->error));
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Deadline, AValueThatArrivesAtTheDeadlineIsDropped) {
    const std::uint64_t deadline = clock.now() + second;
    auto late = [this, deadline]() -> asio::awaitable<int> {
        auto op = withVoiceDeadline<int>(clock, deadline, end, [this]() -> asio::awaitable<int> {
            clock.advance(second);  // the moment passes while the operation works
            co_return 7;
        });
        co_return co_await std::move(op);
    };
    // The lambda's captures live in the lambda object and not in the coroutine frame, so late has
    // to stay in scope until drive has finished the coroutine.
    auto outcome = spawn(io, late());
    drive(io);
    EXPECT_TRUE(timedOut(outcome->error));
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Deadline, TheWatcherClosesTheTransportWhenTheTimeIsUp) {
    auto outcome = spawn(io, boundedRead(clock.now() + 2 * second));
    drive(io);
    EXPECT_FALSE(outcome->done);
    // One unit before the deadline the read must still be waiting; the last unit ends it.
    clock.advance(2 * second - 1);
    drive(io);
    EXPECT_FALSE(outcome->done);
    clock.advance(1);
    drive(io);
    EXPECT_TRUE(timedOut(outcome->error));
    EXPECT_TRUE(pipe->closed_);
}

TEST_F(Deadline, AnOperationsOwnErrorSurfacesUnchangedAndClosesTheTransport) {
    auto failing = [this]() -> asio::awaitable<void> {
        auto op = withVoiceDeadline<void>(clock, clock.now() + second, end, []() -> asio::awaitable<void> {
            throw VoiceWireError(VoiceWireError::Code::invalidFrame);
            // Never reached, but it makes the lambda a coroutine, so the error arrives through the
            // awaited result and is not thrown by the call itself.
            co_return;
        });
        co_await std::move(op);
    };
    auto outcome = spawn(io, failing());
    drive(io);
    ASSERT_TRUE(outcome->error);
    EXPECT_TRUE(outcome->failedWith<VoiceWireError>());
    EXPECT_FALSE(timedOut(outcome->error));
    EXPECT_TRUE(pipe->closed_);
    EXPECT_EQ(clock.sleeping(), 0u);
}

TEST_F(Deadline, CancellingTheCallerClosesTheTransportAtOnce) {
    asio::cancellation_signal cancel;
    bool done = false;
    std::exception_ptr error;
    asio::co_spawn(io, boundedRead(clock.now() + 60 * second),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e, std::optional<Bytes>) {
                       done = true;
                       error = e;
                   }));
    drive(io);
    EXPECT_FALSE(done);
    cancel.emit(asio::cancellation_type::terminal);
    // Checked before the next drive: the close has to happen inside emit, without waiting for the
    // io_context to run again.
    EXPECT_TRUE(pipe->closed_);
    drive(io);
    EXPECT_TRUE(done);
    EXPECT_TRUE(error);
    EXPECT_EQ(clock.sleeping(), 0u);
}

}  // namespace
}  // namespace qel
