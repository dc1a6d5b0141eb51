/*
 * Drives TLSChannelOpener with a scripted dial function in place of real TLS connections. The
 * function from dialer() notes each port and host in a Dialled, then throws the failure set for
 * that port or returns the record's ScriptedLink. Tests compare the record with the expected order
 * of attempts, or follow the MessagingLink on into startChannel, which ends up in
 * ScriptedLink::openSession. The record is held by reference and must outlive the opener's work.
 */
#include "QELMessaging/adapters/TLSChannelOpener.h"

#include "SyncRun.h"

#include "QELAccountTLS/AccountTLSError.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel {
namespace {

using Code = AccountTLSError::Code;

// A transport that ends at once, so a channel started on it stops by itself.
class EndedTransport final : public ChannelTransport {
public:
    asio::awaitable<std::optional<Bytes>> read() override { co_return std::nullopt; }
    asio::awaitable<void> write(Bytes) override { co_return; }
    void close() override { ++closes; }
    int closes = 0;
};

// Tests set features and failStart through the shared pointer after the link is made; both are
// read only when openSession runs. closes counts close() calls on the link itself, apart from
// those on the transport.
class ScriptedLink final : public ChannelLink {
public:
    std::set<std::string> features;
    bool failStart = false;
    int closes = 0;

