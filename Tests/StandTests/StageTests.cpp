// The stand under clients that misbehave at each stage: real qel-stand
// processes with their deadlines shortened by options, watched through /proc.

#include "ProcessProbe.h"
#include "StandClient.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <fstream>
#include <future>
#include <vector>

namespace qel::stand {
namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

// Reads the monotonic clock, so a change of the system time during a test can't distort what it
// measures.
double secondsSince(steady_clock::time_point t) { return duration<double>(steady_clock::now() - t).count(); }

// Suspends only the calling coroutine. The pool thread goes on serving the other clients, which a
// thread sleep would hold up: the first test runs six clients on two threads.
asio::awaitable<void> pause(double seconds) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::duration_cast<steady_clock::duration>(duration<double>(seconds)));
    auto waiting = timer.async_wait(asio::use_awaitable);
    co_await std::move(waiting);
}

// Runs every task on the pool and waits for them all.
template <class T>
std::vector<T> runAll(asio::thread_pool& pool, std::vector<std::function<asio::awaitable<T>()>> tasks) {
    // Results come back in the order of the tasks, whichever ends first, so a caller can match
    // result k with task k. All tasks are started before the first wait; an exception thrown by a
    // task leaves through its get().
    std::vector<std::future<T>> done;
    // The function object itself goes to co_spawn, which keeps it until its coroutine has ended. A
    // lambda's captures live in that object and not in the coroutine frame, so calling the task
    // here and spawning the result would leave them dangling.
    for (auto& task : tasks) done.push_back(asio::co_spawn(pool, std::move(task), asio::use_future));
    std::vector<T> out;
    for (auto& f : done) out.push_back(f.get());
    return out;
}

// A greeted session that has sent `request`.
asio::awaitable<std::unique_ptr<RawSession>> sentOnNewSession(AccountTLSConfiguration config, std::string request) {
    // Both parameters are taken by value: the frame then owns them across each suspension, even
    // when the caller passed a temporary string. The session is returned open with its reply
    // unread, and dropping the pointer closes the connection.
    auto opening = RawSession::greeted(std::move(config));
    auto session = co_await std::move(opening);
    co_await session->write(request);
    co_return session;
}

// The reply line to a ping numbered `id` on a session of its own.
std::optional<std::string> pingOnNewSession(asio::thread_pool& pool, const AccountTLSConfiguration& config, int id) {
    // Blocks the calling thread until the reply is there, so it must not be called from a thread
    // of `pool`: with a pool of one, the coroutine would never get to run. The result is empty
    // when the stream ends before a full line; a failure to connect is thrown from get().
    auto ping = asio::co_spawn(
        pool,
        [config, id]() -> asio::awaitable<std::optional<std::string>> {
            auto sending = sentOnNewSession(config, "{\"i\":" + std::to_string(id) + ",\"t\":\"ping\"}\n");
            auto session = co_await std::move(sending);
            co_return co_await session->line();
        },
        asio::use_future);
    return ping.get();
}

