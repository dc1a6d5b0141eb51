// The device login against qel-stand --servers over real TLS: the real
// opener and target source, the greeting verified against the list on
// disk, the login signed by SignedDeviceLogin with the key in the keychain
// substitute, and the stand's scripted faults, events and transports.

#include "QELMessaging/adapters/ListServers.h"
#include "QELMessaging/adapters/TLSChannelOpener.h"
#include "QELMessaging/session/ListStoreSync.h"
#include "QELMessaging/session/NetworkLogin.h"

#include "MessagingFixtures.h"
#include "QELAccountTLS/AccountTLSError.h"
#include "QELMessaging/core/MessagingState.h"
#include "QELServerList/DiskListStoreFiles.h"
#include "QELServersSession/Greeting.h"
#include "QELWire/Binary.h"
#include "QELWire/Canonical.h"
#include "StandProcess.h"
#include "SyncRun.h"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

namespace qel {
namespace {

using testing::StandProcess;

// A file that cannot be read comes back as empty Bytes; the list or keyset parser is then the
// first to meet the problem.
Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return Bytes(text.begin(), text.end());
}

// The running wall clock, read anew at each use by both the servers and the list sync.
std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

const ChannelOptions options{256, 4194304, 10, 10, 10};
const Bytes dev(16, 0x3c);

// One server reached, its channel started and its greeting verified.
struct Greeted {
    // The target is kept with the session because later checks ask about the same target, port and
    // pin again.
    MessagingTarget target;
    std::shared_ptr<MessagingLink> link;
    std::shared_ptr<ServersChannel> channel;
    VerifiedGreeting greeting;
};

// Talks to the stand one step at a time, without the core: greet() opens a session, seed() enters
// a device key, prepare() and send() make the login. Each step runs the shared loop until it is
// finished.
class ServersLoginStandTest : public ::testing::Test {
protected:
    // The stand's arguments are a parameter so that a derived fixture can start other listeners
    // with everything else unchanged. The stand comes up before the list and keyset are read from
    // its state directory.
    explicit ServersLoginStandTest(std::vector<std::string> arguments = {"--servers", "3", "--test-mode"})
        : stand(std::move(arguments)),
          baked(ServerList::parse(readBytes(stand.state() / "servers" / "list.json"))),
          keyset(ReleaseKeyset::parse(readBytes(stand.state() / "servers" / "keyset.json"))),
          storeFiles(std::make_shared<DiskListStoreFiles>(stand.state() / "client-lists",
                                                          ListFileProtection::noProtection)),
          store(std::make_shared<ListStore>(storeFiles, baked, keyset)),
          servers(store, std::nullopt, {}, {}, {}, [] { return now(); }),
          sync(store, storeFiles, baked.canonical(), [] { return now(); }),
          opener(io.get_executor(), AccountTLSTrust::customPEM(bytesOf(stand.caPEM())), options),
          account("anna") {
        // Opened before a test asks for targets, which are taken from this store.
        store->open(now());
    }
    // Closes the channels that the tests collected while the loop and the stand still exist, then
    // lets the loop finish the closing. run_for comes back before the five seconds if no work is
    // left.
    void TearDown() override {
        for (const auto& channel : open) channel->close();
        io.restart();
        io.run_for(std::chrono::seconds(5));
    }

