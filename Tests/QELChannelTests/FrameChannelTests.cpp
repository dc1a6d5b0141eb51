/*
 * Drives a FrameChannel over an in-memory transport and a hand-moved clock, so that a test decides
 * when bytes arrive and when time passes. The fixture owns the io_context, and its helpers start
 * coroutines on it that store their results in shared holders. A test makes one move at a time
 * (launch a request, feed server bytes, advance the clock, close), calls settle() so that the
 * coroutines can react, and then looks at the written lines and the holders. Without settle()
 * after a move nothing has run yet, and checks would see the old state. Two parameterised suites
 * cover server faults and full buffers; the tests at the end use a bare transport, a second
 * thread, a strand and a background task.
 */
#include "ChannelTestSupport.h"

#include <gtest/gtest.h>

#include <asio/bind_cancellation_slot.hpp>

#include <sstream>
#include <thread>
#include <ostream>

namespace qel {
namespace {

using testing::ManualClock;
using testing::MemoryTransport;
using testing::Outcome;
using Code = ChannelError::Code;

constexpr std::uint64_t kSecond = 1'000'000'000ULL;

class FrameChannelTest : public ::testing::Test {
protected:
    // Stays a void function because ASSERT_TRUE returns without a value. The start coroutine has
    // to finish within this one settle(): if it is still suspended or has thrown, `channel` is
    // empty and the assertion fails.
    void open(ChannelOptions options = testing::defaultOptions()) {
        asio::co_spawn(
            io,
            [this, options]() -> asio::awaitable<void> {
                asio::any_io_executor executor = io.get_executor();
                channel = co_await FrameChannel::start(executor, transport, clock, options);
            },
            asio::detached);
        settle();
        ASSERT_TRUE(channel);
    }

    // Runs every ready handler; pending coroutines wait for the test's next move.
    void settle() {
        // A context that has run out of work is stopped, and poll() on it returns 0 without
        // running anything until restart() is called. The loop repeats because handlers that ran
        // can make others ready.
        io.restart();
        while (io.poll() > 0) {
        }
    }

    // The coroutine holds its own copy of the channel pointer, so it keeps using the channel it
    // was launched on even if the fixture's member is replaced or reset. The lambda is mutable so
    // that the request and body can be moved out of its captures.
    std::shared_ptr<Outcome> launch(ChannelRequest request, std::optional<Bytes> body = std::nullopt,
                                    std::int64_t limit = FrameLimits::defaultBodyLimit,
                                    ChannelPriority priority = ChannelPriority::service) {
        auto out = std::make_shared<Outcome>();
        asio::co_spawn(
            io,
            [ch = channel, out, request = std::move(request), body = std::move(body), limit,
             priority]() mutable -> asio::awaitable<void> {
                // A finished call fills just one of three places: the reply, a ChannelError, or
                // any other exception. Tests rely on the split, for example to tell a cancelled
                // caller (`other`) from a channel that ended (`error`).
                try {
                    out->reply = co_await ch->request(std::move(request), std::move(body), limit, priority);
                } catch (const ChannelError& e) {
                    out->error = e;
                } catch (...) {
                    out->other = std::current_exception();
                }
                // Set last and on every path, so a false value means that the call is still
                // waiting, not that it failed.
                out->done = true;
            },
            asio::detached);
        return out;
    }

    std::shared_ptr<Outcome> launch(const std::string& op, std::int64_t limit = FrameLimits::defaultBodyLimit) {
        return launch(ChannelRequest(op), std::nullopt, limit);
    }

    // Reads one event (or the end) into `out`.
    void readEvent(std::shared_ptr<std::optional<std::optional<ServerEvent>>> out) {
        // The two optionals give three states: outer empty while the read is still waiting, outer
        // set with an empty inner one at the end of the events, and both set for an event. Check
        // the outer one first; calling value() on it while the read is pending throws.
        asio::co_spawn(
            io, [events = channel->events(), out]() -> asio::awaitable<void> { *out = co_await events->next(); },
            asio::detached);
    }

    // Splits everything written to the transport since it was made, so expectations must list
    // earlier requests too. The newlines are removed, and bytes of a request body would show up as
    // a line of their own.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::stringstream s(transport->written());
        for (std::string line; std::getline(s, line);) out.push_back(line);
        return out;
    }

    // Closing wakes requests and readers that still wait, and settle() lets their coroutines
    // finish while the fixture's members exist. The pointer is empty if open() failed or a test
    // has already reset it.
    void TearDown() override {
        if (channel) {
            channel->close();
            settle();
        }
    }

    // Declared first and so destroyed last, after the channel, clock and transport members used by
    // the work that runs on it.
    asio::io_context io;
    std::shared_ptr<MemoryTransport> transport = std::make_shared<MemoryTransport>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FrameChannel> channel;
};

// Numbers are given when a request leaves, not when it is launched: service_b is launched after
// letters_a yet goes out as 2, and letters_a as 3. The two letters requests keep their order of
// arrival.
TEST_F(FrameChannelTest, RequestsLeaveOneAtATimeByPriorityThenArrival) {
    open();
    auto first = launch(ChannelRequest("first"));
    settle();
    auto letters1 = launch(ChannelRequest("letters_a"), std::nullopt, 100, ChannelPriority::letters);
    auto service = launch(ChannelRequest("service_b"), std::nullopt, 100, ChannelPriority::service);
    auto letters2 = launch(ChannelRequest("letters_c"), std::nullopt, 100, ChannelPriority::letters);
    settle();
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"i":1,"t":"first"})"});
    // Each reply frees the single place in flight, so the next line appears only after it. The ids
    // must be fed in this order, since a reply whose number does not match ends the channel.
    for (int id = 1; id <= 4; ++id) {
        transport->feed(R"({"i":)" + std::to_string(id) + R"(,"ok":true})" + "\n");
        settle();
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{R"({"i":1,"t":"first"})", R"({"i":2,"t":"service_b"})",
                                                 R"({"i":3,"t":"letters_a"})", R"({"i":4,"t":"letters_c"})"}));
    for (const auto& o : {first, letters1, service, letters2}) {
        ASSERT_TRUE(o->done);
        EXPECT_TRUE(o->reply.has_value());
    }
    EXPECT_EQ(textOf(letters2->reply->line), R"({"i":4,"ok":true})");
}