// Every client runs at the same time, so the test lasts about as long as its slowest one. The
// deadlines are spaced so that the elapsed time tells which of them fired.
TEST(StandStageTest, EachStageEndsAtItsDeadlineAndAWellBehavedClientStays) {
    StandProcess stand({"--handshake-deadline", "1", "--session-deadline", "1.5", "--idle-deadline", "5",
                        "--frame-deadline", "1"});
    const auto config = clientConfig(stand);
    const int port = stand.port();
    struct Case {
        const char* name;
        double deadline;  // when the stand must end it
        std::function<asio::awaitable<double>()> run;  // seconds until the end
    };
    // Each ends when the stand closes it; the time counts from before the
    // step that starts its deadline, so it can never be early.
    auto framed = [config](std::string bytes) {
        // Captures by value, since the returned task runs long after framed() has returned.
        return [config, bytes]() -> asio::awaitable<double> {
            auto opening = RawSession::greeted(config);
            auto session = co_await std::move(opening);
            // The clock starts after the greeting, so connecting doesn't count towards the frame
            // deadline, which can't begin before the first byte of the frame is written.
            const auto began = steady_clock::now();
            co_await session->write(bytes);
            co_await session->toEnd();
            co_return secondsSince(began);
        };
    };
    std::vector<Case> cases = {
        {"tcp_without_tls", 1,
         [port]() -> asio::awaitable<double> {
             const auto began = steady_clock::now();
             const bool byTheStand = co_await tcpUntilClosed(port);
             // When the client's own limit closed the socket, -1 stands in for the time; it is
             // below every deadline and fails the lower check.
             co_return byTheStand ? secondsSince(began) : -1;
         }},
        {"tls_without_session_line", 1.5,
         [config]() -> asio::awaitable<double> {
             const auto began = steady_clock::now();
             auto opening = RawSession::withoutSessionLine(config);
             auto session = co_await std::move(opening);
             co_await session->toEnd();
             co_return secondsSince(began);
         }},
        {"greeted_and_silent", 5,
         [config]() -> asio::awaitable<double> {
             const auto began = steady_clock::now();
             auto opening = RawSession::greeted(config);
             auto session = co_await std::move(opening);
             co_await session->toEnd();
             co_return secondsSince(began);
         }},
        {"header_in_progress", 1, framed("{\"i\":1,\"t\":\"pi")},
        {"body_in_progress", 1, framed("{\"blob\":100,\"i\":1,\"t\":\"ping\"}\n0123456789")},
    };
    std::vector<std::function<asio::awaitable<double>()>> tasks;
    // The functions are copied and not moved, and `cases` stays whole: its names and deadlines are
    // read again once the results are in. Result k belongs to case k because these tasks go in
    // first and in order.
    for (auto& c : cases) tasks.push_back(c.run);
    // A client that pauses inside each frame and between frames, each time
    // for less than the deadline, for longer than the idle deadline in all.
    std::optional<std::string> lastReply;
    // `lastReply` is written on a pool thread and read by the test only after runAll has waited
    // for this task. It is also declared before the pool, whose destructor joins the threads, so
    // the reference stays valid.
    tasks.push_back([config, &lastReply]() -> asio::awaitable<double> {
        auto opening = RawSession::greeted(config);
        auto session = co_await std::move(opening);
        // Eight rounds of two 0.4 s pauses make 6.4 s, more than the 5 s idle deadline, while no
        // single pause reaches the 1 s frame deadline. Fewer than seven rounds would no longer
        // outlast the idle deadline by the pauses alone.
        for (int k = 1; k <= 8; ++k) {
            const std::string head = "{\"i\":" + std::to_string(k) + ",";
            const std::string tail = "\"t\":\"ping\"}\n";
            // The frame is left open here without its line feed, so the pause that follows falls
            // under the frame deadline and the one after the reply under the idle deadline.
            co_await session->write(head);
            co_await pause(0.4);
            co_await session->write(tail);
            lastReply = co_await session->line();
            // An ended stream gives an empty optional, which differs from any string, so it lands
            // here too. The result is a verdict and not a time: 0 for eight right replies, -1
            // otherwise.
            if (lastReply != "{\"i\":" + std::to_string(k) + ",\"ok\":true}") co_return -1;
            co_await pause(0.4);
        }
        co_return 0;
    });

    asio::thread_pool pool(2);
    const auto elapsed = runAll<double>(pool, std::move(tasks));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        EXPECT_GE(elapsed[k], cases[k].deadline);
        // Ended by its own deadline: well before the idle one, for the frames.
        EXPECT_LT(elapsed[k], cases[k].deadline + (cases[k].deadline < 5 ? 3 : 6));
    }
    // The well-behaved client was pushed last, after all the cases.
    EXPECT_EQ(elapsed.back(), 0) << (lastReply ? *lastReply : "ended");
}

