// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a typed sign-in leaves no copy of the
// password behind in released memory.

#include "AccountTestSupport.h"

#include "FreedMemory.h"

#include <string>

namespace qel::testing {
namespace {

// Longer than any string keeps inside itself.
const std::string password = "correct horse battery staple 77";

// Answers with keys derived before the watch, and drops what it was given.
class DerivedKeyWork final : public ClassicKeyWork {
public:
    explicit DerivedKeyWork(std::shared_ptr<ClassicPassword> keys) : keys_(std::move(keys)) {}
    asio::awaitable<std::shared_ptr<ClassicPassword>> password(std::string, SecretText) override { co_return keys_; }

private:
    std::shared_ptr<ClassicPassword> keys_;
};

TEST(OpeningWipe, SignInLeavesNoCopyOfThePassword) {
    asio::io_context io;
    FakeClassicServer server;
    LocalFixture fixture;
    auto clock = std::make_shared<FakeAccountClock>();
    server.addAccount("alice", password, clock->seconds);
    ClassicAccount::Services services{clock, std::make_shared<DerivedKeyWork>(CachedKeyWork::derive("alice", password)),
                                      nullptr};
    const auto account = ClassicAccount::create(io.get_executor(), fixture.local(), false, std::nullopt,
                                                server.connect(), services);
    {
        FreedMemoryWatch watch(password);
        runToEnd(io, account->signIn("alice", password));
        EXPECT_EQ(watch.stop(), 0u);
    }
    EXPECT_EQ(runToEnd(io, account->session()).login, "alice");
    runToEnd(io, account->lock());
}

}  // namespace
}  // namespace qel::testing
