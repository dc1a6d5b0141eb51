// Against qel-stand --servers over real TLS: the opener dials the targets
// the list store gives, the target source accepts the real pins, and the
// list exchange lands in a list store on disk.

#include "QELMessaging/adapters/ListServers.h"
#include "QELMessaging/adapters/TLSChannelOpener.h"
#include "QELMessaging/session/ListStoreSync.h"

#include "QELAccountTLS/AccountTLSError.h"
#include "QELServerList/DiskListStoreFiles.h"
#include "QELServersSession/Greeting.h"
#include "QELWire/Binary.h"
#include "QELWire/WireError.h"
#include "StandProcess.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>

namespace qel {
namespace {

using testing::StandProcess;

// Opened in binary mode so that no byte is translated: the list is parsed and fingerprinted from
// these bytes. A file that cannot be opened gives empty bytes, not an error.
Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

const ChannelOptions options{256, 4194304, 10, 10, 10};

// A port nothing listens on: bound once, then let go.
int closedPort() {
    asio::io_context io;
    // Port 0 lets the system pick a free port. Its number has to be read before close(), while the
    // socket is still bound.
    asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const int port = acceptor.local_endpoint().port();
    acceptor.close();
    return port;
}

// Each test gets its own stand process with three servers and a client store on disk inside the
// stand's state directory. The built-in list and the key set are read from the files the stand
// writes, so they match the servers that are running.
class ListServersStandTest : public ::testing::Test {
protected:
    ListServersStandTest()
        : stand({"--servers", "3", "--test-mode"}),
          baked(ServerList::parse(readBytes(stand.state() / "servers" / "list.json"))),
          keyset(ReleaseKeyset::parse(readBytes(stand.state() / "servers" / "keyset.json"))),
          storeFiles(std::make_shared<DiskListStoreFiles>(stand.state() / "client-lists",
                                                          ListFileProtection::noProtection)),
          store(std::make_shared<ListStore>(storeFiles, baked, keyset)),
          servers(store, std::nullopt, {}, {}, {}, [] { return now(); }),
          sync(store, storeFiles, baked.canonical(), [] { return now(); }),
          opener(io.get_executor(), AccountTLSTrust::customPEM(bytesOf(stand.caPEM())), options) {
        // Runs after the members are built, so servers and sync already share the store when it
        // opens, and tests start with it open.
        store->open(now());
    }
    void TearDown() override {
        // An io_context that has run out of work stays stopped until restart(). The bounded run
        // then lets closing connections finish their handlers while opener and the rest of the
        // fixture still exist; it returns early when no work is left.
        io.restart();
        io.run_for(std::chrono::seconds(5));
    }

    static Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

    std::map<std::string, MessagingTarget> targets() {
        std::map<std::string, MessagingTarget> out;
        // Kept in a local because the loop walks a container inside it. std::get returns a
        // reference, and before C++23 a temporary would be destroyed before the first iteration.
        // If the value holds no targets, std::get throws and the test fails.
        const TargetList list = servers.targets();
        for (const MessagingTarget& t : std::get<TargetList::Targets>(list.value).targets) out[t.id] = t;
        return out;
    }
    // The lambda refers to the by-value parameter, which lives until runToEnd returns with the
    // link.
    std::shared_ptr<MessagingLink> connect(MessagingTarget target) {
        return testing::runToEnd(io, [&]() { return opener.connect(target); });
    }
    // Sends one request and drives io until its reply or its error arrives. Requests whose reply
    // body the tests do not use pass a limit of 0.
    Reply ask(const std::shared_ptr<ServersChannel>& channel, ChannelRequest request, std::int64_t limit) {
        return testing::runToEnd(io, [&]() -> asio::awaitable<Reply> {
            auto asking = channel->request(request, std::nullopt, limit, ChannelPriority::service);
            co_return co_await std::move(asking);
        });
    }

