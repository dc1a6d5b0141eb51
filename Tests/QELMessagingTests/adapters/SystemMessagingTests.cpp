/*
 * Tests the timer, the random source and the on-disk chat history used by messaging. Coroutines
 * run on a local io_context, which sleepOnce and runAll drive until the work has ended.
 * SystemMessagingRandom accepts a fill function, so its edge cases use scripted bytes before the
 * system's own source is tried. The history test works on real files and closes the store before
 * erasing it.
 */
#include "QELMessaging/adapters/SystemMessaging.h"

#include "SyncRun.h"

#include "QELMessaging/core/MessagingState.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>

namespace qel {
namespace {

TEST(SystemMessagingTimerTest, WaitsAreClampedAndRounded) {
    struct Case {
        double seconds;
        std::int64_t nanoseconds;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Negative values and NaN become 0, and 3600 seconds is the ceiling, so 7200 and infinity give
    // the same result. Limits must apply before the conversion, because casting NaN or an
    // out-of-range double to an integer is undefined. The rest is rounded to the nearest
    // nanosecond: 2.5 gives 3 and 0.4 gives 0.
    const Case cases[] = {
        {0, 0},
        {-5, 0},
        {std::nan(""), 0},
        {-inf, 0},
        {inf, 3600'000'000'000},
        {7200, 3600'000'000'000},
        {3600, 3600'000'000'000},
        {1.5, 1'500'000'000},
        {2.5e-9, 3},
        {0.4e-9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SystemMessagingTimer::nanoseconds(c.seconds), c.nanoseconds);
    }
}

// Spawns a sleep, optionally cancelled before it runs; the error it ended with.
std::exception_ptr sleepOnce(double seconds, bool cancelFirst) {
    asio::io_context io;
    SystemMessagingTimer timer;
    asio::cancellation_signal signal;
    std::exception_ptr result;
    bool finished = false;
    asio::co_spawn(io, timer.sleep(seconds), asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                       result = e;
                       finished = true;
                   }));
    // The io_context runs handlers only inside run(), so the cancellation arrives before the sleep
    // has taken its first step.
    if (cancelFirst) signal.emit(asio::cancellation_type::all);
    io.run();
    // A null result could also mean that the handler never ran; the flag rules that out.
    EXPECT_TRUE(finished);
    return result;
}

TEST(SystemMessagingTimerTest, NoWaitReturnsAndCancellationThrows) {
    EXPECT_EQ(sleepOnce(0, false), nullptr);
    EXPECT_EQ(sleepOnce(-5, false), nullptr);
    EXPECT_EQ(sleepOnce(std::nan(""), false), nullptr);
    EXPECT_NE(sleepOnce(0, true), nullptr);
    // A long wait cancelled ends at once with an error instead of waiting.
    EXPECT_NE(sleepOnce(3000, true), nullptr);
}

TEST(SystemMessagingRandomTest, BytesAndUnit) {
    int calls = 0;
    bool fail = false;
    std::uint8_t value = 0xff;
    // value and fail are captured by reference, so the test can change the source's behaviour
    // between calls.
    SystemMessagingRandom random([&](std::uint8_t* out, std::size_t count) {
        ++calls;
        std::fill(out, out + count, value);
        return !fail;
    });
    EXPECT_TRUE(random.bytes(0).empty());
    EXPECT_TRUE(random.bytes(-1).empty());
    // A count of zero or below is answered without touching the source.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(random.bytes(32), Bytes(32, 0xff));
    EXPECT_EQ(calls, 1);

    // Bytes of all ones give the top of the range, where rounding could reach 1.0; the result has
    // to stay below it.
    const double top = random.unit();
    EXPECT_LT(top, 1.0);
    EXPECT_GT(top, 0.999);
    value = 0;
    EXPECT_EQ(random.unit(), 0.0);

    fail = true;
    try {
        random.bytes(4);
        ADD_FAILURE() << "no error";
    } catch (const MessagingError& error) {
        EXPECT_EQ(error.code(), MessagingError::Code::random);
    }

    SystemMessagingRandom system;
    EXPECT_EQ(system.bytes(32).size(), 32u);
    EXPECT_NE(system.bytes(32), system.bytes(32));
    for (int i = 0; i < 1000; ++i) {
        const double u = system.unit();
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
    }
}

TEST(StoreHistoryTest, OpensAndErasesTheAccountsStore) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qel-history-" + std::to_string(::getpid()));
    // The process id keeps parallel runs apart, and this clears what an earlier process with the
    // same id may have left.
    std::filesystem::remove_all(folder);
    ChatStoreFiles files;
    files.directory = folder;
    files.attributes = nullptr;
    files.attributes = std::make_shared<DiskChatFileAttributes>();

    asio::io_context io;
    SystemChatStoreOpener opener(io.get_executor());
    auto openAndClose = [&]() -> asio::awaitable<void> {
        auto opening = opener.open(files, ChatStoreKeys{"anna", Bytes(32, 0x42)});
        std::shared_ptr<ChatStore> store = co_await std::move(opening);
        EXPECT_TRUE(store->isOpen());
        auto closing = store->close();
        co_await std::move(closing);
    };
    testing::runAll(io, openAndClose());
    EXPECT_TRUE(std::filesystem::exists(files.database()));

    StoreHistory history(files);
    EXPECT_EQ(history.files().directory, folder);
    history.erase();
    EXPECT_FALSE(std::filesystem::exists(files.database()));
    EXPECT_FALSE(std::filesystem::exists(files.historyKey()));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace qel
