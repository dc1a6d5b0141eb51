/*
 * Drives the channel client against a live stand process over account TLS and checks replies,
 * pushed events, refusals, and how faults and silence end a channel. A suite shares one stand,
 * while a fixture object brings its own io_context and opens fresh channels on it. That context
 * has no thread behind it: connections, requests and event reads advance only while a helper or an
 * explicit loop runs it. The flood tests build on this, since the test body decides when events
 * are taken. The load test uses a thread pool instead, so its clients really run in parallel.
 */
#include "QELAccountTLS/AccountTLSError.h"
#include "QELAccountTLS/Connection.h"
#include "QELChannel/FrameChannel.h"
#include "QELChannel/Transport.h"

#include "StandProcess.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>

namespace qel {
namespace {

using Code = ChannelError::Code;
using testing::runToEnd;
using testing::StandProcess;

// Port, CA and pin are read from the running process, so a configuration is good only for the
// stand it was made from and has to be built after that stand has started.
AccountTLSConfiguration configFor(const StandProcess& stand) {
    return AccountTLSConfiguration("localhost", stand.port(), AccountTLSTrust::customPEM(bytesOf(stand.caPEM())),
                                   {stand.pin()}, 10, 10, std::nullopt, true, true);
}

// Connects, starts the session and opens a channel with the given options.
asio::awaitable<std::shared_ptr<FrameChannel>> openChannel(asio::any_io_executor executor, AccountTLSConfiguration config,
                                                           ChannelOptions options = {256, 4194304, 15, 15, 15}) {
    // The order is fixed: the link needs a connected connection, and the channel needs the
    // transport that openSession returns. The link is a local and goes when this coroutine
    // returns; the channel is handed only the transport, the clock and the options.
    auto connection = co_await AccountTLSConnection::connect(executor, std::move(config));
    TLSConnectionLink link(connection);
    auto start = co_await link.openSession();
    std::shared_ptr<ChannelClock> clock = std::make_shared<SystemChannelClock>();
    auto channel = co_await FrameChannel::start(executor, start.transport, clock, options);
    co_return channel;
}

// GoogleTest builds a new fixture object for each test, so io is fresh every time, but stand_ is
// static: whatever one test leaves on the stand is still there for the next test of the suite.
class StandChannelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { stand_ = new StandProcess({"--test-mode", "--threads", "8"}); }
    // The derived suite uses this same static pointer and inherits this function, so the process
    // is deleted and the pointer cleared before another suite stores its own.
    static void TearDownTestSuite() {
        delete stand_;
        stand_ = nullptr;
    }

    // Changes only the last option, the reply deadline: open(0.3) becomes {256, 4194304, 15, 15,
    // 0.3}.
    std::shared_ptr<FrameChannel> open(double replyTimeout = 15) {
        return open(ChannelOptions{256, 4194304, 15, 15, replyTimeout});
    }
    std::shared_ptr<FrameChannel> open(ChannelOptions options) {
        auto config = configFor(*stand_);
        auto executor = io.get_executor();
        // The captures live in the closure and not in the coroutine frame, so runToEnd gets the
        // callable itself and the closure has to stay alive until the coroutine has finished.
        return runToEnd(io, [executor, config, options]() mutable -> asio::awaitable<std::shared_ptr<FrameChannel>> {
            asio::any_io_executor any = executor;
            co_return co_await openChannel(any, std::move(config), options);
        });
    }

    // Turns a request into a blocking call. The lambda is mutable because the captured request and
    // body are moved on into the channel, so it can be run only once with meaningful contents.
    Reply ask(const std::shared_ptr<FrameChannel>& channel, ChannelRequest request,
              std::optional<Bytes> body = std::nullopt) {
        return runToEnd(io, [channel, request, body]() mutable -> asio::awaitable<Reply> {
            co_return co_await channel->request(std::move(request), std::move(body));
        });
    }

    // Returns the code a request failed with; an exception of another type passes through and
    // fails the test. If the request succeeds, the failure is recorded and refused is returned
    // merely to have a value. No caller here expects refused, so its comparison fails as well.
    Code failure(const std::shared_ptr<FrameChannel>& channel, ChannelRequest request) {
        try {
            ask(channel, std::move(request));
        } catch (const ChannelError& e) {
            return e.code();
        }
        ADD_FAILURE() << "no error";
        return Code::refused;
    }

    // Lets closed connections finish on the context before it goes away.
    void TearDown() override {
        // Earlier runs leave the context stopped, and run_for would return at once without the
        // restart. Five seconds is an upper bound: it returns sooner when no work is left.
        io.restart();
        io.run_for(std::chrono::seconds(5));
    }

