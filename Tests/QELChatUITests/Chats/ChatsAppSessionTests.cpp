#include "QELChatUI/Chats/ChatsAppSession.h"
#include "QELChatUI/Chats/ChatsState.h"
#include "QELChatUI/Tasks/MainExecutor.h"

#include "QtWait.h"
#include "core/CoreFixtures.h"

#include <asio/executor_work_guard.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace qel {
namespace {

using test::CoreHarness;
using test::waitUntil;

// Background time the test ends or lets expire.
class TestBackgroundTime final : public ChatBackgroundTime {
public:
    std::optional<Action> begin(Action expiration) override {
        ++begun;
        expire = std::move(expiration);
        if (!grants) return std::nullopt;
        return Action([this] { ++ended; });
    }
    bool grants = true;
    int begun = 0;
    int ended = 0;
    Action expire;
};

// A core over scripted servers whose strand runs on its own thread; the
// session and the model run on the Qt main thread.
class ChatsAppSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.build();
        worker = std::thread([this] {
            auto guard = asio::make_work_guard(h.io);
            h.io.run();
        });
        session = ChatsAppSession::make(h.core);
    }
    void TearDown() override {
        auto done = std::make_shared<bool>(false);
        auto core = h.core;
        auto body = [core, done]() -> asio::awaitable<void> {
            auto stopping = core->shutdown();
            co_await std::move(stopping);
            *done = true;
        };
        CoreTask::spawn(MainExecutor{}, body);
        waitUntil([done] { return *done; });
        session.reset();
        test::drainEvents();
        h.io.stop();
        worker.join();
    }
    bool settled() {
        return waitUntil([this] { return session->transition().done(); });
    }
    MessagingPhase phase() {
        auto result = std::make_shared<std::optional<MessagingSnapshot>>();
        auto core = h.core;
        auto body = [core, result]() -> asio::awaitable<void> {
            auto reading = core->snapshot();
            *result = co_await std::move(reading);
        };
        CoreTask::spawn(MainExecutor{}, body);
        waitUntil([result] { return result->has_value(); });
        return (*result)->phase;
    }

    CoreHarness h;
    std::thread worker;
    std::shared_ptr<ChatsAppSession> session;
};

TEST_F(ChatsAppSessionTest, ActiveOpensOnceAndUnlocksTheScreenWithTheModel) {
    EXPECT_TRUE(session->accessLocked());
    session->becameActive();
    session->becameActive();
    ASSERT_TRUE(settled());
    EXPECT_EQ(session->revision(), 1u);
    EXPECT_FALSE(session->accessLocked());
    ASSERT_TRUE(session->state());
    EXPECT_TRUE(waitUntil([this] { return session->state()->value().phase == MessagingPhase::online("s1"); }));
    EXPECT_GT(session->state()->value().revision, 0u);
}

