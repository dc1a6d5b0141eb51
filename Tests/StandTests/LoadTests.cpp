// 500 clients at once against one stand: well-behaved ones that ping and
// echo, and hostile ones that stay silent, promise bodies, never read, drop
// mid-frame or never start TLS. Counts and deadlines are fixed; it ends by
// itself once every client has finished or been closed.

#include "ProcessProbe.h"
#include "StandClient.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>

#include <array>
#include <atomic>
#include <future>

namespace qel::stand {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kScale = 2;  // fewer clients: the sanitizers slow every handshake
#else
constexpr int kScale = 1;
#endif

enum class Kind { pinging, silent, promising, deaf, dropping, noTLS };

constexpr const char* kKindNames[] = {"pinging", "silent", "promising", "deaf", "dropping", "noTLS"};

struct Tally {
    std::atomic<int> answered{0};  // well-behaved requests answered right
    std::atomic<int> wrong{0};     // well-behaved requests answered wrong or not at all
    // Hostile clients the stand dealt with as it should, by kind.
    std::array<std::atomic<int>, 6> ended{};
    void end(Kind kind) { ended[static_cast<std::size_t>(kind)] += 1; }
};

asio::awaitable<void> behaveWell(AccountTLSConfiguration config, int seed, Tally& tally) {
    constexpr int kRequests = 20;
    int answered = 0;
    try {
        auto opening = RawSession::greeted(config);
        auto session = co_await std::move(opening);
        for (int k = 1; k <= kRequests; ++k) {
            const std::string id = std::to_string(k);
            if (k % 3 == 0) {
                std::string body(static_cast<std::size_t>((seed * 7919 + k * 104729) % 20000), '\0');
                for (std::size_t b = 0; b < body.size(); ++b) body[b] = static_cast<char>(b * 13 + k);
                const std::string request =
                    "{\"blob\":" + std::to_string(body.size()) + ",\"i\":" + id + ",\"t\":\"test_echo\"}\n" + body;
                const std::string expected = "{\"blob\":" + std::to_string(body.size()) + ",\"i\":" + id + ",\"ok\":true}";
                co_await session->write(request);
                const auto header = co_await session->line();
                if (header != expected) break;
                const auto echoed = co_await session->take(body.size());
                if (echoed != body) break;
            } else {
                const std::string request = "{\"i\":" + id + ",\"t\":\"ping\"}\n";
                const std::string expected = "{\"i\":" + id + ",\"ok\":true}";
                co_await session->write(request);
                const auto reply = co_await session->line();
                if (reply != expected) break;
            }
            ++answered;
        }
    } catch (const AccountTLSError&) {
    }
    tally.answered += answered;
    tally.wrong += kRequests - answered;
}

asio::awaitable<void> behaveBadly(Kind kind, AccountTLSConfiguration config, int port, Tally& tally) {
    try {
        if (kind == Kind::noTLS) {
            if (co_await tcpUntilClosed(port)) tally.end(kind);
            co_return;
        }
        auto opening = RawSession::greeted(config);
        auto session = co_await std::move(opening);
        std::string request;
        switch (kind) {
        case Kind::promising: request = "{\"blob\":4194304,\"i\":1,\"t\":\"test_echo\"}\nsome"; break;
        case Kind::deaf: request = "{\"count\":128,\"i\":1,\"size\":65536,\"t\":\"test_push\"}\n"; break;
        case Kind::dropping: request = "{\"blob\":1000,\"i\":1,\"t\":\"test_echo\"}\nhalf a bo"; break;
        default: break;
        }
        if (!request.empty()) co_await session->write(request);
        if (kind == Kind::dropping) {
            session->close();
            tally.end(kind);
            co_return;
        }
        if (kind == Kind::deaf) {
            // Reads nothing until well after the stand has given up on it
            // (its frame deadline after the stream reached the bound).
            asio::steady_timer wait(co_await asio::this_coro::executor, std::chrono::seconds(5 * kScale));
            co_await wait.async_wait(asio::use_awaitable);
        }
        const std::size_t got = co_await session->toEnd();
        if (!session->expired() && (kind != Kind::deaf || got < 128u * 65536)) tally.end(kind);
    } catch (const AccountTLSError&) {
    }
}

TEST(StandLoadTest, FiveHundredClientsAtOnceWellBehavedOnesAllAnsweredAndMemoryBounded) {
    StandProcess stand({"--test-mode", "--handshake-deadline", "3", "--session-deadline", "3", "--idle-deadline", "3",
                        "--frame-deadline", "2", "--write-bound", "262144"});
    const auto config = clientConfig(stand);
    const int port = stand.port();
    const double before = peakResidentMiB(stand.pid());

    // 250 well-behaved, 50 of each hostile kind, interleaved.
    const Kind hostile[] = {Kind::silent, Kind::promising, Kind::deaf, Kind::dropping, Kind::noTLS};
    constexpr int kWell = 250 / kScale;
    constexpr int kEachHostile = 50 / kScale;
    Tally tally;
    asio::thread_pool pool(4);
    std::vector<std::future<void>> done;
    for (int k = 0; k < kWell + 5 * kEachHostile; ++k) {
        if (k % 2 == 0 && k / 2 < kWell) {
            done.push_back(asio::co_spawn(pool, behaveWell(config, k, tally), asio::use_future));
        } else {
            const Kind kind = hostile[k % 5];
            done.push_back(asio::co_spawn(pool, behaveBadly(kind, config, port, tally), asio::use_future));
        }
    }
    for (auto& f : done) f.get();

    EXPECT_EQ(tally.wrong.load(), 0);
    EXPECT_EQ(tally.answered.load(), kWell * 20);
    for (const Kind kind : hostile) {
        SCOPED_TRACE(kKindNames[static_cast<std::size_t>(kind)]);
        EXPECT_EQ(tally.ended[static_cast<std::size_t>(kind)].load(), kEachHostile);
    }
    // Unbounded, the promises (50 x 4 MiB) and the unread streams (50 x 8 MiB)
    // alone would take 600 MiB.
    if (kResidentMemoryTells) {
        EXPECT_LT(peakResidentMiB(stand.pid()) - before, 160);
    }
}

}  // namespace
}  // namespace qel::stand