TEST_F(FrameChannelTest, BodyGoesBehindItsLineAndReplyBodyIsAssembledFromPieces) {
    open();
    auto out = launch(ChannelRequest("put", {{"blob_id", CanonicalValue("k")}}), bytesOf("abc"), 1000);
    settle();
    // The channel adds the body's length as `blob` and the number as `i`, and writes the keys in
    // sorted order. Line and body leave in a single write, with no separator after the three body
    // bytes.
    EXPECT_EQ(transport->written(), "{\"blob\":3,\"blob_id\":\"k\",\"i\":1,\"t\":\"put\"}\nabc");
    EXPECT_EQ(transport->writes, 1);
    // The reply announces 1000 bytes but only 400 come with it, so the call must stay pending. The
    // next piece holds the other 600 and then an event line: the split has to fall exactly after
    // byte 1000, or the event's text would end up in the body or lose its start.
    transport->feed(R"({"blob":1000,"i":1,"ok":true})" "\n" + std::string(400, 'a'));
    settle();
    EXPECT_FALSE(out->done);
    transport->feed(std::string(600, 'b') + R"({"e":"after","x":1})" "\n");
    settle();
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(out->reply && out->reply->body);
    EXPECT_EQ(textOf(*out->reply->body), std::string(400, 'a') + std::string(600, 'b'));
    auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    readEvent(event);
    settle();
    ASSERT_TRUE(event->has_value() && event->value().has_value());
    EXPECT_EQ(event->value()->name, "after");
    EXPECT_EQ(textOf(event->value()->line), R"({"e":"after","x":1})");
}

// Only the request whose reply is overdue gets the timeout code; the one queued behind it gets
// closed, as does a request made afterwards. An event received before the deadline can still be
// read, and only then comes the end.
TEST_F(FrameChannelTest, MissedReplyDeadlineEndsTheChannel) {
    open();
    auto slow = launch(ChannelRequest("slow", {}, 2.0));
    auto queued = launch(ChannelRequest("queued"));
    settle();
    transport->feed(R"({"e":"kept"})" "\n");
    settle();
    // 1.9 s is just short of the 2 s timeout, and the 0.2 s added next brings the total to 2.1 s,
    // past it.
    clock->advance(kSecond * 19 / 10);
    settle();
    EXPECT_FALSE(slow->done);
    clock->advance(kSecond / 5);
    settle();
    ASSERT_TRUE(slow->done && queued->done);
    EXPECT_EQ(slow->error->code(), Code::timeout);
    EXPECT_EQ(queued->error->code(), Code::closed);
    EXPECT_TRUE(transport->closed());

    auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    readEvent(event);
    settle();
    ASSERT_TRUE(event->has_value() && event->value().has_value());
    EXPECT_EQ(event->value()->name, "kept");
    // The holder still contains "kept" from the first read, so it is the inner optional turning
    // empty that shows the second read has reached the end.
    readEvent(event);
    settle();
    ASSERT_TRUE(event->has_value());
    EXPECT_FALSE(event->value().has_value());

    auto late = launch(ChannelRequest("late"));
    settle();
    EXPECT_EQ(late->error->code(), Code::closed);
}

TEST_F(FrameChannelTest, ReplyInTimeDisarmsTheDeadline) {
    open();
    auto quick = launch(ChannelRequest("quick", {}, 2.0));
    settle();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    // 10 s is well past the answered request's 2 s deadline but short of the 60 s of silence that
    // bring a ping, so neither may disturb the next request.
    clock->advance(kSecond * 10);
    settle();
    EXPECT_TRUE(quick->reply.has_value());
    auto next = launch(ChannelRequest("next"));
    settle();
    EXPECT_FALSE(next->done);
    EXPECT_FALSE(transport->closed());
}

// A ping is numbered and answered like a request. It takes number 1 and the place in flight, so a
// request made meanwhile waits for the ping's reply and leaves as number 2.
TEST_F(FrameChannelTest, PingAfterSixtySecondsOfSilenceHoldsLaterRequests) {
    open();
    clock->advance(kSecond * 59);
    settle();
    EXPECT_TRUE(lines().empty());
    clock->advance(kSecond);
    settle();
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"i":1,"t":"ping"})"});
    auto meanwhile = launch(ChannelRequest("meanwhile"));
    settle();
    EXPECT_EQ(lines().size(), 1u);
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    EXPECT_EQ(lines(), (std::vector<std::string>{R"({"i":1,"t":"ping"})", R"({"i":2,"t":"meanwhile"})"}));
    transport->feed(R"({"i":2,"ok":true})" "\n");
    settle();
    EXPECT_TRUE(meanwhile->reply.has_value());
}

// The event arrives halfway, at 30 s. If reading reset the silence, the ping would be due at 90 s;
// it is expected at 60 s, counted from the start because nothing has been written.
TEST_F(FrameChannelTest, ReadsDoNotPostponeThePing) {
    open();
    clock->advance(kSecond * 30);
    settle();
    transport->feed(R"({"e":"news"})" "\n");
    settle();
    clock->advance(kSecond * 30);
    settle();
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"i":1,"t":"ping"})"});
}

// The ping leaves at 60 s and its reply is overdue at 75 s. The request waiting behind it sees
// closed, since the timeout belongs to the ping and not to that request.
TEST_F(FrameChannelTest, UnansweredPingEndsTheChannelWithTimeout) {
    open();
    clock->advance(kSecond * 60);
    settle();
    auto waiting = launch(ChannelRequest("waiting"));
    settle();
    clock->advance(kSecond * 15);
    settle();
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->error->code(), Code::closed);
    EXPECT_TRUE(transport->closed());
}

