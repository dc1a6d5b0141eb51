/*
 * Runs the preparation of outgoing letters through a whole core, so that its guards around the
 * store and the borrowed vault are tested together. The core hands the preparation a store, a
 * borrow and the peer, and afterwards checks that the session they came from is still current. The
 * tests change the connection, lock the core or replace the vault session in the middle of a
 * preparation and expect a superseded error. A letter committed before such a change stays in the
 * store and is handed back on the next try.
 */
#include "core/CoreFixtures.h"

#include "../../QELLettersTests/LetterTestSupport.h"

#include "QELChatStore/ChatStoreError.h"
#include "QELLetters/DeveloperKeys.h"
#include "QELMessaging/core/OutgoingVault.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qel {
namespace {

using test::CoreHarness;
using Json = nlohmann::json;

// A fixed time derived from the creation time of the test identities, turned from seconds into
// milliseconds with 42 ms added.
class FixedOutgoingClock final : public OutgoingClock {
public:
    std::int64_t nowMS() override { return static_cast<std::int64_t>(testing::created) * 1000 + 42; }
};

// An online core for "alice" whose vault pins bob's key, with one message
// to bob queued in its store.
class OutgoingVaultTest : public ::testing::Test {
protected:
    // The identities are made once for the whole suite and shared by its tests. SetUp edits a
    // parsed copy of alice's vault, so the shared one stays unchanged.
    static void SetUpTestSuite() {
        alice = new testing::Identity(testing::Identity::make("alice", 41));
        bob = new testing::Identity(testing::Identity::make("bob", 42));
    }
    static void TearDownTestSuite() {
        delete alice;
        delete bob;
    }
    void SetUp() override {
        Json v = Json::parse(std::string(alice->vault.begin(), alice->vault.end()));
        // The pinned fingerprint is the one of bob's bundle, and the same value goes into the chat
        // row and the saved bundle below.
        v["contacts"]["bob"] = {{"fp", bob->bundle.fingerprint}};
        const std::string text = v.dump();
        const AccountKey key(h.accountKeyBytes);
        h.vault = std::make_shared<VaultSession>("alice");
        // The vault session has to be open before the core goes online. The sealed vault and the
        // opening call both use version 1.
        h.vault->open(key, Vault::seal(Bytes(text.begin(), text.end()), key, "alice", 1), 1);
        h.bringOnline();
        // Going online must have started exactly one run, because the store used by the tests is
        // taken from it.
        ASSERT_EQ(h.work->runs.size(), 1u);
        store = h.work->runs[0].store;
        h.run(store->updateChat("bob", std::nullopt, bob->bundle.fingerprint, ChatKeyState::normal));
        h.run(store->saveBundle("bob", CachedBundle{bob->bundle.raw, std::nullopt, {{bob->bundle.fingerprint, bob->bundle.epoch}}}, 1));
        id = h.run(store->appendOutgoing("bob", "hello bob", 1700000000000)).value().id;
        // The environment keeps plain pointers, so the random source and the clock are fixture
        // members and live as long as it does.
        environment.random = &random;
        environment.clock = &clock;
    }

    CoreHarness h;
    std::shared_ptr<ChatStore> store;
    Bytes id;
    testing::SeededRandom random{9};
    FixedOutgoingClock clock;
    OutgoingEnvironment environment;
    static testing::Identity* alice;
    static testing::Identity* bob;
};

testing::Identity* OutgoingVaultTest::alice = nullptr;
testing::Identity* OutgoingVaultTest::bob = nullptr;

TEST_F(OutgoingVaultTest, APreparationSupersededAfterItsCommitHandsBackTheStoredLetterNextTime) {
    // The first preparation commits and then the connection changes under it.
    auto core = h.core;
    // The wrapper calls the real preparation and then changes the network path before it returns.
    // By that time the letter is committed, so only the handing back of the result can still fail.
    auto prepare = [&](std::shared_ptr<ChatStore> s, std::shared_ptr<VaultBorrow> borrow, std::string peer,
                       bool foreign) -> asio::awaitable<std::optional<Bytes>> {
        OutgoingVaultReader reader = [core](const std::shared_ptr<VaultBorrow>& b,
                                            const std::function<void(ByteView)>& use) {
            core->readOutgoingVault(*b, [&use](Bytes& vault) {
                use(vault);
                return true;
            });
        };
        auto preparing = prepareOutgoingLetter(s, borrow, peer, foreign, id, bob->bundle, reader, environment);
        auto letter = co_await std::move(preparing);
        auto moving = core->pathChanged(NetworkPathState{true, "cellular"});
        co_await std::move(moving);
        co_return letter;
    };
    try {
        h.run(core->withOutgoingVault(id, std::string(DeveloperKeys::login), prepare));
        ADD_FAILURE() << "not superseded";
    } catch (const ChatsError& error) {
        EXPECT_EQ(error.code(), ChatsError::Code::superseded);
    }
    // The count of random values drawn so far serves as evidence: sealing draws some, so an
    // unchanged count at the end means that nothing was sealed again.
    const std::size_t drawn = random.drawn;
    EXPECT_GT(drawn, 0u);
    const auto stored = h.run(store->outgoingQueue(1)).value().at(0).letter;
    ASSERT_TRUE(stored);
    // Lets the core finish reconnecting, since the second preparation needs a live session.
    h.drain();
    EXPECT_EQ(core->phase(), MessagingPhase::online("s1"));

    // The next preparation under the new session hands back what was stored.
    const auto again = h.run(prepareOutgoing(core, id, bob->bundle, environment));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, *stored);
    EXPECT_EQ(random.drawn, drawn);
}