    // The order carries lifetimes: io comes first so that it outlives opener, which runs on its
    // executor; stand comes before the members that read its state directory; the store comes
    // before servers and sync, which are built on it.
    asio::io_context io;
    StandProcess stand;
    ServerList baked;
    ReleaseKeyset keyset;
    std::shared_ptr<DiskListStoreFiles> storeFiles;
    std::shared_ptr<ListStore> store;
    ListServers servers;
    ListStoreSync sync;
    TLSChannelOpener opener;
};

TEST_F(ListServersStandTest, EachTargetIsReachedAndItsPinAccepted) {
    auto all = targets();
    ASSERT_EQ(all.size(), 3u);
    for (const auto& [id, target] : all) {
        SCOPED_TRACE(id);
        const std::shared_ptr<MessagingLink> link = connect(target);
        const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return link->verifiedPeer(); });
        // On success acceptTransport returns the digest of the accepted pin. The later tests pass
        // this value on as the tls part that a greeting is checked against.
        EXPECT_EQ(servers.acceptTransport(target, link->port(), peer), Pin::digest(target.pins.at(0)));
        const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });
        // The line features must arrive in sorted order, and "servers-1" must be among them.
        EXPECT_TRUE(std::is_sorted(started.lineFeatures.begin(), started.lineFeatures.end()));
        EXPECT_NE(std::find(started.lineFeatures.begin(), started.lineFeatures.end(), "servers-1"),
                  started.lineFeatures.end());
        started.channel->close();
    }
}

// Two kinds of failure are told apart. A port that does not answer lets the opener try the next
// one, while a server that answers under the wrong pin ends the attempt.
TEST_F(ListServersStandTest, AClosedPortMovesOnAndAWrongPinStops) {
    auto all = targets();
    MessagingTarget target = all.at("s2");
    const int real = target.ports.at(0);
    // The dead port stands first, so reaching the real one proves that the opener went on;
    // link->port() then reports the port in use, not the first one listed.
    target.ports = {closedPort(), real};
    const std::shared_ptr<MessagingLink> link = connect(target);
    EXPECT_EQ(link->port(), real);
    link->close();

    MessagingTarget wrong = all.at("s2");
    wrong.pins = all.at("s3").pins;
    // The second port belongs to s3, whose pin would match. An opener that went on after the
    // mismatch at s2 would connect there and reach ADD_FAILURE.
    wrong.ports = {real, all.at("s3").ports.at(0)};
    try {
        connect(wrong);
        ADD_FAILURE() << "connected under another server's pin";
    } catch (const AccountTLSError& error) {
        EXPECT_EQ(error.code(), AccountTLSError::Code::pinMismatch);
    }
}

TEST_F(ListServersStandTest, ANewerListReachesTheStoreAndTheSessionKeepsItsServer) {
    auto all = targets();
    const MessagingTarget target = all.at("s2");
    const std::shared_ptr<MessagingLink> link = connect(target);
    const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return link->verifiedPeer(); });
    const Bytes tls = servers.acceptTransport(target, link->port(), peer);
    const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });

    // Written by hand, with the built-in list's own seq and fingerprint, so the first plan has
    // nothing to do. The empty feature list is why the later plan is Get with false.
    VerifiedGreeting greeting{"s2", 1, baked.seq(), baked.fingerprint(), Bytes(32, 1), Bytes(32, 2), tls, now(), {}};
    EXPECT_EQ(sync.plan(greeting), (ListSyncPlan{ListSyncPlan::Nothing{}}));

    // The stand has to make the newer list before servers_get is sent, or the reply would carry
    // the old one.
    ask(started.channel, ChannelRequest("test_servers", {{"make", "newer"}}), 0);
    greeting.seq = baked.seq() + 1;
    // A made-up fingerprint. The file that arrives is stored all the same, so received() does not
    // require it to match the announced one.
    greeting.list = Bytes(32, 0x5e);
    ASSERT_EQ(sync.plan(greeting), (ListSyncPlan{ListSyncPlan::Get{false}}));
    const Reply file = ask(started.channel, ChannelRequest("servers_get"), ListStoreSync::fileLimit);
    ASSERT_TRUE(file.body.has_value());
    EXPECT_EQ(sync.received(*file.body, greeting), ListReceipt::stored);
    EXPECT_EQ(sync.outcomes(), (std::vector<std::string>{"new"}));
    ASSERT_EQ(store->stored().size(), 1u);
    // The store names its files by fingerprint, so the path can be worked out from the stored
    // list.
    EXPECT_TRUE(std::filesystem::exists(stand.state() / "client-lists" /
                                        ListStore::fileName(store->stored()[0].list.fingerprint())));

    // Asked after the store has changed: true means that the running session's server, port and
    // pin still hold under the new list. The targets now report the new sequence number too.
    EXPECT_TRUE(servers.listChanged("s2", target, link->port(), tls));
    EXPECT_EQ(std::get<TargetList::Targets>(servers.targets().value).listSeq, baked.seq() + 1);
    started.channel->close();
}

