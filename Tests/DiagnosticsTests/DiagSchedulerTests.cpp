/*
 * Drives DiagTaskScheduler with a fake bundle, application state and clock, so no test waits for
 * real time. A test registers a handler, submits a request for a clock value, moves clock_->at
 * forward and calls tick(), which launches what is due or expires what has overrun. Handlers run
 * on threads the scheduler starts, so results come back through promises or an atomic counter.
 * Resetting scheduler_ joins those threads, and plain variables that a handler may have written
 * are read after that.
 */
#include "DiagFakes.h"
#include "DiagnosticPlatform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace qel {
namespace {

using testing::FakeDiagBundle;
using testing::FakeDiagSystem;
using Refresh = DiagSystemState::Refresh;

// Tests change inFront and refreshStatus through their own shared pointer while the scheduler
// holds the same object, so a change counts from its next query.
class FakeAppState : public DiagAppState {
public:
    bool inFront = false;
    Refresh refreshStatus = Refresh::available;
    bool active() override { return inFront; }
    Refresh refresh() override { return refreshStatus; }
    bool lowPower() override { return false; }
    bool protectedDataAvailable() override { return true; }
};

class DiagSchedulerTest : public ::testing::Test {
protected:
    // This body runs after the member initializers, so scheduler_ already exists when the lists
    // are filled in. The tests therefore rely on the scheduler reading the bundle when it is asked
    // to do something, not in its constructor.
    DiagSchedulerTest() {
        nlohmann::json permitted = nlohmann::json::array();
        // Twelve identifiers, task0 to task11, are enough to fill the ten pending places and still
        // have a listed one to be refused.
        for (int i = 0; i < 12; ++i) permitted.push_back("task" + std::to_string(i));
        bundle_->values["BGTaskSchedulerPermittedIdentifiers"] = permitted;
        bundle_->values["UIBackgroundModes"] = nlohmann::json::array({"fetch"});
    }
    std::shared_ptr<FakeDiagBundle> bundle_ = std::make_shared<FakeDiagBundle>();
    std::shared_ptr<FakeAppState> app_ = std::make_shared<FakeAppState>();
    std::shared_ptr<FakeDiagSystem> clock_ = std::make_shared<FakeDiagSystem>();
    // Has to stay below the three fakes: members are initialized in declaration order, and this
    // initializer uses them. Destruction goes the other way, so the scheduler joins its threads
    // while the fixture's fakes still exist.
    std::unique_ptr<DiagTaskScheduler> scheduler_ = std::make_unique<DiagTaskScheduler>(bundle_, app_, clock_);
};

TEST_F(DiagSchedulerTest, RegistrationAndRefusals) {
    const auto none = [](std::shared_ptr<DiagBackgroundTask>) {};
    // Two different refusals give false here: an identifier missing from the permitted list, and a
    // second registration of the same identifier.
    EXPECT_FALSE(scheduler_->registerTask("not-listed", none));
    EXPECT_TRUE(scheduler_->registerTask("task0", none));
    EXPECT_FALSE(scheduler_->registerTask("task0", none));

    // submit() returns an optional error, where nullopt means the request was accepted.
    EXPECT_EQ(scheduler_->submit("task1", clock_->at)->code, 3);  // listed but not registered
    EXPECT_EQ(scheduler_->submit("task0", clock_->at), std::nullopt);
    EXPECT_EQ(scheduler_->submit("task0", clock_->at + 5), std::nullopt);  // replaces the pending one
    EXPECT_EQ(scheduler_->pending(), 1u);

    app_->refreshStatus = Refresh::denied;
    EXPECT_EQ(scheduler_->submit("task0", clock_->at)->code, 1);
    app_->refreshStatus = Refresh::restricted;
    EXPECT_EQ(scheduler_->submit("task0", clock_->at)->code, 1);
    app_->refreshStatus = Refresh::available;

    // The mode list is swapped under a live scheduler. Without "fetch" the answer is code 3, the
    // same as for an unregistered task, and not the code 1 of a refresh that is denied or
    // restricted.
    bundle_->values["UIBackgroundModes"] = nlohmann::json::array({"audio"});
    EXPECT_EQ(scheduler_->submit("task0", clock_->at)->code, 3);
    bundle_->values["UIBackgroundModes"] = nlohmann::json::array({"fetch"});

    for (int i = 1; i < 12; ++i) scheduler_->registerTask("task" + std::to_string(i), none);
    // The request for task0 is still pending, so these nine bring the total to ten. The next one,
    // task10, is the eleventh and gets code 2.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(scheduler_->submit("task" + std::to_string(i), clock_->at), std::nullopt);
    const auto tooMany = scheduler_->submit("task10", clock_->at);
    ASSERT_TRUE(tooMany);
    EXPECT_EQ(tooMany->code, 2);
    EXPECT_EQ(tooMany->domain, "BGTaskSchedulerErrorDomain");
    scheduler_->cancelAll();
    EXPECT_EQ(scheduler_->pending(), 0u);
}

TEST_F(DiagSchedulerTest, ADueRequestRunsOffTheMainThreadOnlyOutOfFront) {
    // The promise hands both the thread id and the task to the test. It can be set once, so a
    // second launch would throw inside the handler.
    std::promise<std::pair<std::thread::id, std::shared_ptr<DiagBackgroundTask>>> launched;
    scheduler_->registerTask("task0", [&](std::shared_ptr<DiagBackgroundTask> task) {
        launched.set_value({std::this_thread::get_id(), std::move(task)});
    });
    ASSERT_EQ(scheduler_->submit("task0", clock_->at + 900), std::nullopt);
    app_->inFront = false;
    scheduler_->tick();  // not due yet
    clock_->at += 900;
    app_->inFront = true;
    scheduler_->tick();  // due, but the application is in front
    // A due request that meets the application in front is kept, not dropped, and the later tick
    // out of front launches it.
    EXPECT_EQ(scheduler_->pending(), 1u);
    EXPECT_EQ(scheduler_->remaining(), 1e9);

    app_->inFront = false;
    scheduler_->tick();
    // Blocks until the handler has run on its own thread, so the checks below need no sleep.
    auto [thread, task] = launched.get_future().get();
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(scheduler_->pending(), 0u);
    clock_->at += 10;
    // Ten seconds after the launch 20 are left, which puts the whole budget at 30.
    EXPECT_EQ(scheduler_->remaining(), 20);

    bool expired = false;
    task->setExpirationHandler([&] { expired = true; });
    task->setTaskCompleted(true);
    // The clock now stands 40 seconds after the launch, past the budget of 30. The handler must
    // stay silent because the task was completed first.
    clock_->at += 30;
    scheduler_->tick();
    // expired is a plain bool, so it is read after the join, when no scheduler thread can still be
    // writing it.
    scheduler_.reset();  // joins every thread it started
    EXPECT_FALSE(expired);
}

// Checks both sides of the budget's edge: half a second before it nothing expires, exactly on it
// the handler runs, and later ticks do not run it again.
TEST_F(DiagSchedulerTest, ALaunchPastItsBudgetExpiresOnce) {
    std::promise<std::shared_ptr<DiagBackgroundTask>> launched;
    scheduler_->registerTask("task0", [&](std::shared_ptr<DiagBackgroundTask> task) { launched.set_value(task); });
    scheduler_->submit("task0", clock_->at);
    scheduler_->tick();
    const auto task = launched.get_future().get();
    std::promise<std::thread::id> expiry;
    int expiries = 0;
    task->setExpirationHandler([&] {
        // Counted before the promise is set, so the count is complete by the time the test wakes
        // up.
        ++expiries;
        expiry.set_value(std::this_thread::get_id());
    });
    clock_->at += DiagTaskScheduler::budget - 0.5;
    scheduler_->tick();
    EXPECT_EQ(scheduler_->remaining(), 0.5);
    clock_->at += 0.5;
    scheduler_->tick();
    EXPECT_NE(expiry.get_future().get(), std::this_thread::get_id());
    // Far past the budget, another tick would show a scheduler that forgets it has already expired
    // this launch.
    clock_->at += 100;
    scheduler_->tick();
    scheduler_.reset();
    EXPECT_EQ(expiries, 1);
}

// The scheduler joins the threads of finished launches as it goes instead
// of keeping every one of them until it is destroyed.
TEST_F(DiagSchedulerTest, FinishedLaunchesLeaveNoThreadBehind) {
    std::atomic<int> runs = 0;
    scheduler_->registerTask("task0", [&](std::shared_ptr<DiagBackgroundTask> task) {
        task->setTaskCompleted(true);
        // Raised after the completion call, so once the test sees the new count the task is
        // already marked as completed.
        ++runs;
    });
    // Round i waits until the counter exceeds i, so launches follow one another and do not
    // overlap. A scheduler that kept finished threads would hold 20 of them at the end.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(scheduler_->submit("task0", clock_->at), std::nullopt);
        scheduler_->tick();
        while (runs.load() <= i) std::this_thread::yield();
    }
    // Each thread ends right after its handler returned.
    std::size_t held = scheduler_->threads();
    // The spin is bounded, so a thread that is never released fails the check below instead of
    // hanging the test.
    for (int spin = 0; spin < 1000000 && held > 0; ++spin) {
        std::this_thread::yield();
        held = scheduler_->threads();
    }
    EXPECT_EQ(held, 0u);
}

}  // namespace
}  // namespace qel