TEST_F(FrameChannelTest, WritesPostponeThePing) {
    open();
    clock->advance(kSecond * 50);
    settle();
    auto request = launch(ChannelRequest("work"));
    settle();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    // The request was written at 50 s, so at 100 s the channel has been silent for only 50 s and
    // no ping is due. The next 10 s bring it to 110 s, 60 s after that write, and the ping goes
    // out as number 2.
    clock->advance(kSecond * 50);
    settle();
    EXPECT_EQ(lines().size(), 1u);
    clock->advance(kSecond * 10);
    settle();
    EXPECT_EQ(lines().back(), R"({"i":2,"t":"ping"})");
}

// Answered requests move the reply and ping deadlines without beginning
// (and cancelling) a wait of their own each.
TEST_F(FrameChannelTest, AnsweredRequestsBeginNoWaitEach) {
    open();
    // Taken after open(), so that waits begun while starting the channel are not counted. The
    // clock stands still during the loop, and 20 answered requests may add at most two waits
    // together; a wait for each would add 20 or more.
    const std::size_t before = clock->started();
    for (int i = 1; i <= 20; ++i) {
        auto work = launch("work");
        settle();
        transport->feed("{\"i\":" + std::to_string(i) + ",\"ok\":true}\n");
        settle();
        ASSERT_TRUE(work->reply.has_value());
    }
    EXPECT_LE(clock->started() - before, 2u);
    EXPECT_LE(clock->sleeping(), 2u);
}