TEST_F(ListServersStandTest, EveryServerGreetsWithItsOwnSignedGreeting) {
    auto all = targets();
    for (const auto& [id, target] : all) {
        SCOPED_TRACE(id);
        const std::shared_ptr<MessagingLink> link = connect(target);
        const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return link->verifiedPeer(); });
        const Bytes tls = servers.acceptTransport(target, link->port(), peer);
        const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });
        // The nonce is filled with the last character of the identifier, 0x31 for "s1", so each
        // server answers a different one and a greeting cannot pass for another's.
        const Bytes nonce(32, static_cast<std::uint8_t>(id.back()));
        const Reply reply = ask(started.channel, ChannelRequest("hello", Hello(nonce, baked.seq()).fields()), 16384);
        ASSERT_TRUE(reply.body.has_value());
        // Verification ties the signed body to this target and port, to the nonce just sent and to
        // the pin digest of this connection.
        const VerifiedGreeting greeting = servers.verify(*reply.body, target, link->port(), nonce, tls);
        EXPECT_EQ(greeting.server, id);
        EXPECT_EQ(greeting.seq, baked.seq());
        EXPECT_EQ(greeting.list, baked.fingerprint());
        EXPECT_EQ(greeting.tls, tls);
        EXPECT_EQ(greeting.challenge.size(), 32u);
        EXPECT_EQ(greeting.features, (std::vector<std::string>{"servers-1"}));
        // The stand and the test read the clock separately, so the greeting's time may differ by
        // up to 60 seconds.
        EXPECT_LE(std::abs(greeting.at - now()), 60);
        // Another nonce than the one sent is refused.
        EXPECT_ANY_THROW(servers.verify(*reply.body, target, link->port(), Bytes(32, 0xee), tls));
        started.channel->close();
    }
}

// All faults run over one channel, so a refused greeting must not break the connection. The
// closing "none" row shows that a proper greeting still verifies after the others.
TEST_F(ListServersStandTest, MisbehavingGreetingsAreRefusedEachForItsReason) {
    const MessagingTarget target = targets().at("s2");
    const std::shared_ptr<MessagingLink> link = connect(target);
    const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return link->verifiedPeer(); });
    const Bytes tls = servers.acceptTransport(target, link->port(), peer);
    const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });
    struct Case {
        const char* fault;
        std::string code;  // "none": verified; "body": no body
    };
    const Case cases[] = {
        {"nonce", "nonce"}, {"tls", "tls"},       {"key", "signature"}, {"two", "signature"},
        {"extra", "format"}, {"other", "server"}, {"body", "body"},     {"none", "none"},
    };
    const Bytes nonce(32, 0x17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Sets the fault before the hello that is meant to show it; each row replaces the setting
        // of the row before.
        ask(started.channel, ChannelRequest("test_servers", {{"make", "greeting"}, {"server", "s2"}, {"fault", c.fault}}),
            0);
        const Reply reply = ask(started.channel, ChannelRequest("hello", Hello(nonce, baked.seq()).fields()), 16384);
        std::string code = "none";
        // Without a body there is nothing to verify, so this case gets its own word and verify()
        // is not called.
        if (!reply.body) {
            code = "body";
        } else {
            try {
                servers.verify(*reply.body, target, link->port(), nonce, tls);
            } catch (const WireError& error) {
                // Catching WireError alone means that another exception type fails the test and is
                // not taken for a refusal.
                code = error.reject();
            }
        }
        EXPECT_EQ(code, c.code);
    }
    started.channel->close();
}