TEST_F(ChatsAppSessionTest, AnExplicitLockHoldsUntilUnlockEvenAcrossTheBackground) {
    session->becameActive();
    ASSERT_TRUE(settled());
    session->lock();
    EXPECT_TRUE(session->accessLocked());
    ASSERT_TRUE(settled());
    EXPECT_EQ(phase(), MessagingPhase::locked());
    TestBackgroundTime time;
    session->enteredBackground(&time);
    session->enteredBackground(&time);
    EXPECT_EQ(time.begun, 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(time.ended, 1);
    session->becameActive();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(session->accessLocked());
    const std::uint64_t before = session->revision();
    session->unlock();
    ASSERT_TRUE(settled());
    EXPECT_EQ(session->revision(), before + 1);
    EXPECT_FALSE(session->accessLocked());
    EXPECT_EQ(phase(), MessagingPhase::online("s1"));
}

TEST_F(ChatsAppSessionTest, BackgroundTimeEndsExactlyOnceWhetherItExpiresOrTheCloseFinishes) {
    session->becameActive();
    ASSERT_TRUE(settled());
    // Expiring before the close has run: the core's hurried close-down runs
    // and the time ends once; the closing task later ends nothing more.
    TestBackgroundTime time;
    session->enteredBackground(&time);
    time.expire();
    EXPECT_EQ(time.ended, 1);
    ASSERT_TRUE(settled());
    EXPECT_EQ(time.ended, 1);
    EXPECT_EQ(phase(), MessagingPhase::locked());
    // No time granted: the expiry runs at once.
    session->becameActive();
    ASSERT_TRUE(settled());
    TestBackgroundTime none;
    none.grants = false;
    session->enteredBackground(&none);
    ASSERT_TRUE(settled());
    EXPECT_EQ(none.begun, 1);
    EXPECT_EQ(phase(), MessagingPhase::locked());
    // Coming back quickly: the open waits for the close, then unlocks.
    TestBackgroundTime later;
    session->becameActive();
    session->enteredBackground(&later);
    session->becameActive();
    ASSERT_TRUE(settled());
    EXPECT_EQ(later.ended, 1);
    // An expiry after the return changes nothing but ends nothing twice.
    later.expire();
    EXPECT_EQ(later.ended, 1);
    EXPECT_FALSE(session->accessLocked());
    EXPECT_EQ(phase(), MessagingPhase::online("s1"));
}

TEST_F(ChatsAppSessionTest, TheModelNeverGoesBackARevisionAndIsShared) {
    session->becameActive();
    ASSERT_TRUE(settled());
    auto state = session->state();
    ASSERT_TRUE(state);
    ChatsSnapshot newer = state->value();
    newer.revision += 10;
    newer.skipped = 5;
    EXPECT_TRUE(state->offer(newer));
    ChatsSnapshot older = newer;
    older.revision -= 1;
    older.skipped = 1;
    EXPECT_FALSE(state->offer(older));
    EXPECT_EQ(state->value().skipped, 5);
    ChatsSnapshot same = newer;
    same.skipped = 6;
    EXPECT_TRUE(state->offer(same));
    EXPECT_EQ(state->value().skipped, 6);

    // Two reads of the shared model give the same object.
    auto first = std::make_shared<std::shared_ptr<ChatsState>>();
    auto second = std::make_shared<std::shared_ptr<ChatsState>>();
    auto core = h.core;
    CoreTask::spawn(MainExecutor{}, [core, first]() -> asio::awaitable<void> {
        auto sharing = ChatsState::shared(core);
        *first = co_await std::move(sharing);
    });
    CoreTask::spawn(MainExecutor{}, [core, second]() -> asio::awaitable<void> {
        auto sharing = ChatsState::shared(core);
        *second = co_await std::move(sharing);
    });
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(*first, state);
}

// Before any session holds the model, two first reads both find none and
// make one each: the core keeps the one stored first and gives it to the
// other read too, so the screens share one model.
TEST_F(ChatsAppSessionTest, TwoFirstReadsOfTheSharedModelEndWithOne) {
    ASSERT_FALSE(session->state());
    auto first = std::make_shared<std::shared_ptr<ChatsState>>();
    auto second = std::make_shared<std::shared_ptr<ChatsState>>();
    auto core = h.core;
    CoreTask::spawn(MainExecutor{}, [core, first]() -> asio::awaitable<void> {
        auto sharing = ChatsState::shared(core);
        *first = co_await std::move(sharing);
    });
    CoreTask::spawn(MainExecutor{}, [core, second]() -> asio::awaitable<void> {
        auto sharing = ChatsState::shared(core);
        *second = co_await std::move(sharing);
    });
    ASSERT_TRUE(waitUntil([&] { return *first && *second; }));
    EXPECT_EQ(first->get(), second->get());
}

TEST_F(ChatsAppSessionTest, UnlockInTheBackgroundDoesNothing) {
    TestBackgroundTime time;
    session->enteredBackground(&time);
    ASSERT_TRUE(settled());
    const std::uint64_t before = session->revision();
    session->unlock();
    EXPECT_EQ(session->revision(), before);
    EXPECT_TRUE(session->accessLocked());
}

}  // namespace
}  // namespace qel