// A request times out at its own deadline, whatever the waits left by the
// requests answered before it: later, earlier or equal deadlines.
TEST_F(FrameChannelTest, EachRequestTimesOutAtItsOwnDeadline) {
    struct Case {
        const char* name;
        double first;        // reply timeout of an answered request, s
        std::uint64_t gap;   // time to the next request, ms
        double second;       // reply timeout of the unanswered one, s
    };
    // In the first row the answered request was due at 15 s and the next, sent at 10 s, is due at
    // 25 s: the old wait firing at 15 s must not end it. In the second, the new deadline of 2 s
    // comes before the old one of 30 s, so the wait has to be brought forward. In the third the
    // deadline moves from 2 s to 31 s. In the last, the old deadline of 2 s has passed by 5 s, and
    // the new one is 7 s.
    const Case cases[] = {
        {"later deadline after a short gap", 15, 10'000, 15},
        {"shorter timeout than the answered one", 30, 0, 2},
        {"longer timeout than the answered one", 2, 1'000, 30},
        {"after the answered one's deadline passed", 2, 5'000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own transport and clock: the last channel closed its transport, and
        // the new one numbers its requests from 1 again. No case stays silent for 60 s, so no ping
        // takes a number.
        transport = std::make_shared<MemoryTransport>();
        clock = std::make_shared<ManualClock>();
        open();
        auto answered = launch(ChannelRequest("answered", {}, c.first));
        settle();
        transport->feed(R"({"i":1,"ok":true})" "\n");
        settle();
        ASSERT_TRUE(answered->reply.has_value());
        clock->advance(c.gap * 1'000'000ULL);
        settle();
        auto waiting = launch(ChannelRequest("waiting", {}, c.second));
        settle();
        // The clock counts nanoseconds: 2 s gives 2'000'000'000. Going to one nanosecond before
        // the deadline and then adding the last one proves that the timeout comes neither early
        // nor late.
        const auto timeout = static_cast<std::uint64_t>(c.second * 1e9);
        clock->advance(timeout - 1);
        settle();
        EXPECT_FALSE(waiting->done);
        EXPECT_FALSE(transport->closed());
        clock->advance(1);
        settle();
        ASSERT_TRUE(waiting->done);
        ASSERT_TRUE(waiting->error.has_value());
        EXPECT_EQ(waiting->error->code(), Code::timeout);
        channel->close();
        settle();
        // Dropping the old channel makes the check in the next open() test the new one, and leaves
        // TearDown() nothing to do after the last case.
        channel.reset();
    }
}

// One row of the fault table. Empty `bytes` stand for the end of the stream, and `expected` is the
// code for the request in flight alone; the queued one gets closed whatever the fault.
struct FaultCase {
    const char* name;
    std::string bytes;  // what the server sends while one request (limit 1000) is in flight
    Code expected;
};

// Names the case in test listings instead of its raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FrameChannelFaultTest : public FrameChannelTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FrameChannelFaultTest, EndsTheChannelWithTheFaultsError) {
    const FaultCase& c = GetParam();
    open();
    auto inFlight = launch(ChannelRequest("first"), std::nullopt, 1000);
    auto waiting = launch(ChannelRequest("second"));
    settle();
    if (c.bytes.empty()) {
        // A read reports the end of the stream with an empty optional, which is different from a
        // piece of zero bytes.
        transport->feed(std::optional<Bytes>{});
    } else {
        transport->feed(c.bytes);
    }
    settle();
    ASSERT_TRUE(inFlight->done);
    ASSERT_TRUE(inFlight->error.has_value());
    EXPECT_EQ(inFlight->error->code(), c.expected);
    ASSERT_TRUE(waiting->done);
    EXPECT_EQ(waiting->error->code(), Code::closed);
    EXPECT_TRUE(transport->closed());
    // The fault outlasts the two requests it hit: one made after it must fail at once instead of
    // waiting for a reply on a closed transport.
    auto late = launch(ChannelRequest("late"));
    settle();
    EXPECT_EQ(late->error->code(), Code::closed);
}

// The oversized `blob` rows send only the header line, so the channel has to refuse a body by its
// announced size, without waiting for its bytes. 1001 is one above the request's limit of 1000. An
// event of 300000 bytes is refused here under the name server_in, though server_out may carry that
// much. The 4097-byte line fails with and without a newline, so an endless line is not collected
// while waiting for its end. The names become parts of the test names and must be unique, with
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    ServerFaults, FrameChannelFaultTest,
    ::testing::Values(
        FaultCase{"wrong_number", "{\"i\":2,\"ok\":true}\n", Code::protocol},
        FaultCase{"empty_line", "\n", Code::protocol},
        FaultCase{"not_json", "hello\n", Code::protocol},
        FaultCase{"two_objects", "{\"i\":1,\"ok\":true}{}\n", Code::protocol},
        FaultCase{"repeated_key", "{\"i\":1,\"i\":1,\"ok\":true}\n", Code::protocol},
        FaultCase{"number_zero", "{\"i\":0,\"ok\":true}\n", Code::protocol},
        FaultCase{"number_as_string", "{\"i\":\"1\",\"ok\":true}\n", Code::protocol},
        FaultCase{"ok_as_number", "{\"i\":1,\"ok\":1}\n", Code::protocol},
        FaultCase{"ok_missing", "{\"i\":1}\n", Code::protocol},
        FaultCase{"event_with_number", "{\"e\":\"x\",\"i\":1}\n", Code::protocol},
        FaultCase{"event_name_empty", "{\"e\":\"\"}\n", Code::protocol},
        FaultCase{"event_name_number", "{\"e\":5}\n", Code::protocol},
        FaultCase{"blob_negative", "{\"blob\":-1,\"i\":1,\"ok\":true}\n", Code::protocol},
        FaultCase{"blob_fraction", "{\"blob\":1.5,\"i\":1,\"ok\":true}\n", Code::protocol},
        FaultCase{"blob_string", "{\"blob\":\"1\",\"i\":1,\"ok\":true}\n", Code::protocol},
        FaultCase{"blob_leading_zero", "{\"blob\":01,\"i\":1,\"ok\":true}\n", Code::protocol},
        FaultCase{"refusal_without_code", "{\"i\":1,\"ok\":false}\n", Code::protocol},
        FaultCase{"refusal_numeric_code", "{\"code\":5,\"i\":1,\"ok\":false}\n", Code::protocol},
        FaultCase{"refusal_retry_string", "{\"code\":\"x\",\"i\":1,\"ok\":false,\"retry_after\":\"3\"}\n",
                  Code::protocol},
        FaultCase{"too_deep", "{\"e\":\"x\",\"d\":" + std::string(40, '[') + std::string(40, ']') + "}\n",
                  Code::protocol},
        FaultCase{"line_too_long", std::string(4097, ' '), Code::tooLarge},
        FaultCase{"terminated_line_too_long", std::string(4097, ' ') + "\n", Code::tooLarge},
        FaultCase{"reply_body_over_limit", "{\"blob\":1001,\"i\":1,\"ok\":true}\n", Code::tooLarge},
        FaultCase{"event_body_over_limit", "{\"blob\":65537,\"e\":\"x\"}\n", Code::tooLarge},
        FaultCase{"large_body_not_server_out", "{\"blob\":300000,\"e\":\"server_in\"}\n", Code::tooLarge},
        FaultCase{"server_out_over_limit", "{\"blob\":327681,\"e\":\"server_out\"}\n", Code::tooLarge},
        FaultCase{"end_of_stream", "", Code::closed}),
    [](const ::testing::TestParamInfo<FaultCase>& p) { return std::string(p.param.name); });

// Number 1 is what the first request would carry, but none has been sent, so a plausible number
// does not help: the reply is a fault and closes the transport.
TEST_F(FrameChannelTest, ReplyWithNothingInFlightIsAProtocolFault) {
    open();
    auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    EXPECT_TRUE(transport->closed());
    auto late = launch(ChannelRequest("late"));
    settle();
    EXPECT_EQ(late->error->code(), Code::closed);
}

// The limit is inclusive: 1000 bytes pass under a limit of 1000, while the fault table shows 1001
// refused.
TEST_F(FrameChannelTest, BodyLimitEqualToBlobPasses) {
    open();
    auto out = launch(ChannelRequest("get"), std::nullopt, 1000);
    settle();
    transport->feed(R"({"blob":1000,"i":1,"ok":true})" "\n" + std::string(1000, 'z'));
    settle();
    ASSERT_TRUE(out->reply && out->reply->body);
    EXPECT_EQ(out->reply->body->size(), 1000u);
}

// The larger allowance depends on the event's name: the same 300000 bytes under server_in end the
// channel with tooLarge.
TEST_F(FrameChannelTest, ServerOutEventMayCarryALargeBody) {
    open();
    transport->feed("{\"blob\":300000,\"e\":\"server_out\"}\n" + std::string(300000, 'q'));
    settle();
    auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    readEvent(event);
    settle();
    ASSERT_TRUE(event->has_value() && event->value().has_value());
    EXPECT_EQ(event->value()->body->size(), 300000u);
    EXPECT_FALSE(transport->closed());
}

// A `blob` of 0 still announces a body, so the optional is set and holds zero bytes. A caller must
// test for presence with has_value() and not by size.
TEST_F(FrameChannelTest, BlobZeroGivesAPresentEmptyBody) {
    open();
    auto out = launch(ChannelRequest("get"));
    settle();
    transport->feed(R"({"blob":0,"i":1,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(out->reply);
    ASSERT_TRUE(out->reply->body.has_value());
    EXPECT_TRUE(out->reply->body->empty());
}

// The refusal comes back to the caller alone and uses up no number: nothing is written, and the
// next request still goes out as 1.
TEST_F(FrameChannelTest, LimitOverMaximumIsRefusedBeforeQueueing) {
    open();
    auto out = launch("big", FrameLimits::maxBodyLimit + 1);
    settle();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error->code(), Code::tooLarge);
    EXPECT_TRUE(lines().empty());
    auto next = launch("next");
    settle();
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"i":1,"t":"next"})"});
}

// With -5 taken as 0, a body of a single byte is already over the limit.
TEST_F(FrameChannelTest, NegativeLimitCountsAsZero) {
    open();
    auto out = launch("get", -5);
    settle();
    transport->feed(R"({"blob":1,"i":1,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error->code(), Code::tooLarge);
}

TEST_F(FrameChannelTest, OverlongRequestLineFailsAloneAndFreesItsNumber) {
    open();
    auto first = launch("first");
    settle();
    // {"i":2,"t":"x","v":"…"} is 22 bytes around the string.
    auto exact = launch(ChannelRequest("x", {{"v", CanonicalValue(std::string(4096 - 22, 'a'))}}));
    // 4096 - 22 gives 4074 characters and a line of exactly 4096 bytes, newline not counted, which
    // is allowed. One character more makes 4097. This request would be number 3, also a single
    // digit, so the 22 bytes around the string hold for it as well.
    auto over = launch(ChannelRequest("x", {{"v", CanonicalValue(std::string(4096 - 21, 'a'))}}));
    auto after = launch("after");
    settle();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1].size(), 4096u);
    // The answer to 2 frees the place in flight. The overlong request fails without being written,
    // and the one behind it takes number 3, so the server sees no gap in the numbers.
    transport->feed(R"({"i":2,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(over->done);
    EXPECT_EQ(over->error->code(), Code::tooLarge);
    EXPECT_EQ(lines().back(), R"({"i":3,"t":"after"})");
    EXPECT_TRUE(exact->reply.has_value());
    EXPECT_FALSE(transport->closed());
}