TEST_F(ListServersStandTest, ASilentListRequestTimesOutAndEndsTheChannel) {
    const MessagingTarget target = targets().at("s1");
    const std::shared_ptr<MessagingLink> link = connect(target);
    const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });
    ask(started.channel, ChannelRequest("test_servers", {{"make", "silence"}, {"server", "s1"}, {"on", true}}), 0);
    // Returns the error code of a request that is expected to fail. ADD_FAILURE is used because it
    // does not return, as FAIL() would, from a lambda with a result. The closing refused is a
    // value that neither expectation below accepts.
    const auto code = [&](ChannelRequest request) {
        try {
            ask(started.channel, std::move(request), ListStoreSync::fileLimit);
        } catch (const ChannelError& error) {
            return error.code();
        }
        ADD_FAILURE() << "answered";
        return ChannelError::Code::refused;
    };
    // The third argument is this request's own reply timeout, 1.0, which keeps the wait short.
    // Once it expires the channel is finished, so the next request gets closed although it sets no
    // timeout.
    EXPECT_EQ(code(ChannelRequest("servers_get", {}, 1.0)), ChannelError::Code::timeout);
    EXPECT_EQ(code(ChannelRequest("servers_get")), ChannelError::Code::closed);

    // Another connection to the same server is silent at its list request too,
    // while the rest of the session still answers.
    const std::shared_ptr<MessagingLink> again = connect(target);
    const StartedChannel second = testing::runToEnd(io, [&]() { return again->startChannel(); });
    // Shows that the silence covers the list request alone: servers_put is still answered, with no
    // body.
    const Reply put = ask(second.channel, ChannelRequest("servers_put"), 0);
    EXPECT_FALSE(put.body.has_value());
    // The silence outlived the first connection, so it belongs to the server and has to be
    // switched off here before servers_get can deliver a file.
    ask(second.channel, ChannelRequest("test_servers", {{"make", "silence"}, {"server", "s1"}, {"on", false}}), 0);
    EXPECT_TRUE(ask(second.channel, ChannelRequest("servers_get"), ListStoreSync::fileLimit).body.has_value());
    second.channel->close();
}

TEST_F(ListServersStandTest, AGreetingOfferingRevocationsPlansThemWithTheNewerList) {
    const MessagingTarget target = targets().at("s3");
    const std::shared_ptr<MessagingLink> link = connect(target);
    const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return link->verifiedPeer(); });
    const Bytes tls = servers.acceptTransport(target, link->port(), peer);
    const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });
    // Both switches come before the hello, because the greeting is to show their effect: a seq one
    // above the built-in list and the added "updates-2".
    ask(started.channel, ChannelRequest("test_servers", {{"make", "updates"}, {"on", true}}), 0);
    ask(started.channel, ChannelRequest("test_servers", {{"make", "newer"}}), 0);
    const Bytes nonce(32, 0x42);
    const Reply reply = ask(started.channel, ChannelRequest("hello", Hello(nonce, baked.seq()).fields()), 16384);
    ASSERT_TRUE(reply.body.has_value());
    const VerifiedGreeting greeting = servers.verify(*reply.body, target, link->port(), nonce, tls);
    EXPECT_EQ(greeting.seq, baked.seq() + 1);
    EXPECT_EQ(greeting.features, (std::vector<std::string>{"servers-1", "updates-2"}));
    // Unlike the hand-written greeting above, this one offers "updates-2", so the same newer list
    // is planned with the revocations flag set.
    EXPECT_EQ(sync.plan(greeting), (ListSyncPlan{ListSyncPlan::Get{true}}));
    const Reply revoked = ask(started.channel, ChannelRequest("update_revoked"), ListStoreSync::revocationsLimit);
    // The body is passed on as it came, present or not. The outcome "none" is the one recorded
    // when the reply has no body.
    sync.revocations(revoked.body);
    EXPECT_EQ(sync.revocationOutcomes(), (std::vector<std::string>{"none"}));
    const Reply file = ask(started.channel, ChannelRequest("servers_get"), ListStoreSync::fileLimit);
    ASSERT_TRUE(file.body.has_value());
    // An answer without revocations must not stand in the way of the list, which is stored as
    // usual.
    EXPECT_EQ(sync.received(*file.body, greeting), ListReceipt::stored);
    started.channel->close();
}

}  // namespace
}  // namespace qel