    static StandProcess* stand_;
    asio::io_context io;
};

StandProcess* StandChannelTest::stand_ = nullptr;

TEST_F(StandChannelTest, PingIsAnsweredAndUnknownRequestsAreRefused) {
    auto channel = open();
    // Request ids are counted per channel from 1, which is why the first reply carries "i":1.
    const Reply pong = ask(channel, ChannelRequest("ping"));
    EXPECT_EQ(textOf(pong.line), R"({"i":1,"ok":true})");
    try {
        ask(channel, ChannelRequest("no_such_thing", {{"x", CanonicalValue(1)}}));
        ADD_FAILURE() << "accepted";
    } catch (const ChannelError& e) {
        // Asserted before the refusal is dereferenced on the next line. The echo that follows goes
        // over the same channel, so a refusal must not have ended it.
        ASSERT_EQ(e.code(), Code::refused);
        EXPECT_EQ(e.refusal()->code, "unknown_op");
    }
    const Reply echo = ask(channel, ChannelRequest("test_echo"), bytesOf("body bytes"));
    ASSERT_TRUE(echo.body);
    EXPECT_EQ(textOf(*echo.body), "body bytes");
    channel->close();
}

TEST_F(StandChannelTest, PushedEventsReachTheStream) {
    auto channel = open();
    // No name is given, and the events below arrive as "note"; size 5 yields a body of five 'x'
    // bytes. The stream is fetched only after this request was answered, so events that came
    // earlier must have been kept for it.
    ask(channel, ChannelRequest("test_push", {{"count", CanonicalValue(3)}, {"size", CanonicalValue(5)}}));
    auto events = channel->events();
    for (int k = 0; k < 3; ++k) {
        auto event = runToEnd(io, [events]() { return events->next(); });
        ASSERT_TRUE(event);
        EXPECT_EQ(event->name, "note");
        EXPECT_EQ(event->body, Bytes(5, 'x'));
    }
    channel->close();
}

TEST_F(StandChannelTest, UnservablePushesAreRefusedAndTheChannelGoesOn) {
    auto channel = open();
    // Wrong types (text for a count, a number for a name, a boolean for a size) stand beside
    // well-typed amounts that are too large. The fourth entry asks for 4096 bodies of 327680
    // bytes, 1,342,177,280 bytes in total.
    const std::vector<CanonicalValue::Object> pushes = {
        {{"count", CanonicalValue("3")}},
        {{"count", CanonicalValue(1000000000)}},
        {{"size", CanonicalValue(400000)}},
        {{"count", CanonicalValue(4096)}, {"size", CanonicalValue(327680)}},
        {{"name", CanonicalValue(5)}},
        {{"size", CanonicalValue(true)}},
    };
    for (const auto& fields : pushes) {
        SCOPED_TRACE(textOf(Canonical::encode(CanonicalValue(fields))));
        try {
            ask(channel, ChannelRequest("test_push", fields));
            ADD_FAILURE() << "accepted";
        } catch (const ChannelError& e) {
            ASSERT_EQ(e.code(), Code::refused);
            EXPECT_EQ(e.refusal()->code, "invalid_request");
        }
    }
    // The six refused pushes used the ids 1 to 6, so a ping answered with "i":7 shows that they
    // all went over this one channel and that it is still in step.
    const Reply pong = ask(channel, ChannelRequest("ping"));
    EXPECT_EQ(textOf(pong.line), R"({"i":7,"ok":true})");
    channel->close();
}

// More events than the channel buffers arrive while nobody reads them: the
// channel leaves the rest in the socket instead of ending, and the reader
// then gets every one of them, in order, on a link that still works.
TEST_F(StandChannelTest, EventsBeyondTheBufferWaitInTheSocket) {
    constexpr int kEvents = 200;
    // The first option is the number of events the channel buffers: 8 here, against 200 pushed.
    // Both channels share io, so the flooded one keeps reading while the pusher's requests run the
    // context.
    auto flooded = open(ChannelOptions{8, 4194304, 15, 15, 15});
    ask(flooded, ChannelRequest("test_session_as", {{"login", CanonicalValue("flood")}}));
    auto pusher = open();
    for (int k = 1; k <= kEvents; ++k) {
        const std::string line = R"({"e":"letter","kind":"anon","seq":)" + std::to_string(k) + "}";
        const Reply pushed =
            ask(pusher, ChannelRequest("test_letter", {{"login", CanonicalValue("flood")}, {"line", CanonicalValue(line)}}));
        // The pusher sends nothing but these letters, so its request id equals k. The seq inside
        // the line is also k, which lets the reader below check the order.
        ASSERT_EQ(textOf(pushed.line), R"({"i":)" + std::to_string(k) + R"(,"ok":true,"sent":1})");
    }
    auto events = flooded->events();
    for (int k = 1; k <= kEvents; ++k) {
        auto event = runToEnd(io, [events]() { return events->next(); });
        ASSERT_TRUE(event) << "the stream ended before event " << k;
        const StrictJSONValue* seq = event->fields.find("seq");
        ASSERT_TRUE(seq && seq->numberText());
        EXPECT_EQ(*seq->numberText(), std::to_string(k));
    }
    // The reply travels on the same connection as the events, so it can be read only once the
    // backlog ahead of it has been drained.
    EXPECT_NO_THROW(ask(flooded, ChannelRequest("ping")));
    flooded->close();
    pusher->close();
}

// A stand whose mail writes a whole backlog at once, as a server without a
// window of unacknowledged letters would.
class StandFloodTest : public StandChannelTest {
protected:
    // Hides the base function of the same name, so this suite gets a stand with different
    // arguments; teardown is inherited.
    static void SetUpTestSuite() { stand_ = new StandProcess({"--test-mode", "--mail-window", "1000000"}); }
};

// 5,000 letters pushed at once at a client that takes them one at a time,
// slowly, and acknowledges each as it goes without waiting for the answer
// (as the mailbox does), so a reply is nearly always awaited: its channel
// holds the rest back in the socket instead of ending, every letter arrives
// once and in order on the one connection, and every "ack" is answered on it.
TEST_F(StandFloodTest, FiveThousandLettersAtOnceArriveInOrderOnOneConnection) {
    constexpr int kLetters = 5000;
    auto flooded = open();
    ask(flooded, ChannelRequest("test_session_as", {{"login", CanonicalValue("flood")}}));
    // Four senders, so that the stand commits letters while others travel.
    std::vector<std::shared_ptr<FrameChannel>> pushers;
    // Shared ownership matters: a failed ASSERT leaves the body early, and TearDown then still
    // runs coroutines that increment the counter. A plain int is enough because one thread runs
    // io.
    auto sent = std::make_shared<int>(0);
    for (int p = 0; p < 4; ++p) {
        pushers.push_back(open());
        ask(pushers.back(), ChannelRequest("test_session_as", {{"login", CanonicalValue("pusher" + std::to_string(p))}}));
    }
    for (int k = 1; k <= kLetters; ++k) {
        std::string id(32, '0');
        // Writes k in hexadecimal from the right end, which makes the ids distinct. For k = 300
        // the digits are c, 2 and 1, so the id ends in "12c"; 5000 is 1388, so at most four of the
        // 32 places are used.
        for (int digit = 31, rest = k; rest > 0; --digit, rest /= 16) id[digit] = "0123456789abcdef"[rest % 16];
        asio::co_spawn(
            io,
            [pusher = pushers[static_cast<std::size_t>(k % 4)], sent,
             send = ChannelRequest("send", {{"to", CanonicalValue("flood")}, {"id", CanonicalValue(id)}})]()
                -> asio::awaitable<void> {
                auto answer = pusher->request(send, Bytes(100, 0x5a));
                co_await std::move(answer);
                // Reached only when the send was answered. An error would be dropped by detached,
                // leaving the count short, and the loop below would then run to its time limit and
                // the assertion after it would fail.
                ++*sent;
            },
            asio::detached);
    }
    const auto sending = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (*sent < kLetters && std::chrono::steady_clock::now() < sending) {
        io.restart();
        // Waits at most 20 ms for one handler, so the time limit is checked again even when
        // nothing arrives.
        io.run_one_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(*sent, kLetters);
    // Their delivery notices then wait on the stand, unwritten.
    for (const auto& pusher : pushers) pusher->close();

    auto events = flooded->events();
    auto acked = std::make_shared<int>(0);
    auto failed = std::make_shared<int>(0);
    for (int k = 1; k <= kLetters; ++k) {
        auto event = runToEnd(io, [events]() { return events->next(); });
        ASSERT_TRUE(event) << "the stream ended before letter " << k;
        ASSERT_EQ(event->name, "letter");
        const StrictJSONValue* seq = event->fields.find("seq");
        ASSERT_TRUE(seq && seq->numberText());
        // Four senders interleave, so the ids may arrive in another order than they were made; the
        // seq is what must run from 1 without a gap. That needs a login with no earlier letters,
        // which this suite's own stand provides.
        ASSERT_EQ(*seq->numberText(), std::to_string(k));
        asio::co_spawn(
            io,
            [flooded, ack = ChannelRequest("ack", {{"seq", CanonicalValue(std::int64_t{k})}}), acked,
             failed]() -> asio::awaitable<void> {
                // Failures are counted and not thrown, so the final wait can end as soon as every
                // ack has either succeeded or failed.
                try {
                    auto answer = flooded->request(ack, std::nullopt, 0, ChannelPriority::receipts);
                    co_await std::move(answer);
                    ++*acked;
                } catch (...) {
                    ++*failed;
                }
            },
            asio::detached);
        // A slow reader: everything else runs before it takes the next
        // letter, so the channel reads whatever the socket holds.
        io.restart();
        // poll runs what is ready without waiting, and handlers may make others ready, so it
        // repeats until a pass finds nothing.
        while (io.poll() > 0) {
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (*acked + *failed < kLetters && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(20));
    }
    EXPECT_NO_THROW(ask(flooded, ChannelRequest("ping")));
    EXPECT_EQ(*acked, kLetters);
    EXPECT_EQ(*failed, 0);
    flooded->close();
}

TEST_F(StandChannelTest, ServerFaultsEndTheChannelWithTheirError) {
    const struct {
        const char* fault;
        Code expected;
    } cases[] = {
        {"wrong_id", Code::protocol},      {"blob_over", Code::tooLarge},       {"body_short", Code::closed},
        {"close_mid_frame", Code::closed}, {"broken_header", Code::protocol},
    };
    // A fault ends its channel, so each case opens a new one. Whatever the first error was, a
    // later request on that channel reports closed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        auto channel = open();
        EXPECT_EQ(failure(channel, ChannelRequest("test_fault", {{"fault", CanonicalValue(c.fault)}})), c.expected);
        EXPECT_EQ(failure(channel, ChannelRequest("ping")), Code::closed);
    }
}

TEST_F(StandChannelTest, SilenceBeyondTheReplyDeadlineTimesOut) {
    auto channel = open(0.3);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(channel, ChannelRequest("test_fault", {{"fault", CanonicalValue("silent")}})), Code::timeout);
    // The bound lies far above the 0.3 second reply deadline but below the 15 seconds of the other
    // options, so none of those can be what ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

TEST_F(StandChannelTest, TwoHundredClientsPingAtOnceAndTheStandSurvivesVanishingClients) {
    constexpr int kClients = 200;
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kPings = 50;  // the sanitizers slow every round trip about sixfold
#else
    constexpr int kPings = 200;
#endif
    asio::thread_pool pool(8);
    // Atomic because eight threads update them. Capturing them by reference works since every
    // future is waited for before they go out of scope.
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};
    std::vector<std::future<void>> done;
    for (int k = 0; k < kClients; ++k) {
        auto config = configFor(*stand_);
        asio::any_io_executor executor = pool.get_executor();
        done.push_back(asio::co_spawn(
            pool,
            [executor, config, &finished, &failures]() mutable -> asio::awaitable<void> {
                try {
                    auto channel = co_await openChannel(executor, std::move(config));
                    for (int p = 0; p < kPings; ++p) {
                        ChannelRequest ping("ping");
                        std::optional<Bytes> none;
                        co_await channel->request(std::move(ping), std::move(none));
                    }
                    channel->close();
                    finished += 1;
                } catch (...) {
                    failures += 1;
                }
            },
            asio::use_future));
    }
    // The coroutines catch their own exceptions, so get serves as a wait here; the counters tell
    // how the clients fared.
    for (auto& f : done) f.get();
    pool.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(finished.load(), kClients);

    // Clients that vanish in the middle of a frame, with and without a body.
    for (const char* partial : {"{\"i\":1,\"t\":\"pi", "{\"blob\":100,\"i\":1,\"t\":\"test_echo\"}\nabc"}) {
        // The first fragment stops inside the header line. The second has a whole header
        // announcing 100 body bytes, then delivers three. Both are written straight to the
        // session, since a FrameChannel would frame them properly.
        auto config = configFor(*stand_);
        runToEnd(io, [config, partial, executor = io.get_executor()]() mutable -> asio::awaitable<void> {
            asio::any_io_executor any = executor;
            auto connection = co_await AccountTLSConnection::connect(any, std::move(config));
            auto session = co_await connection->startSession();
            Bytes bytes = bytesOf(partial);
            co_await session->write(std::move(bytes));
            connection->close();
        });
    }
    auto channel = open();
    EXPECT_NO_THROW(ask(channel, ChannelRequest("ping")));
    channel->close();
}

}  // namespace
}  // namespace qel