TEST(StandStageTest, PromisedBodiesThatNeverComeCostLittleAndEndAtTheFrameDeadline) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kClients = 100;
#else
    constexpr int kClients = 200;
#endif
    StandProcess stand({"--frame-deadline", "2"});
    const auto config = clientConfig(stand);
    // Taken before any client connects, so that the later difference is what the clients added.
    const double before = peakResidentMiB(stand.pid());
    std::vector<std::function<asio::awaitable<double>()>> tasks;
    for (int k = 0; k < kClients; ++k) {
        tasks.push_back([config]() -> asio::awaitable<double> {
            auto opening = RawSession::greeted(config);
            auto session = co_await std::move(opening);
            const auto began = steady_clock::now();
            // Announces 4 × 1024 × 1024 bytes of body and sends none of them, so the stand is left
            // waiting inside the frame.
            const std::string request = "{\"blob\":4194304,\"i\":1,\"t\":\"ping\"}\n";
            co_await session->write(request);
            co_await session->toEnd();
            co_return secondsSince(began);
        });
    }
    asio::thread_pool pool(4);
    const auto elapsed = runAll<double>(pool, std::move(tasks));
    int atTheDeadline = 0;
    // The upper limit leaves room for a loaded machine but stays below the client's own 30 s
    // limit, so a session that the client had to close isn't counted.
    for (const double e : elapsed) atTheDeadline += e >= 2 && e < 12 ? 1 : 0;
    EXPECT_EQ(atTheDeadline, kClients);
    // Held for each promise, 4 MiB would make 800 MiB.
    if (kResidentMemoryTells) {
        EXPECT_LT(peakResidentMiB(stand.pid()) - before, 100);
    }

    // The stand must still serve a new client after all the broken promises.
    EXPECT_EQ(pingOnNewSession(pool, config, 1), "{\"i\":1,\"ok\":true}");
}

TEST(StandStageTest, BeyondTheCapANewConnectionIsClosedAtOnceAndServedOnceOneLeaves) {
    StandProcess stand({"--max-connections", "4"});
    const auto config = clientConfig(stand);
    asio::thread_pool pool(2);
    std::vector<std::unique_ptr<RawSession>> seated;
    for (int k = 0; k < 4; ++k) {
        // Waiting for each greeting before the next connect makes sure that all four seats are
        // taken when the fifth client tries. The sessions must stay in `seated`, because
        // destroying one closes its connection and frees the seat.
        seated.push_back(asio::co_spawn(pool, RawSession::greeted(config), asio::use_future).get());
    }
    auto refused = asio::co_spawn(pool, RawSession::greeted(config), asio::use_future);
    try {
        // The refusal may show up while connecting or while waiting for the greeting; either way
        // the exception crosses the future and is thrown here.
        refused.get();
        ADD_FAILURE() << "a fifth connection was served";
    } catch (const AccountTLSError& e) {
        // Closed by the stand, not left to the client's own deadline.
        EXPECT_NE(e.code(), AccountTLSError::Code::timeout);
    }
    // One leaves: a request that breaks the framing makes the stand end it.
    auto leaving = asio::co_spawn(
        pool,
        [&session = *seated.front()]() -> asio::awaitable<std::size_t> {
            const std::string request = "not a frame\n";
            co_await session.write(request);
            co_return co_await session.toEnd();
        },
        asio::use_future);
    // No bytes before the end: the stand closes without an error reply. Waiting for this also
    // orders the test, as the ping below needs the seat to be given up first.
    EXPECT_EQ(leaving.get(), 0u);
    EXPECT_EQ(pingOnNewSession(pool, config, 5), "{\"i\":5,\"ok\":true}");
}