// A reply with `ok` false is an answer and not a fault: the caller gets the code refused with its
// details, and the transport stays open for the next request. A `left` of 0 is kept as a value,
// and fields without a member of their own, such as `extra`, remain in the stored reply.
TEST_F(FrameChannelTest, RefusalGoesToItsCallerAndTheChannelGoesOn) {
    open();
    auto refused = launch("ask");
    settle();
    transport->feed(R"({"code":"busy","i":1,"left":0,"ok":false,"retry_after":30,"scope":"login","extra":[1]})" "\n");
    settle();
    ASSERT_TRUE(refused->done && refused->error);
    // Must be an ASSERT, because the next line dereferences the refusal, which is expected only
    // for this code.
    ASSERT_EQ(refused->error->code(), Code::refused);
    const Refusal& r = *refused->error->refusal();
    EXPECT_EQ(r.code, "busy");
    EXPECT_EQ(r.retryAfter, 30);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.scope, "login");
    EXPECT_NE(r.reply.fields.find("extra"), nullptr);
    auto next = launch("next");
    settle();
    transport->feed(R"({"i":2,"ok":true})" "\n");
    settle();
    EXPECT_TRUE(next->reply.has_value());
}

// A full buffer stops the reading of the socket: what the server sends
// after it stays unread and the link stays up; as a reader takes events the
// channel reads on, and every event arrives once and in order.
struct HoldCase {
    const char* name;
    // The first two values bound the buffered events, by number and by bytes; each case makes one
    // of them small and leaves the other out of reach.
    ChannelOptions options;
    std::string first;                // fed in one piece, more than the buffer holds
    std::vector<std::string> names;   // every event of `first`, then "late"
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of HoldCase.
void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.name; }

class FrameChannelHoldTest : public FrameChannelTest, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(FrameChannelHoldTest, FullBufferStopsReadingAndLosesNothing) {
    const HoldCase& c = GetParam();
    open(c.options);
    transport->feed(c.first);
    settle();
    // The number of reads at which the channel stopped. If it grows after "late" is fed, the
    // channel has read on although its buffer was full and no reply was awaited.
    const int readsWhenFull = transport->reads.load();
    transport->feed(R"({"e":"late"})" "\n");
    settle();
    EXPECT_EQ(transport->reads.load(), readsWhenFull) << "the socket was read while the buffer was full";
    EXPECT_FALSE(transport->closed());

    std::vector<std::string> names;
    // Events are taken one at a time with a settle() between, so each one taken can make room for
    // the next. "late" comes out last, which shows that the bytes left in the transport were read
    // later and not lost.
    for (std::size_t k = 0; k < c.names.size(); ++k) {
        auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
        readEvent(event);
        settle();
        ASSERT_TRUE(event->has_value() && event->value().has_value()) << "event " << k;
        names.push_back(event->value()->name);
    }
    EXPECT_EQ(names, c.names);
    EXPECT_GT(transport->reads.load(), readsWhenFull);
    // Holding off must leave no trace: once the buffer is drained, a request and its reply pass as
    // usual, with number 1.
    auto after = launch("after");
    settle();
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    EXPECT_TRUE(after->reply.has_value());
    EXPECT_FALSE(transport->closed());
}

// The count case allows 2 events and gets 4 in one piece. The bytes case allows 30: the first line
// is 28 bytes long, and the second adds 18 and its 3-byte body, 49 together. That body, directly
// followed by an event line, also checks that stopping inside a piece does not lose the boundary
// between them.
INSTANTIATE_TEST_SUITE_P(
    Bounds, FrameChannelHoldTest,
    ::testing::Values(
        HoldCase{"count", ChannelOptions{2, 4194304, 15, 15, 15},
                 R"({"e":"a"})" "\n" R"({"e":"b"})" "\n" R"({"e":"c"})" "\n" R"({"e":"d"})" "\n",
                 {"a", "b", "c", "d", "late"}},
        HoldCase{"bytes", ChannelOptions{256, 30, 15, 15, 15},
                 R"({"e":"a","pad":"0123456789"})" "\n" R"({"blob":3,"e":"b"})" "\n" "xyz" R"({"e":"c"})" "\n",
                 {"a", "b", "c", "late"}}),
    [](const ::testing::TestParamInfo<HoldCase>& p) { return std::string(p.param.name); });

// The reply to the request in flight may lie behind events that a full
// buffer would leave unread; the channel reads on to it, whether the request
// left before the buffer filled or after, and then holds off again.
TEST_F(FrameChannelTest, ReplyBehindAFullBufferIsStillRead) {
    for (const bool requestFirst : {true, false}) {
        SCOPED_TRACE(requestFirst ? "request before the events" : "request while the buffer is full");
        // A fresh transport for each round, since the last one was closed with its channel.
        transport = std::make_shared<MemoryTransport>();
        open(ChannelOptions{2, 4194304, 15, 15, 15});
        const std::string events = R"({"e":"a"})" "\n" R"({"e":"b"})" "\n" R"({"e":"c"})" "\n";
        std::shared_ptr<Outcome> inFlight;
        if (requestFirst) {
            inFlight = launch("first");
            settle();
            transport->feed(events + R"({"i":1,"ok":true})" "\n");
        } else {
            // Here the channel has already stopped reading when the request leaves, so sending has
            // to start the reading again; otherwise the reply would stay in the transport until
            // the request timed out.
            transport->feed(events);
            settle();
            inFlight = launch("first");
            settle();
            transport->feed(R"({"i":1,"ok":true})" "\n");
        }
        settle();
        ASSERT_TRUE(inFlight->reply.has_value());
        EXPECT_FALSE(transport->closed());
        // With the reply delivered, nothing is awaited any more and three events are held against
        // a bound of 2, so the channel must not read "d" until a reader takes something.
        const int readsWhenFull = transport->reads.load();
        transport->feed(R"({"e":"d"})" "\n");
        settle();
        EXPECT_EQ(transport->reads.load(), readsWhenFull);

        std::vector<std::string> names;
        for (int k = 0; k < 4; ++k) {
            auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
            readEvent(event);
            settle();
            ASSERT_TRUE(event->has_value() && event->value().has_value());
            names.push_back(event->value()->name);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));
        channel->close();
        settle();
    }
}