TEST_F(OutgoingVaultTest, TurnsPerRecordAndTheGuards) {
    auto core = h.core;
    std::vector<std::string> order;
    std::map<std::string, Continuation<bool>> held;
    // Builds a preparation that notes its name and peer and then waits until the test resumes it
    // by name. Its result is the first letter of the name, so "a" returns the single byte 'a'.
    auto holding = [&](std::string name) {
        return [&, name](std::shared_ptr<ChatStore>, std::shared_ptr<VaultBorrow>, std::string peer,
                         bool foreign) -> asio::awaitable<std::optional<Bytes>> {
            order.push_back(name + ":" + peer + (foreign ? ":foreign" : ""));
            auto install = [&, name](Continuation<bool> c) { held[name] = c; };
            auto waiting = suspend<bool>(std::move(install));
            co_await std::move(waiting);
            co_return Bytes{static_cast<std::uint8_t>(name[0])};
        };
    };
    auto first = std::make_shared<std::optional<Bytes>>();
    // This lambda has to outlive the coroutines started from it, because a coroutine lambda
    // reaches its captures through the closure object and not through its own frame.
    auto body = [&](std::string name, std::shared_ptr<std::optional<Bytes>> out) -> asio::awaitable<void> {
        auto guarded = core->withOutgoingVault(id, std::string(DeveloperKeys::login), holding(name));
        *out = co_await std::move(guarded);
    };
    auto second = std::make_shared<std::optional<Bytes>>();
    auto third = std::make_shared<std::optional<Bytes>>();
    h.start(body("a", first));
    h.start(body("b", second));
    h.start(body("c", third));
    // All three ask for the same record, so only the first preparation is called. Each later one
    // enters after the one before it has finished, in the order of asking.
    EXPECT_EQ(order, (std::vector<std::string>{"a:bob"}));
    held["a"].resume(true);
    h.drain();
    EXPECT_EQ(order, (std::vector<std::string>{"a:bob", "b:bob"}));
    EXPECT_EQ(*first, std::optional(Bytes{'a'}));
    held["b"].resume(true);
    h.drain();
    EXPECT_EQ(order.size(), 3u);
    held["c"].resume(true);
    h.drain();
    EXPECT_EQ(*third, std::optional(Bytes{'c'}));

    // A record no longer queued: nothing, and the preparation is not called.
    Bytes gone(16, 0x5A);
    const auto none = h.run(core->withOutgoingVault(gone, "bob", holding("x")));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_EQ(order.size(), 3u);
    // An id of the wrong length fails before any turn.
    for (std::size_t length : {15u, 17u}) {
        EXPECT_THROW(h.run(core->withOutgoingVault(Bytes(length, 1), "bob", holding("y"))), ChatStoreError);
    }
    // A lock during the preparation supersedes its result.
    auto failure = std::make_shared<std::exception_ptr>();
    auto locked = [&]() -> asio::awaitable<void> {
        auto guarded = core->withOutgoingVault(id, "bob", holding("d"));
        co_await std::move(guarded);
    };
    h.start(locked(), failure);
    // The lock completes while "d" is still suspended. Resuming it afterwards lets the preparation
    // return a value, which the core must then discard with an error.
    h.run(core->lock());
    held["d"].resume(true);
    h.drain();
    ASSERT_TRUE(*failure);
    try {
        std::rethrow_exception(*failure);
    } catch (const ChatsError& error) {
        EXPECT_EQ(error.code(), ChatsError::Code::superseded);
    }
    // Locked: no chat life.
    try {
        h.run(core->withOutgoingVault(id, "bob", holding("e")));
        ADD_FAILURE() << "not locked";
    } catch (const ChatsError& error) {
        EXPECT_EQ(error.code(), ChatsError::Code::locked);
    }
}

// A borrow is tied to the vault session it came from. Even a replacement for the same account must
// not be read through it.
TEST_F(OutgoingVaultTest, AReaderWithABorrowOfAnEarlierVaultIsRefused) {
    auto core = h.core;
    bool read = false;
    auto prepare = [&](std::shared_ptr<ChatStore>, std::shared_ptr<VaultBorrow> borrow, std::string,
                       bool) -> asio::awaitable<std::optional<Bytes>> {
        // The account's vault session is replaced under the preparation.
        auto replacement = std::make_shared<VaultSession>("alice");
        core->parts()->setVault(replacement);
        try {
            core->readOutgoingVault(*borrow, [&](Bytes&) {
                read = true;
                return true;
            });
        } catch (const ChatsError& error) {
            EXPECT_EQ(error.code(), ChatsError::Code::superseded);
        }
        co_return Bytes{1};
    };
    // The preparation catches the reader's error itself and returns a byte, so this error comes
    // from the core's own check afterwards. The read flag shows that the vault was never handed
    // out.
    EXPECT_THROW(h.run(core->withOutgoingVault(id, "bob", prepare)), ChatsError);
    EXPECT_FALSE(read);
}

}  // namespace
}  // namespace qel
