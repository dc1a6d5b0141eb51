/*
 * Checks the values and helpers that a chat command runs with: comparison of tokens and commands,
 * the context through which a handler reaches its core, and a handler's default answer about its
 * server. In the context tests a recording gate takes the core's place; it logs checks and commits
 * and can refuse one command id. A test can thus see the order of calls and whether a commit's
 * body ran.
 */
#include "QELMessaging/core/ChatsCommand.h"

#include "SyncRun.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel {
namespace {

// One byte value fills the whole id, so equal arguments give equal ids and different arguments
// different ones.
UUID uuid(std::uint8_t byte) {
    UUID id;
    id.bytes.fill(byte);
    return id;
}

TEST(ChatEventTokenTest, DiffersByConnection) {
    const ChatEventToken none{uuid(1), 4, std::nullopt};
    const ChatEventToken first{uuid(1), 4, 7};
    const ChatEventToken second{uuid(1), 4, 8};
    // Connection 0 is a value of its own and must not compare equal to a missing connection.
    const ChatEventToken zero{uuid(1), 4, 0};
    EXPECT_EQ(none, ChatEventToken(none));
    EXPECT_NE(none, first);
    EXPECT_NE(none, zero);
    EXPECT_NE(first, second);
    EXPECT_NE(first, (ChatEventToken{uuid(2), 4, 7}));
    EXPECT_NE(first, (ChatEventToken{uuid(1), 5, 7}));
    // `first` is inserted twice, so five entries leave four; this needs the hash to agree with
    // equality.
    std::unordered_set<ChatEventToken> set{none, first, second, zero, first};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set.count(ChatEventToken{uuid(1), 4, 7}), 1u);
}

TEST(ChatsCommandTest, ComparesCaseAndPayload) {
    using C = ChatsCommand;
    EXPECT_EQ((C{C::Lookup{"ann"}}), (C{C::Lookup{"ann"}}));
    EXPECT_NE((C{C::Lookup{"ann"}}), (C{C::Lookup{"bob"}}));
    // The payloads are equal here, so the case alone has to make the commands differ.
    EXPECT_NE((C{C::TrustNewKey{"ann", "ab"}}), (C{C::DistrustKey{"ann", "ab"}}));
    EXPECT_NE((C{C::Retry{Bytes{1}}}), (C{C::CancelQueued{Bytes{1}}}));
    EXPECT_EQ((C{C::Logout{}}), (C{C::Logout{}}));
}

// A core that refuses one command id and records the bodies it ran.
class RecordingGate final : public ChatCommandGate {
public:
    std::optional<UUID> refused;
    std::vector<std::string> log;

    asio::awaitable<void> checkChatCommand(UUID id) override {
        // Logged before the refusal, so a refused call shows in the log as well.
        log.push_back("check");
        if (refused && *refused == id) throw ChatsError(ChatsError::Code::superseded);
        co_return;
    }
    asio::awaitable<void> commitChatCommand(UUID id, std::function<void()> body) override {
        log.push_back("commit");
        // Throws before the body is reached, so a refused commit has no effect.
        if (refused && *refused == id) throw ChatsError(ChatsError::Code::superseded);
        body();
        co_return;
    }
};

// Runs the work and returns the code of the ChatsError it throws. Work that ends without one is
// recorded as a test failure, and the final return then just satisfies the signature.
ChatsError::Code errorOf(asio::io_context& io, asio::awaitable<void> work) {
    try {
        testing::runAll(io, std::move(work));
    } catch (const ChatsError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no ChatsError";
    return ChatsError::Code::locked;
}

TEST(ChatsCommandContextTest, ReleasedCoreSupersedesCheckAndCommit) {
    asio::io_context io;
    auto gate = std::make_shared<RecordingGate>();
    ChatsCommandContext context(gate, uuid(3));
    // The context does not keep the gate alive, so this releases it and the context itself has to
    // report superseded.
    gate.reset();
    EXPECT_EQ(errorOf(io, context.check()), ChatsError::Code::superseded);
    bool ran = false;
    auto commit = [&]() -> asio::awaitable<void> { co_await context.commit([&] { ran = true; }); };
    EXPECT_EQ(errorOf(io, commit()), ChatsError::Code::superseded);
    EXPECT_FALSE(ran);
}

TEST(ChatsCommandContextTest, CommitRunsTheBodyThroughTheCoreAndReturnsItsResult) {
    asio::io_context io;
    auto gate = std::make_shared<RecordingGate>();
    ChatsCommandContext context(gate, uuid(3));
    auto work = [&]() -> asio::awaitable<int> {
        co_await context.check();
        co_return co_await context.commit([] { return 42; });
    };
    EXPECT_EQ(testing::runAll(io, work()), 42);
    // Both calls went through the gate, in the order the work made them.
    EXPECT_EQ(gate->log, (std::vector<std::string>{"check", "commit"}));

    gate->refused = uuid(3);
    int runs = 0;
    auto refused = [&]() -> asio::awaitable<void> { co_await context.commit([&] { ++runs; }); };
    EXPECT_EQ(errorOf(io, refused()), ChatsError::Code::superseded);
    EXPECT_EQ(runs, 0);
}

class PlainHandler final : public ChatsCommandHandler {
public:
    // Leaves isForeignServer alone, so the test below sees the base class's answer.
    asio::awaitable<void> perform(ChatsCommand, ChatsCommandContext) override { co_return; }
};

TEST(ChatsCommandHandlerTest, ServerIsNotForeignUnlessTheHandlerSaysSo) {
    asio::io_context io;
    PlainHandler handler;
    EXPECT_FALSE(testing::runAll(io, handler.isForeignServer()));
}

}  // namespace
}  // namespace qel