namespace {

// Gives newline-ended event lines with consecutive names, so that a test can check order and
// completeness: from 128 with a count of 2 makes n128 and n129.
std::string namedEvents(int from, int count) {
    std::string out;
    for (int k = from; k < from + count; ++k) out += R"({"e":"n)" + std::to_string(k) + "\"}\n";
    return out;
}

}  // namespace

// A reply behind a whole backlog written at once (600 events, past twice the
// usual bounds of 256) is read while nobody takes an event: the caller that
// waits for it may be what keeps the reader waiting. Then the reading holds
// off again, and every event is there in order.
TEST_F(FrameChannelTest, AReplyBehindABacklogIsReadWhileNobodyTakesAnEvent) {
    open();
    auto inFlight = launch("keys_get");
    settle();
    transport->feed(namedEvents(0, 600) + R"({"i":1,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(inFlight->done);
    EXPECT_TRUE(inFlight->reply.has_value());
    EXPECT_FALSE(transport->closed());
    const int readsWhenFull = transport->reads.load();
    transport->feed(R"({"e":"last"})" "\n");
    settle();
    EXPECT_EQ(transport->reads.load(), readsWhenFull) << "read on with no reply awaited";
    // Runs to 600 inclusive: n0 to n599 come from the backlog, and the 601st event is "last",
    // which had stayed in the transport.
    for (int k = 0; k <= 600; ++k) {
        auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
        readEvent(event);
        settle();
        ASSERT_TRUE(event->has_value() && event->value().has_value()) << "event " << k;
        EXPECT_EQ(event->value()->name, k == 600 ? std::string("last") : "n" + std::to_string(k));
    }
}

// Reading on to a reply is bounded too: past the reach (64 times the count,
// here 2) the rest waits in the socket, reply and all, and the channel stays
// up. As a reader takes events the reading goes on, and the reply and every
// event arrive, in order.
TEST_F(FrameChannelTest, EventsPastTheReachWaitWithTheReply) {
    open(ChannelOptions{2, 4194304, 15, 15, 15});
    auto inFlight = launch("first");
    settle();
    // 128 events fill the reach exactly (64 times 2), so the channel stops reading although a
    // reply is awaited.
    transport->feed(namedEvents(0, 128));
    settle();
    const int readsWhenFull = transport->reads.load();
    transport->feed(namedEvents(128, 2) + R"({"i":1,"ok":true})" "\n");
    settle();
    EXPECT_EQ(transport->reads.load(), readsWhenFull) << "the socket was read past the reach";
    EXPECT_FALSE(transport->closed());
    EXPECT_FALSE(inFlight->done);

    // With 128 events held, taking n0 makes room for n128 and taking n1 for n129, which fills the
    // buffer again. Only taking n2 lets the channel go on to the reply behind them, hence the
    // bound of 2 in the check below.
    for (int k = 0; k < 130; ++k) {
        auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
        readEvent(event);
        settle();
        ASSERT_TRUE(event->has_value() && event->value().has_value()) << "event " << k;
        EXPECT_EQ(event->value()->name, "n" + std::to_string(k));
        // The reply lies behind n129: it is read once a reader makes room
        // with n129 already in the buffer.
        EXPECT_EQ(inFlight->reply.has_value(), k >= 2) << "after event " << k;
    }
    EXPECT_FALSE(transport->closed());
}

// Every request has an absolute bound from its sending: a server that keeps
// the buffer full of other events and never answers ends the channel at the
// request's deadline, however steadily the readers make room.
TEST_F(FrameChannelTest, ARequestTimesOutAtItsDeadlineWhateverTheReadersTake) {
    open(ChannelOptions{1, 4194304, 15, 15, 15});
    auto inFlight = launch(ChannelRequest("first", {}, 2.0));
    auto behind = launch("second");
    settle();
    // With a count of 1 the reach is 64, so 70 events fill it and leave some over. The channel is
    // holding off while it awaits the reply, and its deadline must run on all the same.
    transport->feed(namedEvents(0, 70));
    settle();
    // Returns a bool because the ASSERT macros cannot be used in a function that returns a value;
    // the caller checks the result.
    auto take = [&] {
        auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
        readEvent(event);
        settle();
        return event->has_value() && event->value().has_value();
    };
    // An event taken every half second, and the server sends another.
    for (int k = 0; k < 3; ++k) {
        clock->advance(kSecond / 2);
        settle();
        ASSERT_FALSE(inFlight->done) << k;
        EXPECT_TRUE(take());
        // Replaces the event just taken, so the backlog stays at 70 and the reading remains held
        // back by it.
        transport->feed(namedEvents(70 + k, 1));
        settle();
    }
    // Three half seconds have passed, and this step brings the total to 2 s and 1 ns, just past
    // the deadline set when the request left. A deadline renewed by each event taken would still
    // be open.
    clock->advance(kSecond / 2 + 1);
    settle();
    ASSERT_TRUE(inFlight->done) << "the deadline moved with the reader";
    ASSERT_TRUE(inFlight->error.has_value());
    EXPECT_EQ(inFlight->error->code(), Code::timeout);
    ASSERT_TRUE(behind->done);
    ASSERT_TRUE(behind->error.has_value());
    EXPECT_EQ(behind->error->code(), Code::closed);
    EXPECT_TRUE(transport->closed());
}

// A cancelled caller leaves at once: a waiting request is withdrawn and never
// written; one in flight stays on the wire, its reply is dropped when it
// comes, and the next request goes out behind it as usual.
TEST_F(FrameChannelTest, ACancelledCallerLeavesAtOnce) {
    open();
    // Like launch(), but with a cancellation slot bound to the coroutine. The slot only refers to
    // its signal, so the test must keep the signal alive as long as the coroutine may run.
    auto cancellable = [&](const std::string& op, std::shared_ptr<asio::cancellation_signal> signal) {
        auto out = std::make_shared<Outcome>();
        asio::co_spawn(
            io,
            [ch = channel, out, op]() -> asio::awaitable<void> {
                try {
                    out->reply = co_await ch->request(ChannelRequest(op), std::nullopt, 100, ChannelPriority::letters);
                } catch (const ChannelError& e) {
                    out->error = e;
                } catch (...) {
                    out->other = std::current_exception();
                }
                out->done = true;
            },
            asio::bind_cancellation_slot(signal->slot(), asio::detached));
        return out;
    };
    auto flightSignal = std::make_shared<asio::cancellation_signal>();
    auto waitingSignal = std::make_shared<asio::cancellation_signal>();
    auto inFlight = cancellable("in_flight", flightSignal);
    settle();
    auto waiting = cancellable("waiting", waitingSignal);
    auto last = launch("last");
    settle();
    // Coroutines started with co_spawn react by default only to terminal cancellation, so a weaker
    // type would have no effect here.
    waitingSignal->emit(asio::cancellation_type::terminal);
    flightSignal->emit(asio::cancellation_type::terminal);
    settle();
    for (const auto& o : {inFlight, waiting}) {
        ASSERT_TRUE(o->done);
        // Cancellation is not reported as a ChannelError: the caller gets a system_error with
        // operation_aborted, which launch-style handlers store in `other`.
        EXPECT_FALSE(o->reply || o->error);
        ASSERT_TRUE(o->other);
        try {
            std::rethrow_exception(o->other);
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), asio::error::operation_aborted);
        }
    }
    EXPECT_FALSE(last->done);
    // This reply has no caller left, but its number still matches the request on the wire. It is
    // dropped without a fault and frees the place for "last", which gets number 2 because the
    // withdrawn request never took one.
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    transport->feed(R"({"i":2,"ok":true})" "\n");
    settle();
    ASSERT_TRUE(last->reply.has_value());
    EXPECT_EQ(lines(), (std::vector<std::string>{R"({"i":1,"t":"in_flight"})", R"({"i":2,"t":"last"})"}));
    EXPECT_FALSE(transport->closed());
}

