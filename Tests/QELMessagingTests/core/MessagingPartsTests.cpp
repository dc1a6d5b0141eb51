#include "QELMessaging/core/MessagingParts.h"

#include "ListFixtures.h"
#include "MessagingFixtures.h"
#include "SyncRun.h"

#include "QELMessaging/adapters/ListServers.h"
#include "QELMessaging/core/MessagingEnvironment.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELMessaging/session/ListStoreSync.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qel {
namespace {

using test::AccountFixture;

// A target source that is not the list-backed one.
class FixedTargets final : public TargetSource {
public:
    TargetList targets() override { return {TargetList::Unavailable{}}; }
    Bytes acceptTransport(const MessagingTarget&, int, const AccountTLSPeer&) override { return {}; }
    void sessionEstablished(const std::string&) override {}
    bool listChanged(const std::string&, const MessagingTarget&, int, ByteView) override { return false; }
};

class NoGreetings final : public GreetingVerifier {
public:
    VerifiedGreeting verify(ByteView, const MessagingTarget&, int, ByteView, ByteView) override {
        throw MessagingError(MessagingError::Code::loginReply);
    }
};

class NoPath final : public NetworkPathSource {
public:
    void start(std::function<void(NetworkPathState)>) override {}
    std::optional<NetworkPathState> current() const override { return std::nullopt; }
    void stop() override {}
};

std::shared_ptr<ListServers> serversOver(std::shared_ptr<ListStore> store) {
    return std::make_shared<ListServers>(std::move(store), std::nullopt, std::vector<std::string>{},
                                         std::unordered_set<Fingerprint>{}, std::vector<Envelope>{},
                                         [] { return test::listNow; });
}

std::shared_ptr<ListStoreSync> syncOver(std::shared_ptr<ListStore> store, std::shared_ptr<ListStoreFiles> files) {
    return std::make_shared<ListStoreSync>(std::move(store), std::move(files), std::nullopt,
                                           [] { return test::listNow; });
}

MessagingParts::Members members(AccountFixture& account) {
    MessagingParts::Members p;
    p.account = account.account;
    p.accountKeys = account.accountKeys;
    p.deviceKeys = account.deviceKeys;
    p.exit = account.exit;
    p.targets = std::make_shared<FixedTargets>();
    p.login = std::make_shared<DeviceLoginNotBuilt>();
    p.greetings = std::make_shared<NoGreetings>();
    p.path = std::make_shared<NoPath>();
    return p;
}

MessagingError::Code failure(MessagingParts::Members p) {
    try {
        MessagingParts parts(std::move(p));
    } catch (const MessagingError& error) {
        return error.code();
    }
    return MessagingError::Code::random;  // no failure: never one of the codes these tests expect
}

TEST(MessagingPartsTest, AccountsMustMatchByteForByte) {
    AccountFixture caseOnly("alice");
    MessagingParts::Members upper = members(caseOnly);
    upper.account = "Alice";
    EXPECT_EQ(failure(std::move(upper)), MessagingError::Code::accountMismatch);

    AccountFixture vaultOfAnother("alice");
    MessagingParts::Members p = members(vaultOfAnother);
    p.vault = AccountFixture::openVault("bob");
    EXPECT_EQ(failure(std::move(p)), MessagingError::Code::accountMismatch);

    AccountFixture same("alice");
    MessagingParts::Members q = members(same);
    q.vault = AccountFixture::openVault("alice");
    EXPECT_NO_THROW(MessagingParts parts(std::move(q)));
}

// Every piece the core uses without asking must be there; the vault and
// the list synchronisation may be missing.
TEST(MessagingPartsTest, RequiredPiecesMustBePresent) {
    AccountFixture account("alice");
    using Members = MessagingParts::Members;
    const struct {
        const char* name;
        std::function<void(Members&)> drop;
    } cases[] = {
        {"account keys", [](Members& m) { m.accountKeys.reset(); }},
        {"device keys", [](Members& m) { m.deviceKeys.reset(); }},
        {"exit", [](Members& m) { m.exit.reset(); }},
        {"targets", [](Members& m) { m.targets.reset(); }},
        {"greetings", [](Members& m) { m.greetings.reset(); }},
        {"login", [](Members& m) { m.login.reset(); }},
        {"path", [](Members& m) { m.path.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Members m = members(account);
        c.drop(m);
        EXPECT_EQ(failure(std::move(m)), MessagingError::Code::partMissing);
    }
    Members optional = members(account);
    optional.vault.reset();
    optional.listSync.reset();
    EXPECT_NO_THROW(MessagingParts parts(std::move(optional)));
}

TEST(MessagingPartsTest, ListSeamsMustShareOneStoreObject) {
    const ServerList baked = test::keyedList(3);
    auto files = std::make_shared<test::MemoryListFiles>();
    auto store = test::openStore(files, baked);
    auto twin = test::openStore(files, baked);  // same directory, same contents, another object

    AccountFixture account("alice");
    MessagingParts::Members apart = members(account);
    apart.targets = serversOver(store);
    apart.listSync = syncOver(twin, files);
    EXPECT_EQ(failure(std::move(apart)), MessagingError::Code::listStoreMismatch);

    MessagingParts::Members shared = members(account);
    shared.targets = serversOver(store);
    shared.listSync = syncOver(store, files);
    EXPECT_NO_THROW(MessagingParts parts(std::move(shared)));

    MessagingParts::Members substitute = members(account);
    substitute.listSync = syncOver(twin, files);
    EXPECT_NO_THROW(MessagingParts parts(std::move(substitute)));
}

TEST(MessagingPartsTest, ReplacingTheVaultEndsItsBorrowOnlyWhenItChanges) {
    AccountFixture account("alice");
    MessagingParts::Members p = members(account);
    auto vault = AccountFixture::openVault("alice");
    p.vault = vault;
    MessagingParts parts(std::move(p));
    const AccountKey key = vault->copyAccountKey();
    std::shared_ptr<VaultBorrow> borrow = vault->borrow(key);

    parts.setVault(vault);
    EXPECT_TRUE(borrow->isCurrent());
    EXPECT_TRUE(vault->owns(*borrow));

    parts.setVault(nullptr);
    EXPECT_FALSE(borrow->isCurrent());
    EXPECT_EQ(parts.vault(), nullptr);

    auto next = AccountFixture::openVault("alice");
    std::shared_ptr<VaultBorrow> nextBorrow = next->borrow(next->copyAccountKey());
    parts.setVault(next);
    auto other = AccountFixture::openVault("alice");
    parts.setVault(other);
    EXPECT_FALSE(nextBorrow->isCurrent());
    EXPECT_EQ(parts.vault(), other);
}

TEST(MessagingEnvironmentTest, AThrowingBuilderGivesNoParts) {
    MessagingEnvironment environment;
    EXPECT_EQ(environment.buildParts(), nullptr);
    environment.parts = []() -> std::shared_ptr<MessagingParts> { throw MessagingError(MessagingError::Code::random); };
    EXPECT_EQ(environment.buildParts(), nullptr);
    AccountFixture account("alice");
    environment.parts = [&] { return std::make_shared<MessagingParts>(members(account)); };
    ASSERT_NE(environment.buildParts(), nullptr);
    EXPECT_EQ(environment.buildParts()->account(), "alice");
}

TEST(StandByTest, NoWorkReturnsAtOnceAndTheUnbuiltLoginRefuses) {
    asio::io_context io;
    NoMessagingWork work;
    bool returned = false;
    auto run = [&]() -> asio::awaitable<void> {
        auto running = work.run(WorkContext{});
        co_await std::move(running);
        auto receiving = work.receive(ServerEvent{}, WorkContext{});
        co_await std::move(receiving);
        auto flushing = work.flushReceipts(nullptr);
        co_await std::move(flushing);
        returned = true;
    };
    testing::runAll(io, run());
    EXPECT_TRUE(returned);

    AccountFixture account("alice");
    DeviceLoginNotBuilt login;
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const MessagingError& error) {
            return error.code();
        }
        return MessagingError::Code::random;
    };
    EXPECT_EQ(code([&] { login.prepare("alice", VerifiedGreeting{}, 0, *account.deviceKeys); }),
              MessagingError::Code::deviceLoginNotBuilt);
    EXPECT_EQ(code([&] { login.accepted(Reply{}); }), MessagingError::Code::deviceLoginNotBuilt);
}

}  // namespace
}  // namespace qel
