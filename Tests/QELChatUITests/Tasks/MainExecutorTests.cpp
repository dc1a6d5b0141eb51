/*
 * Runs background tasks through a MainExecutor and checks which thread each step lands on and how
 * cancelling ends them. Tasks make progress only while the test pumps the event loop, so each test
 * spawns first and waits afterwards.
 */
#include "QELChatUI/Tasks/MainExecutor.h"

#include "QELActor/Actor.h"
#include "QtWait.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qel {
namespace {

// An actor-like object on a strand of a pool thread.
struct Worker {
    explicit Worker(asio::io_context& io) : strand(asio::make_strand(io.get_executor())) {}
    asio::awaitable<QThread*> where() {
        return onStrand(strand, []() -> asio::awaitable<QThread*> { co_return QThread::currentThread(); });
    }
    asio::strand<asio::any_io_executor> strand;
};

TEST(MainExecutor, TaskStepsRunOnTheMainThreadAndActorHopsComeBack) {
    asio::io_context io;
    // Keeps io.run() from returning while the context has no work; otherwise the pool thread could
    // finish before the hop is posted.
    auto guard = asio::make_work_guard(io);
    std::thread pool([&] { io.run(); });
    Worker worker(io);

    QThread* main = QThread::currentThread();
    QThread* before = nullptr;
    QThread* actor = nullptr;
    QThread* after = nullptr;
    // Set last, and a plain bool is enough because the task's own steps and the waiting test share
    // the main thread.
    bool done = false;
    auto task = BackgroundTask::spawn(MainExecutor(), [&]() -> asio::awaitable<void> {
        before = QThread::currentThread();
        auto hop = worker.where();
        actor = co_await std::move(hop);
        after = QThread::currentThread();
        done = true;
    });
    // Nothing runs before the event loop does.
    EXPECT_EQ(before, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(before, main);
    EXPECT_NE(actor, main);
    EXPECT_EQ(after, main);

    // Dropping the guard lets run() return once idle, without which join() would block forever.
    guard.reset();
    pool.join();
}

TEST(MainExecutor, CancelledTaskStopsAtItsNextAwait) {
    bool reached = false;
    bool aborted = false;
    auto task = BackgroundTask::spawn(
        MainExecutor(),
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
            try {
                co_await timer.async_wait(asio::use_awaitable);
            } catch (const std::system_error&) {
                aborted = true;
                throw;
            }
            reached = true;
        });
    // Lets the task start and suspend on its hour-long timer, so the cancel meets a pending wait.
    test::drainEvents();
    task.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return aborted; }));
    EXPECT_FALSE(reached);
}

}  // namespace
}  // namespace qel