TEST_F(FrameChannelTest, WaitingReadersTakeEventsWithoutCountingAgainstTheBuffer) {
    // Room for one event and one byte, so even a single 9-byte line is over the byte bound. Three
    // events still pass because three readers are already waiting and take them directly, in the
    // order in which they asked.
    open(ChannelOptions{1, 1, 15, 15, 15});
    std::vector<std::shared_ptr<std::optional<std::optional<ServerEvent>>>> readers;
    for (int k = 0; k < 3; ++k) {
        readers.push_back(std::make_shared<std::optional<std::optional<ServerEvent>>>());
        readEvent(readers.back());
    }
    settle();
    transport->feed(R"({"e":"a"})" "\n" R"({"e":"b"})" "\n" R"({"e":"c"})" "\n");
    settle();
    EXPECT_FALSE(transport->closed());
    std::vector<std::string> names;
    for (auto& r : readers) {
        ASSERT_TRUE(r->has_value() && r->value().has_value());
        names.push_back(r->value()->name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FrameChannelTest, CancelledReaderGetsTheEndAndOthersAreUnaffected) {
    open();
    // The signal is local, which is enough because the reader bound to it ends in the settle()
    // after emit(), before the signal goes out of scope.
    asio::cancellation_signal cancel;
    auto cancelled = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    asio::co_spawn(
        io, [events = channel->events(), cancelled]() -> asio::awaitable<void> { *cancelled = co_await events->next(); },
        asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    auto other = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    readEvent(other);
    settle();
    cancel.emit(asio::cancellation_type::terminal);
    settle();
    ASSERT_TRUE(cancelled->has_value());
    // A cancelled reader sees the end of the events and no exception, unlike a cancelled request.
    // The end is its own alone: the other reader goes on waiting and gets the next event.
    EXPECT_FALSE(cancelled->value().has_value());
    EXPECT_FALSE(other->has_value());
    transport->feed(R"({"e":"later"})" "\n");
    settle();
    ASSERT_TRUE(other->has_value() && other->value().has_value());
    EXPECT_EQ(other->value()->name, "later");
}

// close() stops new requests but does not throw away what was received: the buffered event comes
// first, and only the read after it reports the end.
TEST_F(FrameChannelTest, AfterCloseRequestsFailAndBufferedEventsRemainReadable) {
    open();
    transport->feed(R"({"e":"before"})" "\n");
    settle();
    channel->close();
    settle();
    auto late = launch("late");
    settle();
    EXPECT_EQ(late->error->code(), Code::closed);
    auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    readEvent(event);
    settle();
    ASSERT_TRUE(event->has_value() && event->value().has_value());
    EXPECT_EQ(event->value()->name, "before");
    readEvent(event);
    settle();
    EXPECT_FALSE(event->value().has_value());
}

TEST_F(FrameChannelTest, FailedWriteEndsTheChannelWithClosed) {
    open();
    // Set after open(), so the channel starts normally and it is the request's own write that
    // fails. The caller sees closed, not the transport's error.
    transport->failWrites = true;
    auto out = launch("doomed");
    settle();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error->code(), Code::closed);
    EXPECT_TRUE(transport->closed());
}

// Runs the submitting function inside the call when allowed, and otherwise throws before touching
// it, so a refused permit means that nothing was submitted.
struct Permit : TLSWriteAuthorization {
    explicit Permit(bool permitted) : allow(permitted) {}
    void submitWhileAuthorized(const std::function<void()>& body) override {
        if (!allow) throw std::runtime_error("vault changed");
        body();
    }
    bool allow;
};

TEST_F(FrameChannelTest, AuthorisedRequestLeavesOnlyUnderItsPermit) {
    open();
    auto allowed = launch(ChannelRequest("allowed").authorized(std::make_shared<Permit>(true)));
    settle();
    EXPECT_EQ(lines(), std::vector<std::string>{R"({"i":1,"t":"allowed"})"});
    transport->feed(R"({"i":1,"ok":true})" "\n");
    settle();
    EXPECT_TRUE(allowed->reply.has_value());
    // The refused request writes nothing, so the line count stays at 1, and the permit's
    // runtime_error reaches the caller as a ChannelError with the code closed.
    auto refused = launch(ChannelRequest("refused").authorized(std::make_shared<Permit>(false)));
    settle();
    EXPECT_EQ(lines().size(), 1u);
    ASSERT_TRUE(refused->done);
    EXPECT_EQ(refused->error->code(), Code::closed);
}

// A transport without authorised writes.
class PlainTransport : public ChannelTransport {
public:
    asio::awaitable<std::optional<Bytes>> read() override {
        // Keeps the continuation of the waiting read and resumes it with no data, so the channel
        // sees a silent server until close() is called. There is one slot, so only one read may
        // wait at a time.
        auto install = [this](Continuation<std::optional<Bytes>> c) { pending = c; };
        co_return co_await suspend<std::optional<Bytes>>(std::move(install));
    }
    asio::awaitable<void> write(Bytes) override { co_return; }
    // Fails the waiting read with operation_aborted; without this the coroutine suspended in
    // read() would not wake when the channel closes.
    void close() override { pending.fail(std::system_error(asio::error::operation_aborted)); }
    Continuation<std::optional<Bytes>> pending;
};

// The permit allows the write, but this transport has no way to submit one under authorisation.
// The request must end with closed rather than go out through the plain write().
TEST(FrameChannelPlainTransport, AuthorisedRequestOnPlainTransportEndsTheChannel) {
    asio::io_context io;
    auto plain = std::make_shared<PlainTransport>();
    std::shared_ptr<FrameChannel> channel;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            asio::any_io_executor executor = io.get_executor();
            auto manual = std::make_shared<ManualClock>();
            channel = co_await FrameChannel::start(executor, plain, manual, testing::defaultOptions());
        },
        asio::detached);
    while (io.poll() > 0) {
    }
    std::optional<ChannelError> error;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            try {
                auto request = ChannelRequest("x").authorized(std::make_shared<Permit>(true));
                std::optional<Bytes> noBody;
                co_await channel->request(std::move(request), std::move(noBody));
            } catch (const ChannelError& e) {
                error = e;
            }
        },
        asio::detached);
    // poll() stops the context when it runs out of work, so restart() comes before each new round
    // of polling.
    io.restart();
    while (io.poll() > 0) {
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), Code::closed);
    // Wakes the suspended read, and the polling after it lets the channel's coroutines end before
    // the local objects they use are destroyed.
    channel->close();
    io.restart();
    while (io.poll() > 0) {
    }
}

