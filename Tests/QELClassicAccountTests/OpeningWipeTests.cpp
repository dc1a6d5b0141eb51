// Replaces the global operator new and delete to look into freed memory, so
// it runs in a program of its own: a typed sign-in leaves no copy of the
// password behind in released memory, nor of the device token the server
// issues, whether the sign-in ends installed or refused, and a "resume" none
// of the device token's hex on its way through the link and the framed
// channel.

#include "AccountTestSupport.h"

#include "FreedMemory.h"

#include "../QELChannelTests/ChannelTestSupport.h"

#include <string>
#include <string_view>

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

// The server answers the sign-in with a device token chosen here, so that
// the watch knows it before the reply arrives. The reply's line (the token in
// hex) is the channel's and the test's; what is watched is the raw token the
// account decodes and keeps.
TEST(OpeningWipe, SignInLeavesNoCopyOfTheIssuedDeviceToken) {
    Bytes token(32);
    for (std::size_t i = 0; i < token.size(); ++i) token[i] = static_cast<std::uint8_t>(0xc3 ^ (i * 29));
    const std::string raw(textOf(token));
    struct Case {
        const char* name;
        // The reply's members after "device", given the account's wrapped key in hex.
        std::function<std::string(const std::string&)> rest;
        std::optional<ClassicAccountError::Code> refused;
    };
    const Case cases[] = {
        {"installed", [](const std::string& wrap) { return R"(,"wrap_pw":")" + wrap + "\""; }, std::nullopt},
        {"no wrapped key", [](const std::string&) { return std::string(); }, ClassicAccountError::Code::invalidReply},
        {"a wrapped key that does not open",
         [](const std::string&) { return R"(,"wrap_pw":")" + std::string(120, '7') + "\""; },
         ClassicAccountError::Code::noVault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        FakeClassicServer server;
        LocalFixture fixture;
        auto clock = std::make_shared<FakeAccountClock>();
        server.addAccount("alice", password, clock->seconds);
        const std::string line = R"({"ok":true,"device":")" + Hex::encode(token) + "\"" +
                                 c.rest(Hex::encode(server.accounts["alice"].wrapPW)) + "}";
        server.hooks["login"] = [&](const SeenRequest&) -> FakeClassicServer::Outcome {
            server.channels.back()->login = "alice";
            server.accounts["alice"].devices = {Hex::encode(token)};
            return replyOf(line);
        };
        ClassicAccount::Services services{clock, std::make_shared<DerivedKeyWork>(CachedKeyWork::derive("alice", password)),
                                          nullptr};
        const auto account = ClassicAccount::create(io.get_executor(), fixture.local(), false, std::nullopt,
                                                    server.connect(), services);
        {
            FreedMemoryWatch watch(raw);
            const std::optional<ClassicAccountError> error = accountError(io, account->signIn("alice", password));
            EXPECT_EQ(watch.stop(), 0u);
            if (c.refused) {
                EXPECT_EQ(codeOf(error), *c.refused);
            } else {
                EXPECT_FALSE(error);
            }
        }
        EXPECT_EQ(account->local().current().has_value(), !c.refused);
        runToEnd(io, account->lock());
    }
}

// The server end of a framed channel that refuses every request with
// "denied". It only looks for the token in what it is given and wipes it,
// so that the one copy of the request it gets leaves nothing behind either.
class RefusingTransport final : public ChannelTransport {
public:
    explicit RefusingTransport(std::string_view token) : token_(token) {}

    asio::awaitable<std::optional<Bytes>> read() override {
        if (closed_) throw std::system_error(asio::error::operation_aborted);
        if (refusals_ > 0) {
            --refusals_;
            co_return bytesOf(R"({"code":"denied","i":1,"ok":false})" "\n");
        }
        auto install = [this](Continuation<std::optional<Bytes>> c) { pending_ = std::move(c); };
        co_return co_await suspend<std::optional<Bytes>>(std::move(install));
    }
    asio::awaitable<void> write(Bytes bytes) override {
        const std::string_view text = textOf(bytes);
        if (text.find(R"("t":"resume")") != std::string_view::npos && text.find(token_) != std::string_view::npos) {
            ++resumes;
        }
        Secret::wipe(bytes);
        if (auto waiting = std::exchange(pending_, {}); waiting.pending()) {
            waiting.resume(bytesOf(R"({"code":"denied","i":1,"ok":false})" "\n"));
        } else {
            ++refusals_;
        }
        co_return;
    }
    void close() override {
        closed_ = true;
        std::exchange(pending_, {}).fail(std::system_error(asio::error::operation_aborted));
    }

    int resumes = 0;  // "resume" requests that carried the token

private:
    std::string_view token_;
    int refusals_ = 0;
    bool closed_ = false;
    Continuation<std::optional<Bytes>> pending_;
};

// Signs in on the fake server, then sends every later opening through a
// real link and framed channel to a transport that refuses it.
struct ResumeFixture {
    ResumeFixture() {
        server.addAccount("alice", password, clock->seconds);
        ClassicAccount::Services services{clock, std::make_shared<CachedKeyWork>(), nullptr};
        account = ClassicAccount::create(io.get_executor(), fixture.local(), false, std::nullopt,
                                         [this]() -> asio::awaitable<ClassicLink> {
                                             if (!transport) co_return co_await toServer();
                                             AccountGreeting greeting;
                                             greeting.json = bytesOf(R"({"features":["users-1","client-version-1"]})");
                                             greeting.features = {"users-1", "client-version-1"};
                                             auto opening = ClassicLink::open(io.get_executor(),
                                                                              ChannelSessionStart(greeting, transport),
                                                                              std::make_shared<ManualClock>());
                                             co_return co_await std::move(opening);
                                         },
                                         services);
        runToEnd(io, account->signIn("alice", password));
        runToEnd(io, account->lock());
        token = *server.accounts["alice"].devices.begin();
        transport = std::make_shared<RefusingTransport>(token);
    }

    asio::io_context io;
    FakeClassicServer server;
    ClassicConnect toServer = server.connect();
    LocalFixture fixture;
    std::shared_ptr<FakeAccountClock> clock = std::make_shared<FakeAccountClock>();
    std::shared_ptr<ClassicAccount> account;
    std::string token;  // lower-case hex, as it goes on the wire
    std::shared_ptr<RefusingTransport> transport;
};

TEST(OpeningWipe, ARestoreLeavesNoCopyOfTheDeviceToken) {
    ResumeFixture f;
    ASSERT_EQ(f.token.size(), 64u);
    {
        FreedMemoryWatch watch(f.token);
        EXPECT_EQ(codeOf(accountError(f.io, f.account->restore())), ClassicAccountError::Code::displaced);
        EXPECT_EQ(watch.stop(), 0u);
    }
    EXPECT_EQ(f.transport->resumes, 1);
    EXPECT_TRUE(f.account->local().current());
}

TEST(OpeningWipe, ALogoutLeavesNoCopyOfTheDeviceToken) {
    ResumeFixture f;
    {
        FreedMemoryWatch watch(f.token);
        // "denied" tells that the server has already let the device go.
        runToEnd(f.io, f.account->logout());
        EXPECT_EQ(watch.stop(), 0u);
    }
    EXPECT_EQ(f.transport->resumes, 1);
    EXPECT_FALSE(f.account->local().current());
}

}  // namespace
}  // namespace qel::testing
