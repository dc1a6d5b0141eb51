/*
 * Drives a WriteQueue against a sink that holds each write, so a test can look at the queue
 * between two steps. start() spawns the writer, push() hands it frames, and poll() runs it until
 * it waits in the sink; sink.release() followed by poll() lets that write finish and the next
 * begin. The coroutines run only inside poll(), so the checks depend on no timing.
 */
#include "WriteQueue.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace qel::stand {
namespace {

// A socket that takes each write only when the test says so.
class HeldSink final : public ByteSink {
public:
    // The timer does not run out on its own, so a write ends through release(). That cancels only
    // a wait already begun: poll() must have brought the writer there first.
    explicit HeldSink(asio::io_context& io) : gate_(io) { gate_.expires_at(asio::steady_timer::time_point::max()); }

    asio::awaitable<void> write(asio::const_buffer bytes) override {
        writes.emplace_back(static_cast<const char*>(bytes.data()), bytes.size());
        asio::error_code released;
        // The cancel lands in released instead of being thrown, so a released write returns
        // normally unless fail is set.
        co_await gate_.async_wait(asio::redirect_error(asio::use_awaitable, released));
        if (fail) throw std::system_error(asio::error::connection_reset);
    }
    // Completes the write that waits.
    void release() { gate_.cancel(); }

    std::vector<std::string> writes;
    bool fail = false;

private:
    asio::steady_timer gate_;
};

class WriteQueueTest : public ::testing::Test {
protected:
    void start(std::size_t bound) {
        queue.emplace(io.get_executor(), sink, bound);
        asio::co_spawn(io, [this]() { return queue->run(); }, [this](std::exception_ptr) { ended = true; });
        poll();
    }

    // Runs whatever is ready (a context that ran out of work must be restarted).
    void poll() {
        io.restart();
        io.poll();
    }

    // Starts a wait on the queue; the result lands in `into`.
    void await(asio::awaitable<bool> (WriteQueue::*wait)(), std::optional<bool>& into) {
        asio::co_spawn(
            io, [this, wait]() { return (*queue.*wait)(); }, [&into](std::exception_ptr, bool r) { into = r; });
    }

    // A queue of bound 1000 whose writer holds "first\n" with "second\n"
    // queued behind it, and a wait on `drained` and on `flushed` started.
    void startWithTwoWaits() {
        start(1000);
        queue->push("first\n");
        poll();
        queue->push("second\n");
        await(&WriteQueue::drained, drained);
        await(&WriteQueue::flushed, flushed);
        poll();
    }

    asio::io_context io;
    HeldSink sink{io};
    std::optional<WriteQueue> queue;
    bool ended = false;
    std::optional<bool> drained;
    std::optional<bool> flushed;
};

TEST_F(WriteQueueTest, AFrameThatWouldPassTheBoundStopsTheQueue) {
    start(1000);
    ASSERT_TRUE(queue->push(std::string(100, 'a')));
    poll();
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(queue->inFlight(), 100u);
    // The 100 bytes in flight do not count: ten frames of 100 fill the bound of 1000 exactly, and
    // one byte more is refused.
    for (int k = 0; k < 10; ++k) EXPECT_TRUE(queue->push(std::string(100, 'b')));
    EXPECT_EQ(queue->waiting(), 1000u);
    EXPECT_FALSE(queue->push("c"));
    EXPECT_TRUE(queue->overrun());
    EXPECT_TRUE(queue->stopped());
    EXPECT_EQ(queue->waiting(), 0u);
    EXPECT_FALSE(queue->push("d"));
    sink.release();
    poll();
    EXPECT_TRUE(ended);
    EXPECT_EQ(sink.writes.size(), 1u);
}

TEST_F(WriteQueueTest, AFrameLargerThanTheBoundGoesOutWhenNothingWaits) {
    start(100);
    ASSERT_TRUE(queue->push(std::string(10000, 'a')));
    poll();
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0].size(), 10000u);
    // One more may wait behind it; a third would pass the bound.
    EXPECT_TRUE(queue->push(std::string(10000, 'b')));
    EXPECT_FALSE(queue->push(std::string(10, 'c')));
    EXPECT_TRUE(queue->overrun());
}

TEST_F(WriteQueueTest, DrainedResumesOnceTheWriterTookEverythingAndFlushedOnceItIsWritten) {
    startWithTwoWaits();
    // This tests for an empty optional: the wait has not come back at all, which differs from
    // coming back with false.
    EXPECT_FALSE(drained);
    EXPECT_FALSE(flushed);
    // The writer now takes the second frame. Nothing waits any more, so drained resumes, but that
    // frame is in flight and holds flushed back.
    sink.release();
    poll();
    ASSERT_EQ(sink.writes, (std::vector<std::string>{"first\n", "second\n"}));
    EXPECT_EQ(drained, true);
    EXPECT_FALSE(flushed);
    sink.release();
    poll();
    EXPECT_EQ(flushed, true);
    EXPECT_FALSE(ended);
}

TEST_F(WriteQueueTest, StopEndsEveryWaitWithFalse) {
    startWithTwoWaits();
    queue->stop();
    poll();
    EXPECT_EQ(drained, false);
    EXPECT_EQ(flushed, false);
    EXPECT_FALSE(queue->overrun());
    EXPECT_FALSE(queue->push("third\n"));
    // The waits ended while the first write was still held; once it is let go the writer ends
    // without sending the second frame.
    sink.release();
    poll();
    EXPECT_TRUE(ended);
    EXPECT_EQ(sink.writes.size(), 1u);
}

TEST_F(WriteQueueTest, AFailedWriteStopsTheQueue) {
    start(1000);
    sink.fail = true;
    queue->push("first\n");
    poll();
    queue->push("second\n");
    sink.release();
    poll();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(queue->stopped());
    EXPECT_FALSE(queue->overrun());
    // A wait begun after the stop does not hang but gives false.
    await(&WriteQueue::drained, drained);
    poll();
    EXPECT_EQ(drained, false);
}

TEST_F(WriteQueueTest, SmallFramesAreJoinedInOrderAndALargeOneGoesAlone) {
    start(1 << 20);
    queue->push("0");
    // The writer takes "0" here, so the later frames gather behind a held write: 5 + 70000 + 1 =
    // 70006 bytes, under the bound of 1048576.
    poll();
    for (const char* f : {"1", "2", "3", "4", "5"}) queue->push(f);
    const std::string large(70000, 'L');
    queue->push(large);
    queue->push("6");
    for (int k = 0; k < 4; ++k) {
        sink.release();
        poll();
    }
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"0", "12345", large, "6"}));
}

}  // namespace
}  // namespace qel::stand
