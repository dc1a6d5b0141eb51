// A group of main-thread tasks stopped while its tasks are at every kind of
// point: not started, parked on the main thread, waiting on another thread,
// handed back and queued. Stopping returns with every coroutine freed and no
// step run afterwards; the tasks count as finished.
#include "QELActor/Actor.h"
#include "QELChatUI/Model/ClassicClientRuntime.h"
#include "QELChatUI/Model/ClassicTaskGroup.h"
#include "QtWait.h"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>
#include <asio/use_awaitable.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace qel::testing {
namespace {

// Notes when the closure holding it is freed (from any thread).
struct Freed {
    explicit Freed(std::shared_ptr<std::atomic<bool>> f) : flag(std::move(f)) {}
    ~Freed() { flag->store(true); }
    std::shared_ptr<std::atomic<bool>> flag;
};

enum class Point { notStarted, parkedOnMain, onRuntime, handedBack };

TEST(TaskGroup, StopFreesEveryTaskWithoutAnotherStep) {
    struct Case {
        const char* name;
        Point point;
    };
    const Case cases[] = {
        {"before its first step", Point::notStarted},
        {"parked on a task of the main thread", Point::parkedOnMain},
        {"waiting on the runtime's thread", Point::onRuntime},
        {"handed back from the runtime's thread", Point::handedBack},
    };
    ClassicClientRuntime runtime;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClassicTaskGroup group;
        auto freed = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> onRuntime = started->get_future();
        std::promise<void> letGo;
        const auto release = std::make_shared<std::shared_future<void>>(letGo.get_future().share());
        const std::shared_ptr<ClassicTask> parking = ClassicTask::pending();
        bool ran = false;
        bool after = false;
        auto mark = std::make_shared<Freed>(freed);
        auto executor = runtime.executor();
        const std::shared_ptr<ClassicTask> task = group.spawn([&, mark, executor, release]() -> asio::awaitable<void> {
            ran = true;
            if (c.point == Point::parkedOnMain) {
                auto waiting = parking->wait();
                co_await std::move(waiting);
            } else {
                const bool endless = c.point == Point::onRuntime;
                auto away = [started, endless, release]() -> asio::awaitable<void> {
                    started->set_value();
                    if (!endless) {
                        // Holds the runtime's thread until the test lets go;
                        // the hand-back is queued before that thread's next
                        // handler runs.
                        release->wait();
                        co_return;
                    }
                    asio::steady_timer timer(co_await asio::this_coro::executor);
                    timer.expires_after(std::chrono::hours(1));
                    co_await timer.async_wait(asio::use_awaitable);
                };
                // The group's cancellation reaches the body on the runtime's
                // thread, never racing its timer from the main thread.
                auto op = onStrand(executor, std::move(away));
                co_await std::move(op);
            }
            after = true;
        });
        mark.reset();
        EXPECT_EQ(group.live(), 1u);
        if (c.point != Point::notStarted) {
            test::drainEvents();
            ASSERT_TRUE(ran);
            if (c.point != Point::parkedOnMain) onRuntime.wait();
        }
        if (c.point == Point::handedBack) {
            letGo.set_value();
            // Two turns of the runtime's thread: the body's end, then its
            // hand-back to the group's queue.
            for (int turn = 0; turn < 2; ++turn) {
                auto nothing = []() -> asio::awaitable<void> { co_return; };
                asio::co_spawn(executor, std::move(nothing), asio::use_future).get();
            }
        }
        group.stop();
        if (c.point != Point::handedBack) letGo.set_value();
        EXPECT_EQ(group.live(), 0u);
        EXPECT_TRUE(freed->load());
        EXPECT_TRUE(task->finished());
        EXPECT_TRUE(task->cancelled());
        test::drainEvents();
        parking->finish();
        test::drainEvents();
        EXPECT_EQ(ran, c.point != Point::notStarted);
        EXPECT_FALSE(after);
    }
}

TEST(TaskGroup, RunsStepsInOrderWhileOpenAndNothingOnceStopped) {
    ClassicTaskGroup group;
    std::vector<int> steps;
    const std::shared_ptr<ClassicTask> gate = ClassicTask::pending();
    auto first = group.spawn([&]() -> asio::awaitable<void> {
        steps.push_back(1);
        auto waiting = gate->wait();
        co_await std::move(waiting);
        steps.push_back(3);
    });
    auto second = group.spawn([&]() -> asio::awaitable<void> {
        steps.push_back(2);
        co_return;
    });
    test::drainEvents();
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    EXPECT_TRUE(second->finished());
    gate->finish();
    test::drainEvents();
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(first->finished());
    EXPECT_FALSE(first->cancelled());

    group.stop();
    EXPECT_TRUE(group.stopped());
    bool ran = false;
    auto late = group.spawn([&]() -> asio::awaitable<void> {
        ran = true;
        co_return;
    });
    EXPECT_TRUE(late->finished());
    test::drainEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(group.live(), 0u);
}

// Whoever waits for a task of a stopped group, outside the group, wakes.
TEST(TaskGroup, AWaiterOutsideTheGroupWakesWhenItStops) {
    ClassicTaskGroup group;
    const std::shared_ptr<ClassicTask> never = ClassicTask::pending();
    auto inside = group.spawn([&]() -> asio::awaitable<void> {
        auto waiting = never->wait();
        co_await std::move(waiting);
    });
    bool woken = false;
    auto outside = ClassicTask::spawn([&]() -> asio::awaitable<void> {
        auto waiting = inside->wait();
        co_await std::move(waiting);
        woken = true;
    });
    test::drainEvents();
    EXPECT_FALSE(woken);
    group.stop();
    test::drainEvents();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(outside->finished());
}

}  // namespace
}  // namespace qel::testing
