/*
 * Checks the stream that carries core events to a reader: how many unread events it keeps, how a
 * waiting reader is served, and what finishing the stream or cancelling a read does. The events
 * are alerts whose count acts as a serial number, so one integer tells which event a read
 * returned.
 */
#include "QELMessaging/core/CoreEventStream.h"

#include "SyncRun.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>

namespace qel {
namespace {

CoreEvent alert(std::int64_t n) { return CoreEvent{CoreEvent::Alert{"alert", n}}; }

// Counts used by the tests are positive, which leaves -1 free for the end of the stream and -2 for
// an event that is not an alert.
std::int64_t countOf(const std::optional<CoreEvent>& event) {
    if (!event) return -1;
    const auto* a = std::get_if<CoreEvent::Alert>(&event->value);
    return a ? a->count : -2;
}

class CoreEventStreamTest : public ::testing::Test {
protected:
    void drain() {
        io.restart();
        io.poll();
    }
    // Meant for a stream that has an event kept or is finished; otherwise the read has nothing to
    // wake it.
    std::int64_t read() {
        return countOf(testing::runToEnd(io, [this]() { return stream.next(); }));
    }
    void TearDown() override {
        stream.finish();
        drain();
    }

    asio::io_context io;
    CoreEventStream stream;
};

TEST_F(CoreEventStreamTest, UnreadEventsKeepTheNewest256InOrder) {
    // 300 events into 256 places drop the oldest 44, so reading starts at 45.
    for (std::int64_t n = 1; n <= 300; ++n) stream.yield(alert(n));
    EXPECT_EQ(stream.kept(), 256u);
    for (std::int64_t n = 45; n <= 300; ++n) ASSERT_EQ(read(), n);
    EXPECT_EQ(stream.kept(), 0u);
}

TEST_F(CoreEventStreamTest, AWaitingReaderGetsTheNextEventAndTheEndComesAfterWhatIsKept) {
    std::optional<std::int64_t> got;
    asio::co_spawn(io, [this]() { return stream.next(); },
                   [&got](std::exception_ptr, std::optional<CoreEvent> e) { got = countOf(e); });
    drain();
    EXPECT_FALSE(got.has_value());
    stream.yield(alert(7));
    drain();
    EXPECT_EQ(got, 7);
    EXPECT_EQ(stream.kept(), 0u);

    stream.yield(alert(8));
    stream.finish();
    // Yielded after the finish, so it is discarded: the reads give 8 and then the end.
    stream.yield(alert(9));
    EXPECT_EQ(read(), 8);
    EXPECT_EQ(read(), -1);
}

TEST_F(CoreEventStreamTest, ACancelledReadLosesNothing) {
    std::string outcome;
    auto task = BackgroundTask::spawn(
        io.get_executor(),
        [this, &outcome]() -> asio::awaitable<void> {
            try {
                auto reading = stream.next();
                co_await std::move(reading);
                outcome = "read";
            } catch (const std::system_error&) {
                outcome = "cancelled";
            }
        });
    drain();
    task.cancel();
    drain();
    EXPECT_EQ(outcome, "cancelled");
    // The cancelled reader no longer counts as waiting, so the event is kept for the next read.
    stream.yield(alert(1));
    EXPECT_EQ(stream.kept(), 1u);
    EXPECT_EQ(read(), 1);
}

}  // namespace
}  // namespace qel