    // An unlisted id throws, so a mistyped server ends the test here and not as a puzzling
    // connection failure.
    MessagingTarget target(const std::string& id) {
        const TargetList list = servers.targets();
        for (const MessagingTarget& t : std::get<TargetList::Targets>(list.value).targets) {
            if (t.id == id) return t;
        }
        throw std::runtime_error("no target " + id);
    }
    // Runs the loop until the reply is there. `limit` bounds the reply's body: the tests pass 0
    // where they expect fields only, and the list file's own limit where they fetch that file. A
    // refusal leaves as a ChannelError.
    Reply ask(const std::shared_ptr<ServersChannel>& channel, ChannelRequest request,
              std::optional<Bytes> body = std::nullopt, std::int64_t limit = 16384) {
        return testing::runToEnd(io, [&]() -> asio::awaitable<Reply> {
            auto asking = channel->request(request, body, limit, ChannelPriority::service);
            co_return co_await std::move(asking);
        });
    }
    // The order is fixed by what each step needs: the peer is known only after connecting,
    // acceptTransport turns it into the `tls` bytes, and verify needs those together with the
    // nonce that went out in the hello.
    Greeted greet(const std::string& id) {
        Greeted g{target(id), nullptr, nullptr, {}};
        g.link = testing::runToEnd(io, [&]() { return opener.connect(g.target); });
        const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return g.link->verifiedPeer(); });
        const Bytes tls = servers.acceptTransport(g.target, g.link->port(), peer);
        g.channel = testing::runToEnd(io, [&]() { return g.link->startChannel(); }).channel;
        open.push_back(g.channel);
        // A fixed nonce for each server, told apart by the last character of its id: for "s2" that
        // is 0x40 + 0x32 = 0x72, repeated 32 times.
        const Bytes nonce(32, static_cast<std::uint8_t>(0x40 + id.back()));
        // The hello also tells the server which list the client holds.
        const Reply reply = ask(g.channel, ChannelRequest("hello", Hello(nonce, baked.seq()).fields()));
        // A hello answered without a body throws from value(), so no unverified greeting is ever
        // returned.
        g.greeting = servers.verify(reply.body.value(), g.target, g.link->port(), nonce, tls);
        return g;
    }
    // The stand holds `key` as the device key of `login`.
    void seed(const std::shared_ptr<ServersChannel>& channel, const DeviceKey& key, const std::string& login = "anna") {
        // The key counts on all the stand's listeners, not just the one asked: a key entered over
        // s1 or s2 is accepted for a login on s3. Entering another key for the same login replaces
        // the one before.
        ask(channel, ChannelRequest("test_servers", {{"make", "device"}, {"login", login}, {"device", key.id().hex()}}),
            Canonical::encode(key.key().canonical()), 0);
    }
    // Puts the key only on the client side. The test still has to seed() it, and can leave that
    // out or seed another key to get a refusal.
    DeviceKey storeKey() {
        DeviceKey key = DeviceKey::generate();
        account.deviceKeys->save(key, "anna");
        return key;
    }
    // Sends the prepared login; the reply, or the channel's error.
    Reply send(const std::shared_ptr<ServersChannel>& channel, const PreparedLogin& prepared) {
        // The limit comes from the prepared login, so a reply with a larger body fails in the
        // channel before the login sees it.
        return ask(channel, prepared.request, prepared.body, prepared.replyLimit);
    }
    // Turns a call into one word to compare. Only ChannelError is caught; a MessagingError about a
    // bad reply passes through and fails the test unless the test catches it itself.
    static std::string refusalOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const ChannelError& error) {
            // The refusal is read only under this code, the one case in which the tests rely on it
            // being there.
            if (error.code() == ChannelError::Code::refused) return error.refusal()->code;
            return "channel error";
        }
        return "accepted";
    }

    // Built in this order: the stand before the files read from its state directory, the store
    // before the servers and the sync that use it, and the loop before everything that runs on it.
    asio::io_context io;
    StandProcess stand;
    ServerList baked;
    ReleaseKeyset keyset;
    std::shared_ptr<DiskListStoreFiles> storeFiles;
    std::shared_ptr<ListStore> store;
    ListServers servers;
    ListStoreSync sync;
    TLSChannelOpener opener;
    test::AccountFixture account;
    // Filled by greet(), and by a test that starts a channel on its own, so that TearDown can
    // close them all.
    std::vector<std::shared_ptr<ServersChannel>> open;
};