TEST_F(FrameChannelTest, CloseFromAnotherThreadWakesEveryWaiter) {
    open();
    std::vector<std::shared_ptr<Outcome>> outcomes;
    // Started without settle(), so nothing has run yet: the five requests and the reader first
    // move on the runner thread. One request gets onto the wire and the others queue, so close()
    // has to wake every kind of waiter.
    for (int k = 0; k < 5; ++k) outcomes.push_back(launch("w" + std::to_string(k)));
    auto event = std::make_shared<std::optional<std::optional<ServerEvent>>>();
    readEvent(event);
    // Keeps run() from returning while no handler is ready.
    auto guard = asio::make_work_guard(io);
    io.restart();
    std::thread runner([this] { io.run(); });
    // The io thread owns the channel now; wait until the first request is out.
    while (transport->writes == 0) std::this_thread::yield();
    channel->close();
    while (!std::all_of(outcomes.begin(), outcomes.end(), [](const auto& o) { return o->done; }) ||
           !event->has_value()) {
        std::this_thread::yield();
    }
    // The work guard still holds the context open, so run() returns only through stop(). The
    // thread must be joined before the checks and before TearDown(), whose settle() restarts the
    // stopped context and polls it on this thread.
    io.stop();
    runner.join();
    for (const auto& o : outcomes) EXPECT_EQ(o->error->code(), Code::closed);
    EXPECT_FALSE(event->value().has_value());
}

TEST(ActorPattern, OperationRunsOnTheStrandAndResultReturnsToTheCaller) {
    asio::io_context io;
    auto strand = asio::make_strand(io.get_executor());
    // Both flags start with the opposite of the expected value, so a coroutine that did not run or
    // stopped halfway fails the checks.
    bool inside = false;
    bool outsideAfter = true;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto body = [&]() -> asio::awaitable<int> {
                inside = strand.running_in_this_thread();
                co_return 7;
            };
            const int value = co_await onStrand(strand, std::move(body));
            EXPECT_EQ(value, 7);
            // Looked at after the co_await: the caller must be back on its own executor and not go
            // on inside the strand where the body ran.
            outsideAfter = strand.running_in_this_thread();
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outsideAfter);
}

TEST(ActorPattern, CancelledBackgroundTaskStopsAndStaleContinuationDoesNothing) {
    asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    int fired = 0;
    auto task = BackgroundTask::spawn(io.get_executor(), [&]() -> asio::awaitable<void> {
        co_await clock->sleep(clock->now() + kSecond);
        ++fired;
    });
    // Lets the task reach its sleep before it is cancelled; otherwise the test would cancel a task
    // that had not begun to wait.
    io.poll();
    EXPECT_EQ(clock->sleeping(), 1u);
    task.cancel();
    io.restart();
    while (io.poll() > 0) {
    }
    EXPECT_EQ(clock->sleeping(), 0u);
    // Moves past the 1 s wake time after the cancelled sleep has left the clock. A continuation
    // still registered would resume the task here and raise `fired` to 1.
    clock->advance(kSecond * 2);
    io.restart();
    while (io.poll() > 0) {
    }
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace qel