    asio::awaitable<AccountTLSPeer> verifiedPeer() override { co_return AccountTLSPeer{"TLS1.3", "sha256/x"}; }
    asio::awaitable<ChannelSessionStart> openSession() override {
        // Thrown before a transport exists, so the link is the only thing left to close.
        if (failStart) throw AccountTLSError(Code::protocolFailure);
        AccountGreeting greeting;
        greeting.features = features;
        co_return ChannelSessionStart(greeting, std::make_shared<EndedTransport>());
    }
    void close() override { ++closes; }
};

const ChannelOptions options{8, 65536, 5, 5, 15};

// A port without an entry in failures connects. The same link object is returned whichever port
// succeeds.
struct Dialled {
    std::vector<int> ports;
    std::vector<std::string> hosts;
    std::map<int, Code> failures;  // port → error
    std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
};

TLSChannelOpener::Dial dialer(Dialled& record) {
    // The captured reference lives in the lambda and not in the coroutine frame, so the lambda
    // must stay alive until the coroutine has ended.
    return [&record](AccountTLSConfiguration configuration) -> asio::awaitable<std::shared_ptr<ChannelLink>> {
        // Noted before the failure is looked up, so refused attempts appear in the record too.
        record.ports.push_back(configuration.port());
        record.hosts.push_back(configuration.host());
        const auto failure = record.failures.find(configuration.port());
        if (failure != record.failures.end()) throw AccountTLSError(failure->second);
        co_return record.link;
    };
}

TEST(TLSChannelOpenerTest, PortsAreTriedInOrderUntilOneIsNotARefusal) {
    struct Case {
        const char* name;
        std::vector<int> ports;
        std::map<int, Code> failures;
        std::vector<int> dialled;
        std::optional<Code> error;  // none: connected on the last dialled port
    };
    // Only Code::connection moves on to the next port: with 1001 and 1002 refusing, 1003 has no
    // failure and connects. A pin mismatch or a timeout ends the search at 1001. Port 0 fails as a
    // configuration error before the dial function is called, so nothing is recorded and 1002 is
    // not tried. An empty port list reports the same error as a refusal.
    const Case cases[] = {
        {"no ports", {}, {}, {}, Code::connection},
        {"third answers", {1001, 1002, 1003}, {{1001, Code::connection}, {1002, Code::connection}},
         {1001, 1002, 1003}, std::nullopt},
        {"pin mismatch stops", {1001, 1002}, {{1001, Code::pinMismatch}}, {1001}, Code::pinMismatch},
        {"timeout stops", {1001, 1002}, {{1001, Code::timeout}}, {1001}, Code::timeout},
        {"all refuse", {1001, 1002}, {{1001, Code::connection}, {1002, Code::connection}}, {1001, 1002},
         Code::connection},
        {"bad port is the configuration's error", {0, 1002}, {}, {}, Code::configuration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context io;
        Dialled record;
        record.failures = c.failures;
        TLSChannelOpener opener(io.get_executor(), AccountTLSTrust::system(), options, dialer(record));
        std::optional<Code> error;
        std::shared_ptr<MessagingLink> link;
        try {
            // Other exception types are not caught here and make the test fail.
            link = testing::runAll(io, opener.connect(MessagingTarget{"s1", "s1.example.net", c.ports, {}}));
        } catch (const AccountTLSError& e) {
            error = e.code();
        }
        EXPECT_EQ(record.ports, c.dialled);
        EXPECT_EQ(error, c.error);
        if (!c.error) {
            ASSERT_NE(link, nullptr);
            // The link must report the port that answered, not the first one in the target.
            EXPECT_EQ(link->port(), c.dialled.back());
            EXPECT_EQ(record.hosts.back(), "s1.example.net");
        }
    }
}

TEST(TLSChannelOpenerTest, FeaturesComeSortedByTheirBytes) {
    EXPECT_EQ(TLSMessagingLink::sortedFeatures({"b", "a", "ab"}), (std::vector<std::string>{"a", "ab", "b"}));
    // Bytes compare as unsigned: "Z" (0x5A) comes before "a" (0x61), and "é", whose UTF-8 form
    // starts with 0xC3, comes after "z" (0x7A). Comparing signed chars would put it first.
    EXPECT_EQ(TLSMessagingLink::sortedFeatures({"a", "Z", "é", "z"}), (std::vector<std::string>{"Z", "a", "z", "é"}));

    asio::io_context io;
    Dialled record;
    record.link->features = {"servers-1", "mail-1", "Zeta"};
    TLSChannelOpener opener(io.get_executor(), AccountTLSTrust::system(), options, dialer(record));
    auto work = [&]() -> asio::awaitable<std::vector<std::string>> {
        auto connecting = opener.connect(MessagingTarget{"s1", "s1.example.net", {1001}, {}});
        std::shared_ptr<MessagingLink> link = co_await std::move(connecting);
        auto peerOp = link->verifiedPeer();
        const AccountTLSPeer peer = co_await std::move(peerOp);
        EXPECT_EQ(peer.negotiatedTLS, "TLS1.3");
        auto starting = link->startChannel();
        StartedChannel started = co_await std::move(starting);
        started.channel->close();
        co_return started.lineFeatures;
    };
    EXPECT_EQ(testing::runAll(io, work()), (std::vector<std::string>{"Zeta", "mail-1", "servers-1"}));
    // Closing the channel after a successful start does not call close() on the link.
    EXPECT_EQ(record.link->closes, 0);
}

TEST(TLSChannelOpenerTest, AFailedSessionStartClosesTheLinkFirst) {
    asio::io_context io;
    Dialled record;
    record.link->failStart = true;
    TLSChannelOpener opener(io.get_executor(), AccountTLSTrust::system(), options, dialer(record));
    std::optional<Code> error;
    // Stays at -1 if the catch block is not reached, which differs from a link that was closed
    // zero times.
    int closesAtError = -1;
    auto work = [&]() -> asio::awaitable<void> {
        auto connecting = opener.connect(MessagingTarget{"s1", "s1.example.net", {1001}, {}});
        std::shared_ptr<MessagingLink> link = co_await std::move(connecting);
        try {
            auto starting = link->startChannel();
            co_await std::move(starting);
        } catch (const AccountTLSError& e) {
            error = e.code();
            // Read inside the handler, so the close must already have happened when the error
            // reaches the caller. A close made later, such as on releasing the link, would not
            // count.
            closesAtError = record.link->closes;
        }
    };
    testing::runAll(io, work());
    EXPECT_EQ(error, Code::protocolFailure);
    EXPECT_EQ(closesAtError, 1);
}

}  // namespace
}  // namespace qel