TEST(StandStageTest, AFullDescriptorTableDoesNotSpinAndAcceptingResumes) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' own checks open pipes: a full descriptor table breaks them, not the stand";
#endif
    constexpr rlim_t kLimit = 48;
    TempDirectory directory;
    const auto log = directory.path() / "stand.log";
    StandProcess stand({}, "127.0.0.1", {}, testing::StandChild{kLimit, log});
    const auto config = clientConfig(stand);
    // Counts the lines that contain `text`, not its occurrences. The file is opened anew on each
    // call, so lines written since the last one are seen.
    auto logged = [&log](const std::string& text) {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    };

    // More connections than the stand has descriptors for; the rest wait in its backlog.
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> crowd;
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(stand.port()));
    for (int k = 0; k < 80; ++k) {
        crowd.emplace_back(io);
        // A blocking connect succeeds once the kernel has finished the handshake, even if the
        // stand never accepts, so `io` needn't be run.
        crowd.back().connect(endpoint);
    }
    // The measurement must not begin before the table is full, or the work of accepting the crowd
    // would count as spinning.
    ASSERT_TRUE(eventually([&] { return openDescriptors(stand.pid()) >= kLimit; }, std::chrono::seconds(10)));
    const double cpuBefore = cpuSeconds(stand.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // A spinning accept loop burns about a core; a paused one next to nothing.
    EXPECT_LT(cpuSeconds(stand.pid()) - cpuBefore, 0.3);

    // Destroying the sockets closes them, which lets the stand free their descriptors.
    crowd.clear();
    asio::thread_pool pool(1);
    // Comes before the log is checked: an answer to a new connection shows that accepting has
    // resumed.
    EXPECT_EQ(pingOnNewSession(pool, config, 1), "{\"i\":1,\"ok\":true}");
    // Exactly one line: the shortage is reported once, not at each failed attempt to accept.
    EXPECT_EQ(logged("out of file descriptors"), 1);
    EXPECT_GE(logged("accepting again"), 1);
}

TEST(StandStageTest, NegativePushValuesAreRefused) {
    StandProcess stand({"--test-mode"});
    const auto config = clientConfig(stand);
    // Each case lists every line the stand must send for it, in order, with the pushed events
    // ahead of the reply. The ids in the replies are the cases' positions from 1, so a case
    // inserted in the middle renumbers those after it.
    const struct {
        const char* fields;
        std::vector<std::string> expected;
    } cases[] = {
        {"\"count\":-1", {R"({"code":"invalid_request","i":1,"ok":false})"}},
        {"\"size\":-1", {R"({"code":"invalid_request","i":2,"ok":false})"}},
        {"\"count\":-2,\"size\":-3", {R"({"code":"invalid_request","i":3,"ok":false})"}},
        {"\"count\":-9223372036854775808,\"size\":0", {R"({"code":"invalid_request","i":4,"ok":false})"}},
        {"\"count\":0,\"size\":-1", {R"({"code":"invalid_request","i":5,"ok":false})"}},
        {"\"count\":0", {R"({"i":6,"ok":true})"}},
        {"\"count\":2,\"size\":0,\"name\":\"tick\"", {R"({"e":"tick","n":0})", R"({"e":"tick","n":1})", R"({"i":7,"ok":true})"}},
    };
    asio::thread_pool pool(1);
    // All cases share one session, so a refusal must also leave the connection usable.
    auto session = asio::co_spawn(pool, RawSession::greeted(config), asio::use_future).get();
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // The first case becomes {"count":-1,"i":1,"t":"test_push"}.
        const std::string request = "{" + std::string(c.fields) + ",\"i\":" + std::to_string(++id) + ",\"t\":\"test_push\"}\n";
        auto lines = asio::co_spawn(
            pool,
            [&session, request, n = c.expected.size()]() -> asio::awaitable<std::vector<std::string>> {
                co_await session->write(request);
                std::vector<std::string> got;
                // Reads just as many lines as expected, so a surplus line would turn up in the
                // next case and fail it. An early end shows as "<end>" in the mismatch.
                for (std::size_t k = 0; k < n; ++k) got.push_back((co_await session->line()).value_or("<end>"));
                co_return got;
            },
            asio::use_future);
        EXPECT_EQ(lines.get(), c.expected);
    }
}

