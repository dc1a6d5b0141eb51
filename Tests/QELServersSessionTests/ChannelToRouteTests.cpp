/*
 * Opens a channel over a link held in memory and checks what the opened channel reports, and also
 * checks how a greeting line becomes sorted features and usable limits. The fixture runs
 * ChannelToRoute::open as a coroutine on its own io_context, with a route to port 443 and a
 * substitute link whose peer, line and features a test can change first. The link counts calls, so
 * the tests can tell how far an opening got before it was refused and whether the link was closed.
 * Changes to the link must be made before open() runs.
 */
#include "ChannelTestSupport.h"
#include "QELAccountHello/GreetingError.h"
#include "QELChannel/ChannelGreeting.h"
#include "QELServersSession/ChannelToRoute.h"
#include "SessionDocuments.h"
#include "SyncRun.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <set>
#include <string>

namespace qel {
namespace {

using test::errorOf;

// The transport may stay null where a test reads just the greeting and opens no channel.
ChannelSessionStart startOf(const std::string& line, std::set<std::string> features,
                            std::shared_ptr<ChannelTransport> transport = nullptr, bool mail = false) {
    AccountGreeting greeting{bytesOf(line), mail, std::move(features)};
    return ChannelSessionStart(greeting, std::move(transport));
}

// A name that is a prefix of another sorts first, so "abc" comes before "abcd".
TEST(ChannelGreetingTest, FeaturesSortByBytes) {
    const ChannelGreeting greeting(startOf("{}", {"users-1", "servers-1", "devices-1", "abcd", "abc"}));
    EXPECT_EQ(greeting.features, (std::vector<std::string>{"abc", "abcd", "devices-1", "servers-1", "users-1"}));
}

// Unusable members are dropped one by one, so "blob" survives beside a string, a negative, a
// fraction, a bool, a null and 2^53. A line that cannot be read, or that repeats a key, gives
// empty limits instead of an error, and its bytes are still kept unchanged. Zero and 2^53-1 are
// the ends of the accepted range.
TEST(ChannelGreetingTest, LimitsKeepOnlyWireIntegers) {
    struct Case {
        const char* name;
        std::string line;
        std::map<std::string, std::int64_t, std::less<>> expected;
    };
    const Case cases[] = {
        {"mixed members",
         R"({"v":2,"limits":{"a":"7","b":-3,"blob":4194304,"c":1.5,"d":true,"e":null,"f":9007199254740992}})",
         {{"blob", 4194304}}},
        {"no limits", R"({"v":2})", {}},
        {"limits not an object", R"({"limits":[1,2]})", {}},
        {"unreadable line", R"({"limits":{"blob":1})", {}},
        {"repeated key", R"({"limits":{"x":1},"limits":{"y":2}})", {}},
        {"zero and largest", R"({"limits":{"z":0,"m":9007199254740991}})", {{"m", 9007199254740991}, {"z", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChannelGreeting greeting(startOf(c.line, {}, nullptr, true));
        EXPECT_EQ(greeting.limits, c.expected);
        EXPECT_EQ(greeting.line, bytesOf(c.line));
        EXPECT_TRUE(greeting.mailAvailable);
    }
}

// A connected link in memory: the peer it reports and the start it gives.
class SubstituteLink : public ChannelLink {
public:
    asio::awaitable<AccountTLSPeer> verifiedPeer() override {
        ++peerCalls;
        co_return peer;
    }
    asio::awaitable<ChannelSessionStart> openSession() override {
        ++sessionCalls;
        // The call is counted before the throw, so a failed start still shows sessionCalls as 1.
        if (failStart) throw GreetingError(GreetingError::Code::invalidJSON);
        co_return startOf(line, features, transport);
    }
    void close() override { ++closes; }

    AccountTLSPeer peer{"TLS1.3", test::pinOf(1)};
    // "bad" holds a string, so a successful opening must report "blob" as its sole limit.
    std::string line = R"({"v":2,"status":"ok","limits":{"blob":65536,"bad":"x"}})";
    std::set<std::string> features{"users-1", "servers-1"};
    bool failStart = false;
    // The link keeps its own reference, which lets a test ask whether the transport was closed
    // after the channel has closed it.
    std::shared_ptr<testing::MemoryTransport> transport = std::make_shared<testing::MemoryTransport>();
    int peerCalls = 0;
    int sessionCalls = 0;
    int closes = 0;
};

class ChannelToRouteTest : public ::testing::Test {
protected:
    ChannelToRouteTest()
        : route_(ServerEntry(CanonicalValue(test::keyedEntry("a", 0, "h1.example.net"))), 443),
          link_(std::make_shared<SubstituteLink>()) {}

    // Lets closed channels and connections finish on the context before it goes away.
    void TearDown() override {
        // An io_context that ran out of work stays stopped, and run_for would return at once
        // without restart. The five seconds are an upper limit, as run_for returns earlier when no
        // work is left.
        io_.restart();
        io_.run_for(std::chrono::seconds(5));
    }

    // Runs one opening to its end on the fixture's context. An error thrown inside the coroutine
    // reaches the caller, which the refusal test relies on.
    OpenedChannel open() {
        return testing::runToEnd(io_, [this]() -> asio::awaitable<OpenedChannel> {
            auto opening = ChannelToRoute::open(io_.get_executor(), route_, link_,
                                                std::make_shared<testing::ManualClock>(), testing::defaultOptions());
            co_return co_await std::move(opening);
        });
    }

    // Declared first so that it is destroyed last, after the route and the link.
    asio::io_context io_;
    ServerRoute route_;
    std::shared_ptr<SubstituteLink> link_;
};

// Success leaves the link open, with no close counted. Closing the channel is what closes the
// transport beneath it.
TEST_F(ChannelToRouteTest, OpensAndReadsTheGreeting) {
    const OpenedChannel opened = open();
    ASSERT_NE(opened.channel, nullptr);
    EXPECT_EQ(opened.negotiatedTLS, "TLS1.3");
    EXPECT_EQ(opened.tls, Pin::digest(test::pinOf(1)));
    EXPECT_EQ(opened.greeting.features, (std::vector<std::string>{"servers-1", "users-1"}));
    EXPECT_EQ(opened.greeting.limits, (std::map<std::string, std::int64_t, std::less<>>{{"blob", 65536}}));
    EXPECT_EQ(link_->closes, 0);
    EXPECT_FALSE(link_->transport->closed());
    opened.channel->close();
    EXPECT_TRUE(link_->transport->closed());
}

// The session count shows the order of the checks: TLS version and pin are judged before
// openSession, so those cases expect 0, while features are known only once the session has
// started, so a missing "servers-1" expects 1. A malformed pin gives "format", whereas a
// well-formed but unlisted one gives "tls".
TEST_F(ChannelToRouteTest, EveryRefusalClosesTheLink) {
    struct Case {
        const char* name;
        std::function<void(SubstituteLink&)> change;
        std::string expected;
        int sessionCalls;
    };
    const Case cases[] = {
        {"TLS 1.2", [](auto& l) { l.peer.negotiatedTLS = "TLS1.2"; }, "tls", 0},
        {"unlisted pin", [](auto& l) { l.peer.leafSPKIPin = test::pinOf(9); }, "tls", 0},
        {"malformed pin", [](auto& l) { l.peer.leafSPKIPin = "sha256/x"; }, "format", 0},
        {"no servers-1", [](auto& l) { l.features = {"users-1"}; }, "unsupported", 1},
        {"session start fails", [](auto& l) { l.failStart = true; }, "greeting", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh link for each case starts the counters at zero and keeps one case's change out
        // of the next.
        link_ = std::make_shared<SubstituteLink>();
        c.change(*link_);
        std::string outcome;
        try {
            open();
            outcome = "none";
        } catch (const WireError& e) {
            outcome = e.reject();
        } catch (const GreetingError&) {
            // GreetingError carries no reject word here, so the test uses a word of its own to
            // tell it from a WireError.
            outcome = "greeting";
        }
        EXPECT_EQ(outcome, c.expected);
        EXPECT_EQ(link_->closes, 1);
        EXPECT_EQ(link_->sessionCalls, c.sessionCalls);
    }
}

}  // namespace
}  // namespace qel