TEST_F(ServersLoginStandTest, TheDeviceLogsInOnEveryListedServerWithTheKeyItHolds) {
    const DeviceKey key = storeKey();
    // The id as plain Bytes, the form in which the login reply names the device.
    const Bytes id(key.id().bytes().begin(), key.id().bytes().end());
    for (const char* server : {"s1", "s2", "s3"}) {
        SCOPED_TRACE(server);
        // Each server needs a greeting of its own, since the login is signed over the greeting of
        // the server it goes to.
        const Greeted g = greet(server);
        seed(g.channel, key);
        SignedDeviceLogin login(dev, "1.0", std::nullopt);
        const PreparedLogin prepared = login.prepare("anna", g.greeting, baked.seq(), *account.deviceKeys);
        login.accepted(send(g.channel, prepared));
        ASSERT_TRUE(login.reply().has_value());
        EXPECT_EQ(login.reply()->device, id);
        EXPECT_EQ(login.reply()->session, LoginVia::device);
        // The challenge signed one login; the same body again is refused.
        EXPECT_EQ(refusalOf([&] { send(g.channel, prepared); }), "auth");
    }
}

// The client signs a greeting altered in one place while the server checks against what it really
// sent, so each changed field must by itself turn the login into "auth". The unaltered first case
// shows that the setup works at all.
TEST_F(ServersLoginStandTest, EveryBindingOfTheSignedBodyIsChecked) {
    const DeviceKey key = storeKey();
    struct Case {
        const char* name;
        std::function<void(VerifiedGreeting&)> change;
        bool otherKey;
        std::string refusal;
    };
    // Flipping the lowest bit of one byte, as from 0x72 to 0x73, keeps the length and form valid,
    // so only the signature can give the change away.
    const Case cases[] = {
        {"as signed", [](VerifiedGreeting&) {}, false, "accepted"},
        {"another server", [](VerifiedGreeting& g) { g.server = "s3"; }, false, "auth"},
        {"another challenge", [](VerifiedGreeting& g) { g.challenge[0] ^= 1; }, false, "auth"},
        {"another nonce", [](VerifiedGreeting& g) { g.nonce[0] ^= 1; }, false, "auth"},
        {"another pin", [](VerifiedGreeting& g) { g.tls[0] ^= 1; }, false, "auth"},
        {"a key the stand does not hold", [](VerifiedGreeting&) {}, true, "auth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Greeted g = greet("s2");
        const DeviceKey other = DeviceKey::generate();
        // In the last case the stand gets a key the client does not have. It takes the place of
        // the one seeded in the earlier passes; if the old key stayed valid, this login would be
        // accepted.
        seed(g.channel, c.otherKey ? other : key);
        // The change is made on a copy and the channel stays the one that was really greeted.
        VerifiedGreeting changed = g.greeting;
        c.change(changed);
        SignedDeviceLogin login(dev, std::nullopt, std::nullopt);
        const PreparedLogin prepared = login.prepare("anna", changed, baked.seq(), *account.deviceKeys);
        EXPECT_EQ(refusalOf([&] { login.accepted(send(g.channel, prepared)); }), c.refusal);
    }
    // A login the stand holds no key for.
    const Greeted g = greet("s2");
    // A second account with its own key store. Its key is never seeded, so the stand meets a login
    // that it holds no device for.
    test::AccountFixture bob("bob");
    bob.deviceKeys->save(DeviceKey::generate(), "bob");
    SignedDeviceLogin login(dev, std::nullopt, std::nullopt);
    EXPECT_EQ(refusalOf([&] { send(g.channel, login.prepare("bob", g.greeting, 1, *bob.deviceKeys)); }), "auth");
}

TEST_F(ServersLoginStandTest, ScriptedRepliesReachTheLoginAsTheyWouldFromAServer) {
    const DeviceKey key = storeKey();
    struct Case {
        const char* name;
        CanonicalValue::Object fault;
        std::string outcome;  // "accepted", a refusal code, "loginReply", "channel error"
    };
    // The order counts, because the passes share one stand and a fault set in one can reach into
    // the next. "then accepted" sends no command of its own and proves that the stale answer was
    // given just once.
    const Case cases[] = {
        {"a refusal with a hint", {{"fault", "refuse"}, {"code", "limit"}, {"retry_after", 1000}, {"scope", "login"}},
         "limit"},
        {"denied", {{"fault", "refuse"}, {"code", "denied"}}, "denied"},
        {"stale the first time", {{"fault", "stale"}}, "stale"},
        {"then accepted", {{"fault", "none"}}, "accepted"},
        {"a wrap for a device", {{"fault", "wrap"}}, "loginReply"},
        {"a foreign device", {{"fault", "device"}}, "loginReply"},
        {"a body beyond the limit", {{"fault", "body"}}, "channel error"},
        {"none again", {{"fault", "none"}}, "accepted"},
    };
    // The commands go over s1 while the faults apply to s3, so a fault never gets in the way of
    // the next command.
    const Greeted control = greet("s1");
    seed(control.channel, key);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanonicalValue::Object fields = c.fault;
        // emplace keeps a value that is already there, but no case sets these two keys itself.
        fields.emplace("make", "login");
        fields.emplace("server", "s3");
        // "stale" is spent by one login: the next case finds it gone.
        if (std::string(c.name) != "then accepted") ask(control.channel, ChannelRequest("test_servers", fields), {}, 0);
        const Greeted g = greet("s3");
        SignedDeviceLogin login(dev, std::nullopt, std::nullopt);
        const PreparedLogin prepared = login.prepare("anna", g.greeting, baked.seq(), *account.deviceKeys);
        std::string outcome = "accepted";
        // Three ways to fail are kept apart: the server refuses with a code, the channel breaks
        // off the reply, or a reply arrives whole and the login finds its contents wrong.
        try {
            login.accepted(send(g.channel, prepared));
        } catch (const ChannelError& error) {
            outcome = error.code() == ChannelError::Code::refused ? error.refusal()->code : "channel error";
            if (error.code() == ChannelError::Code::refused && outcome == "limit") {
                // The hint arrives as the server sent it, all 1000 seconds of it. Shortening a
                // wait is not done at this level.
                EXPECT_EQ(error.refusal()->retryAfter, 1000);
                EXPECT_EQ(error.refusal()->scope, "login");
            }
        } catch (const MessagingError& error) {
            EXPECT_EQ(error.code(), MessagingError::Code::loginReply);
            outcome = "loginReply";
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST_F(ServersLoginStandTest, EventsReachTheLoginOnItsServerAndACutEndsTheChannel) {
    const DeviceKey key = storeKey();
    // Two sessions of one login at the same time, so that a count of one below really means the
    // named server alone.
    const Greeted s2 = greet("s2");
    const Greeted s3 = greet("s3");
    seed(s2.channel, key);
    for (const Greeted* g : {&s2, &s3}) {
        SignedDeviceLogin login(dev, std::nullopt, std::nullopt);
        const PreparedLogin prepared = login.prepare("anna", g->greeting, baked.seq(), *account.deviceKeys);
        EXPECT_EQ(refusalOf([&] { login.accepted(send(g->channel, prepared)); }), "accepted") << g->target.id;
    }
    struct Case {
        const char* event;
        CanonicalValue::Object fields;
        // The encoded form keeps the boolean true apart from the string "true", which is written
        // with its quotes.
        std::optional<std::string> wipe;  // the event's "wipe" as encoded
    };
    const Case cases[] = {
        {"revoked", {{"wipe", true}}, "true"},
        {"revoked", {{"wipe", "true"}}, "\"true\""},
        {"revoked", {}, std::nullopt},
        {"displaced", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + c.wipe.value_or("without wipe"));
        CanonicalValue::Object fields = c.fields;
        fields.emplace("name", c.event);
        fields.emplace("make", "event");
        fields.emplace("login", "anna");
        fields.emplace("server", "s2");
        // Reply is set from inside the lambda, so an optional holds it; it stays empty if the
        // command is refused.
        std::optional<Reply> sentReply;
        EXPECT_EQ(refusalOf([&] { sentReply = ask(s2.channel, ChannelRequest("test_servers", fields), {}, 0); }), "accepted");
        ASSERT_TRUE(sentReply.has_value());
        const Reply& sent = *sentReply;
        // Both servers have a session for this login, yet only the one named gets the event.
        EXPECT_EQ(wireInteger(*sent.fields.find("sent")), 1);
        auto events = s2.channel->events();
        const std::optional<ServerEvent> event = testing::runToEnd(io, [events]() { return events->next(); });
        ASSERT_TRUE(event.has_value());
        EXPECT_EQ(event->name, c.event);
        const StrictJSONValue* wipe = event->fields.find("wipe");
        EXPECT_EQ(wipe != nullptr, c.wipe.has_value());
        if (wipe && c.wipe) {
            // A string is put back in quotes and anything else is written as true: the first case
            // gives true and the second "true" in quotes, so a value that changed its type on the
            // way fails.
            EXPECT_EQ(wipe->stringValue() ? "\"" + *wipe->stringValue() + "\"" : std::string("true"), *c.wipe);
        }
    }
    // Without a server named, both sessions get it.
    const Reply both = ask(s2.channel, ChannelRequest("test_servers", {{"make", "event"}, {"login", "anna"},
                                                                       {"name", "notice"}}), {}, 0);
    EXPECT_EQ(wireInteger(*both.fields.find("sent")), 2);

    // A server that closes the channel a while after the login.
    ask(s2.channel, ChannelRequest("test_servers", {{"make", "cut"}, {"server", "s1"}, {"ms", 200}}), {}, 0);
    const Greeted s1 = greet("s1");
    SignedDeviceLogin login(dev, std::nullopt, std::nullopt);
    login.accepted(send(s1.channel, login.prepare("anna", s1.greeting, baked.seq(), *account.deviceKeys)));
    auto events = s1.channel->events();
    // The end of the channel comes as an empty optional from the event stream and not as an
    // exception.
    EXPECT_FALSE(testing::runToEnd(io, [events]() { return events->next(); }).has_value());
}

// Plays the list exchange by hand: the stand makes a list without s3, the client learns of it,
// fetches it and stores it, and then the same question gets opposite answers for s3 and s2.
TEST_F(ServersLoginStandTest, AHeldListThatDropsTheServerLeavesItOut) {
    const Greeted g = greet("s3");
    const Reply made = ask(g.channel, ChannelRequest("test_servers", {{"make", "drop"}, {"server", "s3"}}), {}, 0);
    // The greeting s3 would give if it already held the new list: the seq is one higher and the
    // fingerprint is the one the stand just reported. It was not verified, since only the plan is
    // tested here.
    VerifiedGreeting after = g.greeting;
    after.seq = baked.seq() + 1;
    after.list = Hex::decode(*made.fields.find("fingerprint")->stringValue());
    ASSERT_EQ(sync.plan(after), (ListSyncPlan{ListSyncPlan::Get{false}}));
    // The list file is larger than an ordinary reply, so the sync's own limit replaces the default
    // of ask().
    const Reply file = ask(g.channel, ChannelRequest("servers_get"), {}, ListStoreSync::fileLimit);
    EXPECT_EQ(sync.received(file.body.value(), after), ListReceipt::stored);
    // Asked right after storing, with no waiting in between, and with the port and pin of the
    // connection that is still open.
    EXPECT_FALSE(servers.listChanged("s3", g.target, g.link->port(), g.greeting.tls));
    // There is no connection to s2, so its first port and the digest of its first pin stand for
    // one.
    EXPECT_TRUE(servers.listChanged("s2", target("s2"), target("s2").ports.at(0), Pin::digest(target("s2").pins.at(0))));
}

// Hex of `count` bytes that are all `byte`.
std::string filled(unsigned char byte, std::size_t count) {
    // For example filled(7, 2) gives "0707": two characters for each byte.
    return Hex::encode(Bytes(count, byte));
}

TEST_F(ServersLoginStandTest, AnAccountsLoginOnAListedListenerStillReachesTheAccounts) {
    const Greeted s1 = greet("s1");
    const Greeted s2 = greet("s2");
    ask(s1.channel, ChannelRequest("register", {{"login", "carl"},
                                                {"auth", filled(0x10, 32)},
                                                {"dev", filled(0x11, 16)},
                                                {"recovery", filled(0x12, 32)},
                                                {"wrap_pw", filled(0x13, 60)},
                                                {"wrap_seed", filled(0x14, 60)}}));
    // The account was registered over s1 alone; the login over s2 shows that the listeners share
    // their accounts. The `dev` value differs from the registered one, so this is a login from a
    // new device.
    for (const Greeted* g : {&s1, &s2}) {
        const Reply entered = ask(g->channel, ChannelRequest("login", {{"login", "carl"},
                                                                       {"auth", filled(0x10, 32)},
                                                                       {"dev", filled(0x19, 16)}}));
        EXPECT_NE(entered.fields.find("device"), nullptr);
    }
}

TEST_F(ServersLoginStandTest, ConnectionsOfDifferentListenersKeepApartWhatIsKeptPerConnection) {
    // Each the first connection of its listener: the mail party keeps one
    // reader per connection, and the second sign-in must not end the first's.
    const Greeted s3 = greet("s3");
    // Signed in first, so that the sign-in on s2 comes later and would have the chance to push
    // this one out.
    ask(s3.channel, ChannelRequest("test_session_as", {{"login", "dora"}}));
    const Greeted s2 = greet("s2");
    ask(s2.channel, ChannelRequest("test_session_as", {{"login", "emil"}}));
    // Sent from one listener and received on the other: the letter arrives only if the first
    // connection's reader is still alive.
    ask(s2.channel, ChannelRequest("send", {{"to", "dora"}, {"id", filled(7, 16)}}), bytesOf("hi"), 0);
    auto events = s3.channel->events();
    const std::optional<ServerEvent> letter = testing::runToEnd(io, [events]() { return events->next(); });
    ASSERT_TRUE(letter.has_value());
    EXPECT_EQ(letter->name, "letter");
    EXPECT_EQ(letter->body, bytesOf("hi"));
}

class ServerTransportStandTest : public ServersLoginStandTest {
protected:
    // One listener for each kind of trouble, and s1 without any as the one to compare with.
    ServerTransportStandTest()
        : ServersLoginStandTest({"--servers", "5", "--test-mode", "--server-transport", "s2=plain",
                                 "--server-transport", "s3=tls12", "--server-transport", "s4=unpinned",
                                 "--server-transport", "s5=refused"}) {}
};

// Each failure has to show at its own stage: a wrong pin or a refused connection as an error from
// the opener, an old TLS version in the peer's data, and a plain listener only in the words of the
// started channel.
TEST_F(ServerTransportStandTest, EachListenerMisbehavesOnlyInItsOwnWay) {
    struct Case {
        const char* server;
        // The negotiated version and "started" or "no servers-1", or the opener's error.
        std::string outcome;
    };
    // The opener does not insist on TLS 1.3.
    const Case cases[] = {
        {"s1", "TLS1.3 started"},
        {"s2", "TLS1.3 no servers-1"},
        {"s3", "TLS1.2 started"},
        {"s4", "pinMismatch"},
        {"s5", "connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        std::string outcome;
        try {
            // A fresh connection for each server, with no greeting: the checks end once the
            // channel has started.
            const MessagingTarget t = target(c.server);
            const auto link = testing::runToEnd(io, [&]() { return opener.connect(t); });
            const AccountTLSPeer peer = testing::runToEnd(io, [&]() { return link->verifiedPeer(); });
            const StartedChannel started = testing::runToEnd(io, [&]() { return link->startChannel(); });
            open.push_back(started.channel);
            const auto& words = started.lineFeatures;
            // A channel that starts is not enough. Without "servers-1" among its words, as on s2,
            // the listener does not offer this protocol although TLS and the start went well.
            outcome = peer.negotiatedTLS + " " +
                      (std::find(words.begin(), words.end(), "servers-1") == words.end() ? "no servers-1" : "started");
        } catch (const AccountTLSError& error) {
            outcome = std::string(AccountTLSError::rawValue(error.code()));
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

}  // namespace
}  // namespace qel