TEST(StandStageTest, ReplyAndPushStreamsUnreadAreCutAtTheWriteBound) {
    constexpr int kClients = 40;
    // 256 bodies of 32768 bytes are 8 MiB; the header lines come on top. The write bound of 262144
    // bytes holds only eight such bodies.
    constexpr std::size_t kStream = 256 * 32768;
    StandProcess stand({"--test-mode", "--write-bound", "262144", "--frame-deadline", "1.5"});
    const auto config = clientConfig(stand);
    const pid_t pid = stand.pid();
    // Counted before any client connects, as the level to which the stand must return.
    const std::size_t idleDescriptors = openDescriptors(pid);
    const double before = peakResidentMiB(pid);
    asio::thread_pool pool(4);

    const std::string stream = "{\"count\":256,\"i\":1,\"size\":32768,\"t\":\"test_push\"}\n";
    // Clients that ask for 8 MiB of events and read none of it.
    std::vector<std::unique_ptr<RawSession>> deaf;
    for (int k = 0; k < kClients; ++k) {
        // Returns once the request is written. Nothing reads from these sessions until the end of
        // the test, and holding them here keeps the client from closing them.
        deaf.push_back(asio::co_spawn(pool, sentOnNewSession(config, stream), asio::use_future).get());
    }
    // One that reads gets the whole stream meanwhile.
    auto reader = asio::co_spawn(
        pool,
        [config, stream]() -> asio::awaitable<std::size_t> {
            auto sending = sentOnNewSession(config, stream);
            auto session = co_await std::move(sending);
            std::size_t events = 0;
            for (;;) {
                // Each event is a header line followed by exactly 32768 raw bytes, numbered from
                // 0. Any mismatch or early end leaves the loop with a count below 256, which the
                // check after it reports.
                auto header = co_await session->line();
                if (!header || *header == R"({"i":1,"ok":true})") break;
                if (*header != R"({"blob":32768,"e":"note","n":)" + std::to_string(events) + "}") break;
                auto body = co_await session->take(32768);
                if (!body || *body != std::string(32768, 'x')) break;
                ++events;
            }
            co_return events;
        },
        asio::use_future);
    EXPECT_EQ(reader.get(), 256u);

    // A client that sends requests and never reads their replies.
    auto piling = asio::co_spawn(
        pool,
        [config]() -> asio::awaitable<std::size_t> {
            auto opening = RawSession::greeted(config);
            auto session = co_await std::move(opening);
            const std::string echo = "{\"blob\":32768,\"i\":1,\"t\":\"test_echo\"}\n" + std::string(32768, 'e');
            std::string requests;
            for (int k = 0; k < 200; ++k) requests += echo;
            // Whether the write fails or gets through depends on how much the sockets' buffers
            // hold, so both are accepted; either way the bytes that did arrive are counted next.
            try {
                co_await session->write(requests);
            } catch (const AccountTLSError&) {
                // The stand closed it while it was still writing.
            }
            co_return co_await session->toEnd();
        },
        asio::use_future);
    EXPECT_LT(piling.get(), 200u * (32768 + 40));

    // Every deaf connection is closed by the stand; the memory stayed bounded.
    EXPECT_TRUE(eventually([&] { return openDescriptors(pid) <= idleDescriptors; }, std::chrono::seconds(20)))
        << openDescriptors(pid) << " descriptors open, " << idleDescriptors << " at rest";
    if (kResidentMemoryTells) {
        EXPECT_LT(peakResidentMiB(pid) - before, 64);  // 40 unread streams would be 320 MiB
    }
    // Only now are the deaf sessions read. Doing so earlier would drain the very streams that have
    // to pile up.
    for (auto& session : deaf) {
        auto got = asio::co_spawn(pool, session->toEnd(), asio::use_future).get();
        // A full stream would exceed kStream, which leaves out the headers, so a smaller count
        // shows that it was cut.
        EXPECT_LT(got, kStream);
    }
}

}  // namespace
}  // namespace qel::stand
